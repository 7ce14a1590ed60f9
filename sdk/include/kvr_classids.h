#pragma once

// The class identifiers of the engine core and the element identifiers of every subsystem.
//
// Every item class has a number; `Engine::createInstanceOf` makes items from it and a content
// file stores it in front of each item, so a number never changes once it has been given out.
// Numbers are grouped by subsystem: engine core 1000s, rigid bodies 2000s, vehicles 5000s,
// reader 6000s, verlet 7000s, characters 8000s, sensors 9000s, serialization 10000s, shape
// casts 11000s. Each later subsystem adds its own numbers to `kvr::ClassId` in a list of its
// own; `KVR_ITEM(Name, Base)` (kvr_item.h) finds `ClassId::kName` there.

namespace kvr {

namespace ClassId {

/// Stands for "no item": written for a null inline item, and never made.
constexpr unsigned int kNone = 0xFFFFFFFFu;

/// The engine core's own range; `Engine::createInstanceOf` answers these ids itself.
constexpr unsigned int kEngineCoreFirst = 1000;
constexpr unsigned int kEngineCoreLast = 1999;

constexpr unsigned int kEntity = 1003;
constexpr unsigned int kBoundedEntity = 1005;
constexpr unsigned int kElement = 1006;
constexpr unsigned int kInteraction = 1011;
constexpr unsigned int kEntityInteraction = 1012;
constexpr unsigned int kElementInteraction = 1013;
constexpr unsigned int kInteractionBlock = 1014;
constexpr unsigned int kEvent = 1015;
constexpr unsigned int kModule = 1017;
constexpr unsigned int kEntityActivatedEvent = 1018;
constexpr unsigned int kEntityDeactivatedEvent = 1019;
constexpr unsigned int kInteractionActivatedEvent = 1020;
constexpr unsigned int kInteractionDeactivatedEvent = 1021;
constexpr unsigned int kInteractionCreatedEvent = 1022;
constexpr unsigned int kInteractionDestroyedEvent = 1023;
constexpr unsigned int kAction = 1027;
constexpr unsigned int kEntityConnection = 1028;

/// The scene reader's event for user data stored as text; its class lives with the engine core
/// because every item hands it out while it reads itself.
constexpr unsigned int kUserDataEvent = 6001;

} // namespace ClassId

/// The type numbers of elements (`Element::getElementId`). A pair of them selects the
/// interaction that the engine makes when two elements come close.
namespace ElementId {

/// Every element id is below this; it is the size of the engine's table of interaction pools.
constexpr unsigned int kLimit = 50;

constexpr unsigned int kSphere = 2;
constexpr unsigned int kConvexPolyhedron = 3;
constexpr unsigned int kHeightField = 4;
constexpr unsigned int kTriangleMesh = 5;
constexpr unsigned int kCapsule = 6;
constexpr unsigned int kBox = 7;
constexpr unsigned int kCustomTriangleMesh = 8;
constexpr unsigned int kWheel = 10;
constexpr unsigned int kCharacter = 15;
constexpr unsigned int kSphereSensor = 16;
constexpr unsigned int kLineSensor = 17;
constexpr unsigned int kBoxSensor = 18;
constexpr unsigned int kPointShapeCast = 21;
constexpr unsigned int kSphereShapeCast = 22;
constexpr unsigned int kCapsuleShapeCast = 23;
constexpr unsigned int kBoxShapeCast = 24;

} // namespace ElementId

} // namespace kvr
