// The engine core reaches up to the cloning object here, and only here.

#include "kvr_item.h"
#include "serialize/kvr_cloningadapter.h"

namespace kvr {

Item* Item::clone() { return CloningAdapter::getInstance()->clone(this); }

} // namespace kvr
