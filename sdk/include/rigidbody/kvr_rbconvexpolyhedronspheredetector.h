#pragma once

#include "rigidbody/kvr_rbsinglecontactcollisiondetector.h"
#include "rigidbody/kvr_rbsupporthint.h"

namespace kvr {

/// A convex polyhedron against a sphere (element ids 3 and 2), the polyhedron always element 1
/// whichever order the pair came in: at most one contact.
///
/// A centre outside the polyhedron is measured to the polyhedron's nearest feature. Nearest to
/// a face, the contact lies on the centre's projection onto the face, with the face's normal;
/// nearest to an edge or a vertex, on that point, with the normal towards the centre. The
/// contact is made up to the epsilon, or further when the shapes close the gap within the step.
///
/// A centre inside is pushed out through the face whose plane lies nearest; the contact lies at
/// the centre and its separation, the centre's signed distance from that face less the radius,
/// takes no half epsilon off.
class KVR_API RBConvexPolyhedronSphereDetector : public RBSingleContactCollisionDetector {
    KVR_ITEM(RBConvexPolyhedronSphereDetector, RBSingleContactCollisionDetector)

public:
    RBConvexPolyhedronSphereDetector();
    RBConvexPolyhedronSphereDetector(const RBConvexPolyhedronSphereDetector& other) = default;
    RBConvexPolyhedronSphereDetector& operator=(const RBConvexPolyhedronSphereDetector& other) = default;
    ~RBConvexPolyhedronSphereDetector() override;

protected:
    /// Puts the polyhedron first, then takes bodies, elements and materials in that order; the
    /// hint starts at vertex 0.
    void onInsert() override;
    void onInteract(float dt) override;

private:
    RBSupportHint m_hint;
};

} // namespace kvr
