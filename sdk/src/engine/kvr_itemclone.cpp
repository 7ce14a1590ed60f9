#include "kvr_item.h"

namespace kvr {

Item* Item::clone() { return nullptr; }

} // namespace kvr
