/*
 * Reports input that is not normalized, and turns a direction through a temporary frame.
 */
#include "kvr_direction.h"

#include "kvr_debug.h"
#include "kvr_frame.h"

namespace kvr {

void Direction::reportNotNormalized() { KVR_ERROR("Input is not normalized!"); }

Direction Direction::rotate(const Vector& r) const
{
    Frame turned;
    turned.rotate(r);
    return turned.transformToParent(*this);
}

} // namespace kvr
