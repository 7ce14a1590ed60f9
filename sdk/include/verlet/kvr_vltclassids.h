#pragma once

#include "kvr_classids.h"

// The class identifiers of the verlet particle module, added to the engine's list. A content
// file stores them in front of each item, so a number never changes once it has been given out.

namespace kvr {

namespace ClassId {

constexpr unsigned int kVLTModule = 7001;
constexpr unsigned int kVLTObject = 7002;

} // namespace ClassId

} // namespace kvr
