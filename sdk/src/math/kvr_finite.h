#pragma once

// Whether values handed in from outside are numbers a simulation can carry: no infinity and no
// "not a number" in any component. Setters and readers of stored forms refuse the others where
// they come in, rather than let them spread through every step.

#include "kvr_frame.h"
#include "kvr_matrix.h"
#include "kvr_tuple.h"

#include <cmath>

namespace kvr {

inline bool isFinite(float value) { return std::isfinite(value); }
inline bool isFinite(const Tuple& t) { return isFinite(t.getX()) && isFinite(t.getY()) && isFinite(t.getZ()); }
inline bool isFinite(const Matrix& m)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!isFinite(m.get(r, c)))
                return false;
    return true;
}
inline bool isFinite(const Frame& f) { return isFinite(f.getBase()) && isFinite(f.getOrigin()); }

} // namespace kvr
