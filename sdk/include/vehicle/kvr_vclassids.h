#pragma once

#include "kvr_classids.h"

// The class identifiers of the vehicles: items and drivetrain components share the list. A
// content file stores them in front of each item and each component, so a number never changes
// once it has been given out.

namespace kvr {

namespace ClassId {

constexpr unsigned int kVehicleFirst = 5000;
constexpr unsigned int kVehicleLast = 5999;

constexpr unsigned int kVehicleModule = 5000;
constexpr unsigned int kVehicle = 5001;
constexpr unsigned int kVWheel = 5002;
constexpr unsigned int kVWheelElement = 5003;
constexpr unsigned int kVWheelRBInteraction = 5004;
constexpr unsigned int kVWheelMaterial = 5005;
constexpr unsigned int kVBrushWheelMaterial = 5007;
constexpr unsigned int kVWheelGroundContactEvent = 5008;
constexpr unsigned int kVMotorDrivingEvent = 5009;
constexpr unsigned int kVMotorDrivenEvent = 5010;
constexpr unsigned int kVClutch = 5011;
constexpr unsigned int kVWheelRBCustomTriangleMeshInteraction = 5012;
constexpr unsigned int kVNoComponent = 5020;
constexpr unsigned int kVAxle = 5021;
constexpr unsigned int kVMotor = 5022;
constexpr unsigned int kVGearbox = 5023;
constexpr unsigned int kVDifferential = 5024;
constexpr unsigned int kVConnection = 5025;
constexpr unsigned int kVCar = 5030;

} // namespace ClassId

} // namespace kvr
