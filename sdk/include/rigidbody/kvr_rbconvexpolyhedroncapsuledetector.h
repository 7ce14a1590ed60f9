#pragma once

#include "rigidbody/kvr_rbmultiplecontactcollisiondetector.h"
#include "rigidbody/kvr_rbsupporthint.h"

namespace kvr {

/// A convex polyhedron against a capsule (element ids 3 and 6), the polyhedron always element 1
/// whichever order the pair came in. Rows are made afresh each step (hash code 0).
///
/// Apart, each end of the capsule's axis within reach of the polyhedron makes a contact
/// halfway between the polyhedron's nearest point and the capsule's surface, so a capsule lying
/// on a face rests on both ends. With fewer than two such contacts, every edge of the polyhedron
/// within reach of the axis makes one too: a capsule lying across a ridge rests on it. Reach is
/// the radius plus the epsilon, plus the approach within the step beyond the epsilon.
///
/// An axis that reaches into the polyhedron is clipped to it, and both ends of what is left get
/// a contact along the normal of one face: the face nearest the shallower end when neither end
/// was clipped, otherwise the face through which a clipped end was cut. A clipped end's
/// separation is minus the radius; an end inside counts its depth under its face. These
/// separations take no half epsilon off.
class KVR_API RBConvexPolyhedronCapsuleDetector : public RBMultipleContactCollisionDetector {
    KVR_ITEM(RBConvexPolyhedronCapsuleDetector, RBMultipleContactCollisionDetector)

public:
    RBConvexPolyhedronCapsuleDetector();
    RBConvexPolyhedronCapsuleDetector(const RBConvexPolyhedronCapsuleDetector& other) = default;
    RBConvexPolyhedronCapsuleDetector& operator=(const RBConvexPolyhedronCapsuleDetector& other) = default;
    ~RBConvexPolyhedronCapsuleDetector() override;

protected:
    /// Puts the polyhedron first; the hint starts at vertex 0.
    void onInsert() override;
    void onInteract(float dt) override;

private:
    struct Pair;
    void findSeparatedContacts(const Pair& pair, float reach);
    void findPenetrationContacts(const Pair& pair);
    /// A contact for the axis point `onAxis` at `distance` from the polyhedron along the unit
    /// world `normal` (from the polyhedron towards the axis), when nearer than `reach`; true
    /// when made.
    bool addContact(const Pair& pair, const Point& onAxis, const Direction& normal, float distance, float reach);

    RBSupportHint m_hint;
};

} // namespace kvr
