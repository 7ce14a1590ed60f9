/*
 * Gives the shape-cast classes compile-time ids from 11000 to 11045, in the same `ClassId`
 * namespace as the rest of the library. The module, cast, event, element and base interaction
 * types come first, then the pair casts in one block of ten for each swept shape. Two constants
 * with equal values would still compile, so a new id has to be compared with the others by hand.
 */
#pragma once

#include "kvr_classids.h"

// The class identifiers of the shape casts, added to the engine's list. A content file stores
// them in front of each item, so a number never changes once it has been given out.

namespace kvr {

namespace ClassId {

constexpr unsigned int kShapeCastModule = 11000;
constexpr unsigned int kShapeCast = 11001;
// Abstract, yet it has an id of its own beside its four concrete shapes.
constexpr unsigned int kShapeCastElement = 11002;
constexpr unsigned int kShapeCastEvent = 11003;
// Distinct from the element ids (21 for the point), which select the pair cast.
constexpr unsigned int kPointShapeCastElement = 11004;
constexpr unsigned int kSphereShapeCastElement = 11005;
constexpr unsigned int kCapsuleShapeCastElement = 11006;
constexpr unsigned int kBoxShapeCastElement = 11007;
constexpr unsigned int kShapeCastInteraction = 11008;

// One rigid-body id here, against five for each convex shape, so the character id ends in 1, not
// 5.
constexpr unsigned int kPointShapeCastRBInteraction = 11010;
constexpr unsigned int kPointShapeCastCharacterInteraction = 11011;

constexpr unsigned int kSphereShapeCastRBSphereInteraction = 11020;
constexpr unsigned int kSphereShapeCastRBCapsuleInteraction = 11021;
constexpr unsigned int kSphereShapeCastRBBoxInteraction = 11022;
constexpr unsigned int kSphereShapeCastRBConvexPolyhedronInteraction = 11023;
constexpr unsigned int kSphereShapeCastRBCustomTriangleMeshInteraction = 11024;
constexpr unsigned int kSphereShapeCastCharacterInteraction = 11025;

// The last digit names the partner as in the sphere's block: 11030 + 2 is capsule against box, as
// 11020 + 2 is sphere against box.
constexpr unsigned int kCapsuleShapeCastRBSphereInteraction = 11030;
constexpr unsigned int kCapsuleShapeCastRBCapsuleInteraction = 11031;
constexpr unsigned int kCapsuleShapeCastRBBoxInteraction = 11032;
constexpr unsigned int kCapsuleShapeCastRBConvexPolyhedronInteraction = 11033;
constexpr unsigned int kCapsuleShapeCastRBCustomTriangleMeshInteraction = 11034;
constexpr unsigned int kCapsuleShapeCastCharacterInteraction = 11035;

constexpr unsigned int kBoxShapeCastRBSphereInteraction = 11040;
constexpr unsigned int kBoxShapeCastRBCapsuleInteraction = 11041;
constexpr unsigned int kBoxShapeCastRBBoxInteraction = 11042;
constexpr unsigned int kBoxShapeCastRBConvexPolyhedronInteraction = 11043;
constexpr unsigned int kBoxShapeCastRBCustomTriangleMeshInteraction = 11044;
constexpr unsigned int kBoxShapeCastCharacterInteraction = 11045;

} // namespace ClassId

} // namespace kvr
