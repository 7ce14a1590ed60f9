// The rigid-body classes that can be made by class id: the one place the rigid-body module
// learns of every body, material, geometry, element, row, joint, limit, motor and spring class,
// so that content files of rigid bodies read back.

#include "kvr_debug.h"
#include "rigidbody/kvr_rbangularconstraint.h"
#include "rigidbody/kvr_rbangularjointlimit.h"
#include "rigidbody/kvr_rbangularlinearconstraint.h"
#include "rigidbody/kvr_rbangularmotor.h"
#include "rigidbody/kvr_rbangularspringdamper.h"
#include "rigidbody/kvr_rbballjoint.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbcustomtrianglemeshgeometry.h"
#include "rigidbody/kvr_rbfixedjoint.h"
#include "rigidbody/kvr_rbfixedorientationjoint.h"
#include "rigidbody/kvr_rbheightfieldelement.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"
#include "rigidbody/kvr_rbhingejoint.h"
#include "rigidbody/kvr_rblinearconstraint.h"
#include "rigidbody/kvr_rblinearjointlimit.h"
#include "rigidbody/kvr_rblinearmotor.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbpointconstraint.h"
#include "rigidbody/kvr_rbprismaticjoint.h"
#include "rigidbody/kvr_rbslidingjoint.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rbspringdamper.h"
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

namespace kvr {

namespace {

template <class T> Item* make() { return KVR_NEW T; }

struct Maker {
    unsigned int classId;
    Item* (*make)();
};

template <class T> constexpr Maker maker() { return {T::classID(), &make<T>}; }

// Every concrete class that a content file may hold; each is made empty and reads its values.
constexpr Maker kMakers[] = {
    maker<RigidBody>(),
    maker<RBMaterial>(),
    maker<RBContactConstraint>(),
    maker<RBSphereGeometry>(),
    maker<RBConvexPolyhedronGeometry>(),
    maker<RBHeightFieldGeometry>(),
    maker<RBLinearConstraint>(),
    maker<RBAngularConstraint>(),
    maker<RBPointConstraint>(),
    maker<RBAngularJointLimit>(),
    maker<RBBallJoint>(),
    maker<RBConvexPolyhedronElement>(),
    maker<RBFixedJoint>(),
    maker<RBHeightFieldElement>(),
    maker<RBHingeJoint>(),
    maker<RBSlidingJoint>(),
    maker<RBSphereElement>(),
    maker<RBSpringDamper>(),
    maker<RBAngularSpringDamper>(),
    maker<RBFixedOrientationJoint>(),
    maker<RBPrismaticJoint>(),
    maker<RBLinearJointLimit>(),
    maker<RBAngularMotor>(),
    maker<RBTriangleMeshGeometry>(),
    maker<RBTriangleMeshElement>(),
    maker<RBCapsuleGeometry>(),
    maker<RBCapsuleElement>(),
    maker<RBLinearMotor>(),
    maker<RBBoxElement>(),
    maker<RBBoxGeometry>(),
    maker<RBCustomTriangleMeshElement>(),
    maker<RBAngularLinearConstraint>(),
};

/// Ids that a file should never hold: asking for one is reported. Other ids of the range that
/// are not made here (events, detectors, the module itself) give null silently.
struct Refusal {
    unsigned int classId;
    const char* kind;
    const char* className;
};

constexpr Refusal kRefusals[] = {
    {ClassId::kRBGeometry, "abstract", "RBGeometry"},
    {ClassId::kRBElement, "abstract", "RBElement"},
    {ClassId::kRBJoint, "abstract", "RBJoint"},
    {ClassId::kRBConvexGeometry, "unimplemented", "RBConvexGeometry"},
    {ClassId::kRBConvexDetector, "unimplemented", "RBConvexDetector"},
    {ClassId::kRBConvexElement, "unimplemented", "RBConvexElement"},
};

} // namespace

Item* RigidBodyModule::createInstanceOf(unsigned int classId)
{
    if (classId <= ClassId::kRigidBodyFirst || classId > ClassId::kRigidBodyLast)
        return nullptr;
    for (const Maker& entry : kMakers)
        if (entry.classId == classId)
            return entry.make();
    for (const Refusal& refusal : kRefusals)
        if (refusal.classId == classId)
            KVR_ERROR("RigidBodyModule::returnInstanceFor - trying to instanciate "
                << refusal.kind << " class " << refusal.className << " (" << classId << ")");
    return nullptr;
}

} // namespace kvr
