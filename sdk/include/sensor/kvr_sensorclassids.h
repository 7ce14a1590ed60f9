#pragma once

#include "kvr_classids.h"

// The class identifiers of the sensors, added to the engine's list. A content file stores them in
// front of each item, so a number never changes once it has been given out.

namespace kvr {

namespace ClassId {

constexpr unsigned int kSphereSensor = 9001;
constexpr unsigned int kSphereSensorElement = 9002;
constexpr unsigned int kLineSensor = 9003;
constexpr unsigned int kLineSensorElement = 9004;
constexpr unsigned int kBoxSensor = 9005;
constexpr unsigned int kBoxSensorElement = 9006;
constexpr unsigned int kSensor = 9009;
constexpr unsigned int kSensorElement = 9010;
constexpr unsigned int kSensorInteraction = 9011;
constexpr unsigned int kSphereSensorRBInteraction = 9012;
constexpr unsigned int kBoxSensorRBSphereInteraction = 9013;
constexpr unsigned int kBoxSensorRBBoxInteraction = 9014;
constexpr unsigned int kBoxSensorRBCapsuleInteraction = 9015;
constexpr unsigned int kBoxSensorRBConvexPolyhedronInteraction = 9016;
constexpr unsigned int kLineSensorRBInteraction = 9017;
constexpr unsigned int kSensorModule = 9018;
constexpr unsigned int kSensorEnterEvent = 9019;
constexpr unsigned int kSensorLeaveEvent = 9020;

} // namespace ClassId

} // namespace kvr
