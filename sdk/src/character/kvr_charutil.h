#pragma once

#include "kvr_array.h"
#include "math/kvr_valuecheck.h"

#include <cmath>

// Small helpers that the character sources share.

namespace kvr {

namespace CharUtil {

/// Removes the first element equal to `value` and keeps the order of the others (the array's own
/// `remove` moves the last element into the gap). False when there was none.
template <class T> bool eraseInOrder(Array<T>& array, const T& value)
{
    const int index = array.indexOf(value);
    if (index < 0)
        return false;
    const unsigned int last = array.getSize() - 1;
    for (unsigned int i = static_cast<unsigned int>(index); i < last; ++i)
        array[i] = array[i + 1];
    array.removeIndex(last);
    return true;
}

/// A bone's mass that is infinite or "not a number" would leave its body's centre of mass, and so
/// the bone's frame, without a number; it is reported and not taken.
inline bool acceptsBoneMass(float mass) { return acceptsFinite(std::isfinite(mass), "Bone", "Mass"); }

} // namespace CharUtil

} // namespace kvr
