#pragma once

#include "kvr_classids.h"

// The class identifiers of the scene reader, added to the engine's list. The user-data event
// (6001) is listed with the engine core, since every item hands it out while it reads itself.

namespace kvr {

namespace ClassId {

constexpr unsigned int kReaderModule = 6000;

} // namespace ClassId

} // namespace kvr
