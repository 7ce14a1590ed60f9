#pragma once

#include "kvr_direction.h"
#include "kvr_plane.h"
#include "kvr_set.h"
#include "rigidbody/kvr_rbcachingdetector.h"
#include "rigidbody/kvr_rbsupporthint.h"

namespace kvr {

class Frame;

/// Two convex polyhedra (element ids 3 and 3), or a box and a convex polyhedron (7 and 3): a box
/// is a polyhedron too. The elements keep the order the engine gave them.
///
/// Apart, one distance query a step finds the closest points, and the contact manager keeps up
/// to four of them per normal direction over successive steps, so a box resting on a face
/// gathers its corners one step after another. Overlapping, each polyhedron's edges are clipped
/// against the other's faces; a plane fitted through the crossing points gives the normal, and
/// every crossing point and every vertex of one inside the other becomes a contact with a
/// separation of at most minus the epsilon. The normal is turned to run from the centroid of
/// element 1's vertices towards that of element 2's, which lie inside the shapes wherever their
/// frames' origins are. A polyhedron wholly inside another has no crossing points and gets no
/// contact.
///
/// Between measurements the cached distance lets the detector skip the query while the shapes
/// cannot have met; a geometry replaced or changed on either element measures again at once.
class KVR_API RBConvexPolyhedronDetector : public RBCachingDetector {
    KVR_ITEM(RBConvexPolyhedronDetector, RBCachingDetector)

public:
    /// Enumerators rather than static members, so that using them never needs the library's copy.
    enum : unsigned int {
        /// The contact manager's limit of rows per normal direction.
        kContactsPerNormal = 4,
        /// The distance query's iteration limit.
        kIterationLimit = 1000,
    };

    RBConvexPolyhedronDetector();
    RBConvexPolyhedronDetector(const RBConvexPolyhedronDetector& other) = default;
    RBConvexPolyhedronDetector& operator=(const RBConvexPolyhedronDetector& other) = default;
    ~RBConvexPolyhedronDetector() override;

    /// The unit world normal of the last query that found the shapes apart, from element 1
    /// towards element 2; its original length is their distance then. The zero direction
    /// before any.
    const Direction& getLastNormal() const { return m_normal; }

protected:
    /// Both hints start at vertex 0 and the contact manager keeps four rows per normal.
    void onInsert() override;
    void onInteract(float dt) override;

    /// Appends the parts of `polyhedron`'s edges that lie inside every plane, each plane moved
    /// outwards by `offset` (a point is inside when its signed distance is at most the offset):
    /// where a kept stretch ends at a crossing, the crossing point goes to `points`; where it
    /// ends at a vertex, a pointer to that vertex's position goes to `vertices`, once however
    /// many kept edges end there. The planes are in the polyhedron's frame; planes without a
    /// normal are passed over. With no planes every edge is kept whole.
    static void clipGeometry(const RBConvexPolyhedronGeometry* polyhedron, const Array<Plane>& planes,
        Array<Point>& points, Set<const Point*>& vertices, float offset);

private:
    void findContacts(const RBConvexPolyhedronGeometry* polyhedron1, const RBConvexPolyhedronGeometry* polyhedron2);
    void handlePenetration(const RBConvexPolyhedronGeometry* polyhedron1, const RBConvexPolyhedronGeometry* polyhedron2,
        const Frame& frame1, const Frame& frame2);

    RBSupportHint m_hint1;
    RBSupportHint m_hint2;
    Direction m_normal;
};

} // namespace kvr
