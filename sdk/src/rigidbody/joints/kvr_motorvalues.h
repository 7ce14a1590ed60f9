#pragma once

// What the angular and the linear motor share: the values they show a viewer and the axes they
// store.

#include "kvr_direction.h"
#include "kvr_jointvalues.h"
#include "kvr_remotedebug.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

namespace kvr {

/// Publishes a motor's velocity, its bound (force or torque, named by `boundLabel`) and its two
/// axes under `key`, in that order: with full labels when the motor is made (`announce`), by
/// label hash when its values were read back.
inline void publishMotorValues(const void* key, bool announce, float velocity, const char* boundLabel, float bound,
    const Direction& axis1, const Direction& axis2)
{
    if (KVR_LIKELY(!RemoteDebug::wants(RemoteDebug::kObjectMask)))
        return;
    RemoteDebug::writeParameter(velocity, key, announce, "Velocity", RemoteDebug::kObjectMask);
    RemoteDebug::writeParameter(bound, key, announce, boundLabel, RemoteDebug::kObjectMask);
    RemoteDebug::writeParameter(Vector(axis1), key, announce, "Axis 1", RemoteDebug::kObjectMask);
    RemoteDebug::writeParameter(Vector(axis2), key, announce, "Axis 2", RemoteDebug::kObjectMask);
}

/// The axes as they are stored: body 1's, then body 2's, each in its body's frame.
inline void writeMotorAxes(SerializeOutputAdapter* out, const Direction& axis1, const Direction& axis2)
{
    out->writeVector(axis1);
    out->writeVector(axis2);
}

/// An axis that is not finite is reported under `owner` and not taken.
inline void readMotorAxes(SerializeInputAdapter* in, Direction& axis1, Direction& axis2, const char* owner)
{
    takeAxis(axis1, Direction(in->readVector(), false), owner, "Axis 1");
    takeAxis(axis2, Direction(in->readVector(), false), owner, "Axis 2");
}

} // namespace kvr
