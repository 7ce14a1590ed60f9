#include "rigidbody/kvr_rbconvexpolyhedronspheredetector.h"

#include "kvr_flushableobjectagent.h"
#include "kvr_frame.h"
#include "kvr_mathutil.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "rigidbody/collision/kvr_approachmargin.h"
#include "rigidbody/kvr_gjk.h"
#include "rigidbody/kvr_rbspheregeometry.h"

namespace kvr {

namespace {

using Polyhedron = RBConvexPolyhedronGeometry;

/// The face that the closest feature of a distance query lies in, when that feature is a face:
/// three vertices of one face, or two that share a face without an edge between them (a
/// diagonal of the face). Null for an edge or a vertex.
const Polyhedron::Face* closestFace(const Set<Polyhedron::Support>& features)
{
    if (features.getSize() == 2) {
        const Polyhedron::Vertex* a = features[0].vertex;
        const Polyhedron::Vertex* b = features[1].vertex;
        return Polyhedron::findEdge(a, b) ? nullptr : Polyhedron::findFace(a, b);
    }
    if (features.getSize() == 3)
        return Polyhedron::findFace(features[0].vertex, features[1].vertex, features[2].vertex);
    return nullptr;
}

} // namespace

RBConvexPolyhedronSphereDetector::RBConvexPolyhedronSphereDetector()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className());
}

RBConvexPolyhedronSphereDetector::~RBConvexPolyhedronSphereDetector() = default;

void RBConvexPolyhedronSphereDetector::onInsert()
{
    if (getElement1()->hasCapability(ClassId::kRBSphereElement))
        swapElements();
    RBSingleContactCollisionDetector::onInsert();
    m_hint.reset(static_cast<const Polyhedron*>(getRBElement1()->getGeometry()));
}

void RBConvexPolyhedronSphereDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kDetectorConvexSphere);
    RBSingleContactCollisionDetector::onInteract(dt);
    if (!hasDynamicBody() || !hasShapes())
        return;
    const Polyhedron* polyhedron = static_cast<const Polyhedron*>(getRBElement1()->getGeometry());
    const RBSphereGeometry* sphere = static_cast<const RBSphereGeometry*>(getRBElement2()->getGeometry());
    m_hint.follow(polyhedron);
    // An element without a geometry, or a polyhedron without faces, has no surface to touch.
    if (!polyhedron || !sphere || polyhedron->getVertexCount() == 0 || polyhedron->getFaceCount() == 0)
        return;

    // The centre against the polyhedron, in the polyhedron's frame.
    const Frame polyhedronFrame = getRBElement1()->getGlobalGeometryFrame();
    const Point centre = getRBElement2()->getGlobalGeometryOrigin();
    const Point localCentre = polyhedronFrame.transformToLocal(centre);
    const GJKPoint target {localCentre};
    const Frame identity;
    // Both shapes in one frame: the one in the other is that frame too.
    const GJK<Polyhedron, GJKPoint> query(identity, identity, identity, polyhedron, &target, m_hint.get(), localCentre,
        polyhedron->getVertexCount(), true);
    m_hint.set(query.getSupportA());
    const float radius = sphere->getRadius();
    const float epsilon = getCollisionEpsilon();

    if (query.intersects()) {
        // Out through the face whose plane lies nearest; the earlier face wins a tie.
        const Polyhedron::Face* nearest = nullptr;
        float largest = -kFloatMax;
        for (unsigned int i = 0; i < polyhedron->getFaceCount(); ++i) {
            const Polyhedron::Face* face = polyhedron->getFace(i);
            if (!face->plane.isValid())
                continue;
            const float distance = face->plane.getNormalProjection(localCentre);
            if (distance > largest) {
                largest = distance;
                nearest = face;
            }
        }
        if (nearest)
            insertContactConstraint(
                centre, polyhedronFrame.transformToParent(nearest->plane.getNormal()), largest - radius, 0, 0);
        return;
    }

    // From the polyhedron's nearest point to the centre, in the world.
    const Vector toCentre = polyhedronFrame.transformToParent(query.getClosestVector());
    const Direction direction(toCentre, false);
    if (direction.isZero())
        return;
    const float distance = direction.getOriginalLength();
    // Within the epsilon the contact is made anyway; beyond it, also when the shapes close the
    // gap within the step.
    const float margin = approachMargin(
        distance, epsilon, getRigidBody1()->getVelocity() - getRigidBody2()->getVelocity(), direction, dt);
    if (distance > radius + epsilon + margin)
        return;

    static ScratchContainer<Set<Polyhedron::Support>> s_features;
    Set<Polyhedron::Support>& features = s_features.get();
    features.clear();
    query.getSupportSet(features);
    const Polyhedron::Face* face = closestFace(features);
    features.clear();

    Direction normal = direction;
    Point point = centre - toCentre;
    if (face) {
        // Over a face its normal is exact, where the closest vector carries the query's rounding.
        const Plane plane = polyhedronFrame.transformToParent(face->plane);
        normal = plane.getNormal();
        point = centre - normal * plane.getNormalProjection(centre);
    }
    insertContactConstraint(point, normal, distance - (radius + 0.5f * epsilon), 0, 0);
}

} // namespace kvr
