// The list of the library's rigid-body pair detectors and the element pairs they serve: the one
// place the rigid-body module learns of them.

#include "rigidbody/collision/kvr_rbdetectorregistry.h"

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "rigidbody/kvr_rbboxcapsuledetector.h"
#include "rigidbody/kvr_rbboxdetector.h"
#include "rigidbody/kvr_rbboxspheredetector.h"
#include "rigidbody/kvr_rbcapsuledetector.h"
#include "rigidbody/kvr_rbcapsulespheredetector.h"
#include "rigidbody/kvr_rbconvexpolyhedroncapsuledetector.h"
#include "rigidbody/kvr_rbconvexpolyhedrondetector.h"
#include "rigidbody/kvr_rbconvexpolyhedronspheredetector.h"
#include "rigidbody/kvr_rbcustomtrianglemeshcollisiondetector.h"
#include "rigidbody/kvr_rbspherespheredetector.h"

namespace kvr {

namespace {

// Gives every detector class a creation function of one common type, so that the table below can
// hold them all. The caller owns the result, and null is passed on for it to check.
template <class Detector> ElementInteraction* make() { return KVR_NEW Detector; }

// One row of the table: a pair of element ids and the function that creates the detector for it. A
// class that serves several pairs has a row for each, as RBBoxCustomTriangleMeshDetector has
// three.
struct Registration {
    unsigned int elementId1;
    unsigned int elementId2;
    // A function and not an instance, so that the constant table itself creates no detector; they
    // are built while registering.
    ElementInteraction* (*make)();
};

// In the module's order of registration; a pair registered twice keeps the later detector.
const Registration kRegistrations[] = {
    {ElementId::kSphere, ElementId::kSphere, &make<RBSphereSphereDetector>},
    {ElementId::kCapsule, ElementId::kCapsule, &make<RBCapsuleDetector>},
    {ElementId::kCapsule, ElementId::kSphere, &make<RBCapsuleSphereDetector>},
    {ElementId::kBox, ElementId::kBox, &make<RBBoxDetector>},
    {ElementId::kBox, ElementId::kCapsule, &make<RBBoxCapsuleDetector>},
    {ElementId::kBox, ElementId::kSphere, &make<RBBoxSphereDetector>},
    {ElementId::kSphere, ElementId::kHeightField, &make<RBSphereCustomTriangleMeshDetector>},
    {ElementId::kSphere, ElementId::kTriangleMesh, &make<RBSphereCustomTriangleMeshDetector>},
    {ElementId::kSphere, ElementId::kCustomTriangleMesh, &make<RBSphereCustomTriangleMeshDetector>},
    {ElementId::kCapsule, ElementId::kHeightField, &make<RBCapsuleCustomTriangleMeshDetector>},
    {ElementId::kCapsule, ElementId::kTriangleMesh, &make<RBCapsuleCustomTriangleMeshDetector>},
    {ElementId::kCapsule, ElementId::kCustomTriangleMesh, &make<RBCapsuleCustomTriangleMeshDetector>},
    {ElementId::kConvexPolyhedron, ElementId::kConvexPolyhedron, &make<RBConvexPolyhedronDetector>},
    {ElementId::kBox, ElementId::kConvexPolyhedron, &make<RBConvexPolyhedronDetector>},
    {ElementId::kConvexPolyhedron, ElementId::kSphere, &make<RBConvexPolyhedronSphereDetector>},
    {ElementId::kConvexPolyhedron, ElementId::kCapsule, &make<RBConvexPolyhedronCapsuleDetector>},
    {ElementId::kBox, ElementId::kHeightField, &make<RBBoxCustomTriangleMeshDetector>},
    {ElementId::kBox, ElementId::kTriangleMesh, &make<RBBoxCustomTriangleMeshDetector>},
    {ElementId::kBox, ElementId::kCustomTriangleMesh, &make<RBBoxCustomTriangleMeshDetector>},
    {ElementId::kConvexPolyhedron, ElementId::kHeightField, &make<RBConvexPolyhedronCustomTriangleMeshDetector>},
    {ElementId::kConvexPolyhedron, ElementId::kTriangleMesh, &make<RBConvexPolyhedronCustomTriangleMeshDetector>},
    {ElementId::kConvexPolyhedron, ElementId::kCustomTriangleMesh, &make<RBConvexPolyhedronCustomTriangleMeshDetector>},
};

} // namespace

// Walks the table from the top, which is what lets a later row for the same pair win. Each
// prototype lives for one pass of the loop only.
void registerCollisionDetectors(Engine& engine)
{
    for (const Registration& registration : kRegistrations) {
        // The engine keeps an instance of its own; the prototype is only the pattern.
        ElementInteraction* prototype = registration.make();
        // A failed allocation costs this pair alone: it is logged with its ids and the remaining
        // rows are still registered.
        if (!prototype) {
            KVR_ERROR("Out of memory: no collision detector for element ids " << registration.elementId1 << " and "
                                                                              << registration.elementId2);
            continue;
        }
        // The prototype goes by reference and is destroyed straight afterwards, so nothing may
        // hold on to that reference. The delete runs through the base pointer and so relies on
        // ElementInteraction having a virtual destructor.
        engine.registerVolatileInteraction(registration.elementId1, registration.elementId2, *prototype);
        delete prototype;
    }
}

// Uses the same table as the registration, so a row added or removed there is covered here without
// further change.
void unregisterCollisionDetectors(Engine& engine)
{
    // No record is kept of rows skipped for lack of memory, so the engine is also asked to
    // withdraw pairs that were never registered.
    for (const Registration& registration : kRegistrations)
        engine.unregisterVolatileInteraction(registration.elementId1, registration.elementId2);
}

} // namespace kvr
