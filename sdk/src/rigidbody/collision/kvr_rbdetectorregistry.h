#pragma once

#include "kvr_config.h"

namespace kvr {

class Engine;

/// Registers the library's rigid-body pair detectors with `engine`, one for each pair of
/// element ids they serve. The rigid-body module calls it when it is inserted; registering
/// again replaces the pairs' pools.
KVR_API void registerCollisionDetectors(Engine& engine);
/// Withdraws what `registerCollisionDetectors` registered.
KVR_API void unregisterCollisionDetectors(Engine& engine);

} // namespace kvr
