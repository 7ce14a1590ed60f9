#pragma once

#include "kvr_classids.h"

// The class identifiers of the characters, added to the engine's list. A content file stores
// them in front of each item, so a number never changes once it has been given out; the gaps
// are numbers that no class holds.

namespace kvr {

namespace ClassId {

constexpr unsigned int kCharacterModule = 8001;
constexpr unsigned int kCharacter = 8002;
constexpr unsigned int kCharacterElement = 8003;
constexpr unsigned int kCharacterInteraction = 8006;
constexpr unsigned int kBone = 8007;
constexpr unsigned int kCharacterUprightLock = 8010;
constexpr unsigned int kCharacterHeightLock = 8011;
constexpr unsigned int kCharacterAnimator = 8012;
constexpr unsigned int kCharacterJoint = 8013;
constexpr unsigned int kCharacterJointBall = 8014;
constexpr unsigned int kCharacterJointHinge = 8015;
constexpr unsigned int kCharacterLimbController = 8016;
constexpr unsigned int kCharacterRigidBody = 8017;
constexpr unsigned int kCharacterMotionEvent = 8018;
constexpr unsigned int kCharacterRBInteraction = 8020;
constexpr unsigned int kCharacterRBCollisionDetector = 8021;
constexpr unsigned int kCharacterRBCustomTriangleMeshDetector = 8022;
constexpr unsigned int kCharacterRBSphereDetector = 8023;
constexpr unsigned int kCharacterRBBoxDetector = 8024;
constexpr unsigned int kCharacterRBCapsuleDetector = 8025;
constexpr unsigned int kCharacterRBConvexPolyhedronDetector = 8026;
constexpr unsigned int kCharacterRBHeightFieldDetector = 8027;

} // namespace ClassId

} // namespace kvr
