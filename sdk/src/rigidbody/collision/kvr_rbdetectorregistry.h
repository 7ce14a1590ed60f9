#pragma once

#include "kvr_config.h"

namespace kvr {

class Engine;
class Item;

/// Registers the library's rigid-body pair detectors with `engine`, one for each pair of
/// element ids they serve. The rigid-body module calls it when it is inserted.
KVR_API void registerCollisionDetectors(Engine& engine);
/// Withdraws what `registerCollisionDetectors` registered.
KVR_API void unregisterCollisionDetectors(Engine& engine);
/// A new detector of the class `classId`, or null when no pair detector has that id.
KVR_API Item* createCollisionDetector(unsigned int classId);

} // namespace kvr
