// The list of the library's rigid-body pair detectors and the element pairs they serve: the one
// place the rigid-body module learns of them.

#include "rigidbody/collision/kvr_rbdetectorregistry.h"

#include "kvr_engine.h"
#include "rigidbody/kvr_rbboxcapsuledetector.h"
#include "rigidbody/kvr_rbboxdetector.h"
#include "rigidbody/kvr_rbboxspheredetector.h"
#include "rigidbody/kvr_rbcapsuledetector.h"
#include "rigidbody/kvr_rbcapsulespheredetector.h"
#include "rigidbody/kvr_rbspherespheredetector.h"

namespace kvr {

namespace {

template <class Detector> ElementInteraction* make() { return KVR_NEW Detector; }

struct Registration {
    unsigned int elementId1;
    unsigned int elementId2;
    unsigned int classId;
    ElementInteraction* (*make)();
};

const Registration kRegistrations[] = {
    {ElementId::kSphere, ElementId::kSphere, RBSphereSphereDetector::classID(), &make<RBSphereSphereDetector>},
    {ElementId::kCapsule, ElementId::kSphere, RBCapsuleSphereDetector::classID(), &make<RBCapsuleSphereDetector>},
    {ElementId::kCapsule, ElementId::kCapsule, RBCapsuleDetector::classID(), &make<RBCapsuleDetector>},
    {ElementId::kBox, ElementId::kBox, RBBoxDetector::classID(), &make<RBBoxDetector>},
    {ElementId::kBox, ElementId::kSphere, RBBoxSphereDetector::classID(), &make<RBBoxSphereDetector>},
    {ElementId::kBox, ElementId::kCapsule, RBBoxCapsuleDetector::classID(), &make<RBBoxCapsuleDetector>},
};

} // namespace

void registerCollisionDetectors(Engine& engine)
{
    for (const Registration& registration : kRegistrations) {
        // The engine keeps an instance of its own; the prototype is only the pattern.
        ElementInteraction* prototype = registration.make();
        if (!prototype)
            continue;
        engine.registerVolatileInteraction(registration.elementId1, registration.elementId2, *prototype);
        delete prototype;
    }
}

void unregisterCollisionDetectors(Engine& engine)
{
    for (const Registration& registration : kRegistrations)
        engine.unregisterVolatileInteraction(registration.elementId1, registration.elementId2);
}

Item* createCollisionDetector(unsigned int classId)
{
    for (const Registration& registration : kRegistrations)
        if (registration.classId == classId)
            return registration.make();
    return nullptr;
}

} // namespace kvr
