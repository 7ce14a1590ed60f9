#pragma once

// What the hinge, the sliding and the prismatic joint show a viewer: both anchors, both main
// axes and both break thresholds.

#include "kvr_direction.h"
#include "kvr_remotedebug.h"
#include "kvr_tuple.h"

namespace kvr {

/// Publishes an axis joint's shared values under `key`, in the order a viewer receives them: with
/// full labels when the joint is made (`announce`), by label hash when they were read back.
/// Anchors and axes are in each body's own frame.
inline void publishAxisJointValues(const void* key, bool announce, const Point& point1, const Point& point2,
    const Direction& axis1, const Direction& axis2, float linearBreakThreshold, float angularBreakThreshold)
{
    if (KVR_LIKELY(!RemoteDebug::wants(RemoteDebug::kObjectMask)))
        return;
    constexpr unsigned int kMask = RemoteDebug::kObjectMask;
    RemoteDebug::writeParameter(point1, key, announce, "Point 1", kMask);
    RemoteDebug::writeParameter(point2, key, announce, "Point 2", kMask);
    RemoteDebug::writeParameter(Vector(axis1), key, announce, "Axis 1", kMask);
    RemoteDebug::writeParameter(Vector(axis2), key, announce, "Axis 2", kMask);
    RemoteDebug::writeParameter(linearBreakThreshold, key, announce, "Linear break threshold", kMask);
    RemoteDebug::writeParameter(angularBreakThreshold, key, announce, "Angular break threshold", kMask);
}

} // namespace kvr
