/*
 * Raises errors for negative box extents and scale factors through KVR_ERROR.
 */
#include "kvr_boundingbox.h"

#include "kvr_debug.h"

namespace kvr {

void BoundingBox::reportNegativeExtent() { KVR_ERROR("Negative extent not allowed"); }

void BoundingBox::reportNegativeScale() { KVR_ERROR("Negative scalefactor is not allowed"); }

} // namespace kvr
