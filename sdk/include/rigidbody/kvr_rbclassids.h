/*
 * Gives the rigid-body classes their compile-time numbers, in the `ClassId` namespace. The
 * constants produce no code of their own, and as `constexpr` values at namespace scope they have
 * internal linkage, so any number of sources can include them. Nothing here makes the compiler
 * reject two names with the same value, so a new number has to be checked against the whole list.
 * These are not the element ids that choose a pair's detector: a capsule element has element id 6
 * but class id 2050.
 */
#pragma once

#include "kvr_classids.h"

// The class ids of the rigid-body family: bodies, materials, geometries and elements, constraint
// rows, joints, detectors, their events, the module and its solver. One list, so that every
// rigid-body class, the class factory and the content file name the same numbers. A number never
// changes once given out; ids not listed here are free.

namespace kvr {

namespace ClassId {

/// The rigid-body module answers `createInstanceOf` for this range.
constexpr unsigned int kRigidBodyFirst = 2000;
// The highest number given out below is 2073, so 2074 to 2999 are left for new classes; from 3000
// on an id lies outside the module's range.
constexpr unsigned int kRigidBodyLast = 2999;

// The numbers say nothing of inheritance: this base has 2001 while the derived
// `kRBCapsuleGeometry` has 2049, so comparing ids cannot tell whether one class derives from
// another.
constexpr unsigned int kRBGeometry = 2001;
constexpr unsigned int kRigidBody = 2002;
constexpr unsigned int kRBElement = 2003;
// The sequence has gaps, here at 2004, so an id cannot serve as a dense table index by subtracting
// `kRigidBodyFirst`.
constexpr unsigned int kRBMaterial = 2005;
constexpr unsigned int kRBCollisionDetector = 2006;
constexpr unsigned int kRBJoint = 2007;
constexpr unsigned int kRBConstraint = 2008;
constexpr unsigned int kRBContactConstraint = 2010;
constexpr unsigned int kRBConvexGeometry = 2011;
constexpr unsigned int kRBSphereGeometry = 2012;
constexpr unsigned int kRBConvexPolyhedronGeometry = 2013;
constexpr unsigned int kRBHeightFieldGeometry = 2014;
constexpr unsigned int kRBContactEvent = 2015;
constexpr unsigned int kRBBrokenJointEvent = 2016;
constexpr unsigned int kRBLinearConstraint = 2017;
constexpr unsigned int kRBAngularConstraint = 2018;
constexpr unsigned int kRigidBodyModule = 2019;
constexpr unsigned int kRBMotionEvent = 2020;
constexpr unsigned int kRBPointConstraint = 2021;
constexpr unsigned int kRBSolveConstraintsEvent = 2022;
constexpr unsigned int kRBAngularJointLimit = 2023;
constexpr unsigned int kRBBallJoint = 2024;
constexpr unsigned int kRBConvexDetector = 2026;
constexpr unsigned int kRBConvexElement = 2027;
constexpr unsigned int kRBConvexPolyhedronDetector = 2028;
constexpr unsigned int kRBConvexPolyhedronElement = 2029;
constexpr unsigned int kRBConvexPolyhedronHeightFieldDetector = 2030;
constexpr unsigned int kRBConvexPolyhedronSphereDetector = 2031;
constexpr unsigned int kRBFixedJoint = 2032;
constexpr unsigned int kRBHeightFieldElement = 2033;
constexpr unsigned int kRBHeightFieldSphereDetector = 2034;
constexpr unsigned int kRBHingeJoint = 2035;
constexpr unsigned int kRBSlidingJoint = 2036;
constexpr unsigned int kRBSphereElement = 2037;
constexpr unsigned int kRBSphereSphereDetector = 2038;
constexpr unsigned int kRBSpringDamper = 2039;
constexpr unsigned int kRBAngularSpringDamper = 2040;
constexpr unsigned int kRBFixedOrientationJoint = 2041;
constexpr unsigned int kRBPrismaticJoint = 2042;
constexpr unsigned int kRBLinearJointLimit = 2043;
constexpr unsigned int kRBAngularMotor = 2044;
constexpr unsigned int kRBTriangleMeshGeometry = 2045;
constexpr unsigned int kRBTriangleMeshElement = 2046;
constexpr unsigned int kRBSphereCustomTriangleMeshDetector = 2047;
constexpr unsigned int kRBCapsuleGeometry = 2049;
constexpr unsigned int kRBCapsuleElement = 2050;
constexpr unsigned int kRBConvexPolyhedronCapsuleDetector = 2051;
constexpr unsigned int kRBCapsuleDetector = 2052;
// The name does not give the element order: this detector takes the sphere as element 1, whereas
// `kRBBoxSphereDetector` takes the box.
constexpr unsigned int kRBCapsuleSphereDetector = 2053;
constexpr unsigned int kRBSingleContactCollisionDetector = 2054;
constexpr unsigned int kRBMultipleContactCollisionDetector = 2055;
// An id here does not imply a registered detector: the application registers this one itself,
// after inserting the module.
constexpr unsigned int kRBCapsuleHeightFieldDetector = 2056;
constexpr unsigned int kRBCapsuleCustomTriangleMeshDetector = 2057;
constexpr unsigned int kRBLinearMotor = 2058;
constexpr unsigned int kRBBoxElement = 2059;
constexpr unsigned int kRBBoxGeometry = 2060;
constexpr unsigned int kRBBoxDetector = 2061;
constexpr unsigned int kRBCustomTriangleMeshGeometry = 2062;
constexpr unsigned int kRBCustomTriangleMeshElement = 2063;
constexpr unsigned int kRBConvexPolyhedronCustomTriangleMeshDetector = 2064;
constexpr unsigned int kRBBoxSphereDetector = 2065;
constexpr unsigned int kRBBoxCapsuleDetector = 2066;
constexpr unsigned int kRBBoxHeightFieldDetector = 2067;
constexpr unsigned int kRBCustomTriangleMeshCollisionDetector = 2068;
constexpr unsigned int kRBBoxCustomTriangleMeshDetector = 2069;
// A base for joints: its constructors are protected, so objects come from derived classes.
constexpr unsigned int kRBBreakableJoint = 2071;
constexpr unsigned int kRBCachingDetector = 2072;
constexpr unsigned int kRBAngularLinearConstraint = 2073;

} // namespace ClassId

} // namespace kvr
