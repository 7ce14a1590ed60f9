#include "character/collision/kvr_characterdetectorsupport.h"
#include "character/kvr_characterelement.h"
#include "character/kvr_characterrbdetectors.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_profiler.h"
#include "rigidbody/kvr_gjk.h"

namespace kvr {

namespace {

/// The distance query may take this many passes for each vertex of the polyhedron.
constexpr unsigned int kPassesPerVertex = 2;
/// A contact point closer than this to the capsule's axis gives no direction to push along.
constexpr float kAxisContact = 0.001f;
/// Below this a bone segment and an edge count as parallel (an absolute bound on a c - b^2).
constexpr float kParallel = 0.001f;

/// Whether `point` lies behind the planes of both faces of `edge`: then it sits within the
/// polyhedron's wedge at that edge, and the edge's nearest point lies outside it, not below it.
bool isBehindEdge(const RBConvexPolyhedronGeometry::Edge& edge, const Point& point)
{
    const auto behind = [&](const RBConvexPolyhedronGeometry::Face* face) {
        return !face || !face->plane.isValid() || face->plane.getNormalProjection(point) < 0.0f;
    };
    return behind(edge.face1) && behind(edge.face2);
}

} // namespace

CharacterRBConvexPolyhedronDetector::CharacterRBConvexPolyhedronDetector() = default;
CharacterRBConvexPolyhedronDetector::~CharacterRBConvexPolyhedronDetector() = default;

void CharacterRBConvexPolyhedronDetector::onInsert()
{
    CharacterRBCollisionDetector::onInsert();
    const RBConvexPolyhedronGeometry* polyhedron = getRBGeometryAs<RBConvexPolyhedronGeometry>();
    m_supportHint = polyhedron && polyhedron->getVertexCount() > 0
        ? RBConvexPolyhedronGeometry::Support(polyhedron->getVertex(0))
        : RBConvexPolyhedronGeometry::Support();
}

void CharacterRBConvexPolyhedronDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kCharacterConvexCollision);
    CharacterRBCollisionDetector::onInteract(dt);
    RBConvexPolyhedronGeometry* polyhedron = getRBGeometryAs<RBConvexPolyhedronGeometry>();
    if (!isReady() || !polyhedron || polyhedron->getVertexCount() == 0)
        return;

    const Frame frame = getRBElement()->getGlobalGeometryFrame();
    const Frame world;
    const float epsilon = getCollisionEpsilon();
    const Vector polyhedronVelocity = getRigidBody()->getVelocity();
    const unsigned int iterationLimit = kPassesPerVertex * polyhedron->getVertexCount();
    // Every contact is keyed by its capsule and the feature that makes it, the end or the
    // polyhedron's edge, so that its row is renewed from step to step and keeps its load.
    const unsigned int features = 2 + polyhedron->getEdgeCount();
    const Array<CharacterGeometry*>& geometries = getCharacterElement()->getGeometries();
    for (unsigned int i = 0; i < geometries.getSize(); ++i) {
        CharacterGeometry* geometry = geometries[i];
        const CharacterRigidBody* body = geometry->getRigidBody();
        if (!body)
            continue;
        const auto hashOf = [&](unsigned int feature) { return static_cast<int>(1 + i * features + feature); };
        const float radius = geometry->getRadius();
        const Point p1 = geometry->getPoint1();
        const Point p2 = geometry->getPoint2();
        const Vector closing = polyhedronVelocity - body->getVelocity();

        // The distance between the polyhedron and the whole capsule filters. Shapes that overlap
        // are within reach; their contacts come from the ends and edges below, which measure from
        // the axis and push out also where the capsule has sunk in.
        const GJK<RBConvexPolyhedronGeometry, CharacterGeometry> query(
            frame, world, polyhedron, geometry, m_supportHint, p1, iterationLimit, true);
        m_supportHint = query.getSupportA();
        const bool overlapping = query.intersects();
        const Vector gap = query.getClosestVector();
        const float gapSquared = gap.getLengthSquared();
        float margin = 0.0f;
        if (!overlapping && gapSquared > epsilon * epsilon)
            margin = approach(closing, gap.scale(1.0f / kvr::sqrt(gapSquared)), dt);
        const float reach = radius + epsilon + margin;
        if (!overlapping && kvr::sqrt(gapSquared) > reach)
            continue;

        // The two ends, from the polyhedron's nearest point; an end inside leaves through the
        // face whose plane lies nearest.
        unsigned int endContacts = 0;
        for (unsigned int k = 0; k < 2; ++k) {
            const Point& end = k == 0 ? p1 : p2;
            bool inside = false;
            Direction outward;
            const Point surface = frame.transformToParent(polyhedron->getClosestPoint(
                frame.transformToLocal(end), &inside, &outward, nullptr, nullptr, nullptr, this));
            const Direction toEnd(surface.getVectorTo(end), false);
            const float distance = inside ? -toEnd.getOriginalLength() : toEnd.getOriginalLength();
            if (!(distance < reach) || (!inside && !(distance > kAxisContact)) || (inside && outward.isZero()))
                continue;
            const Direction normal = inside ? frame.transformToParent(outward) : toEnd;
            const float separation = distance - radius;
            const Point midway = end - normal.scale(0.5f * separation + radius);
            insertContactConstraint(midway, normal, separation - 0.5f * epsilon, hashOf(k), 0, geometry);
            ++endContacts;
        }
        if (endContacts >= 2)
            continue;

        // The edges, by the closest points of the bone segment and each edge, each parameter
        // held as a fraction (sN / sD on the segment, tN / tD on the edge).
        const Vector u = p1.getVectorTo(p2);
        for (unsigned int e = 0; e < polyhedron->getEdgeCount(); ++e) {
            const RBConvexPolyhedronGeometry::Edge* edge = polyhedron->getEdge(e);
            const Point q0 = edge->vertex1->getPoint(frame);
            const Point q1 = edge->vertex2->getPoint(frame);
            const Vector w = q0.getVectorTo(q1);
            const Vector z = q0.getVectorTo(p1);
            const float a = u.dot(u);
            const float b = u.dot(w);
            const float c = w.dot(w);
            const float d = u.dot(z);
            const float k = w.dot(z);
            const float denominator = a * c - b * b;
            float sN = 0.0f;
            float sD = denominator;
            float tN = 0.0f;
            float tD = denominator;
            if (denominator < kParallel) {
                sN = 0.0f;
                sD = 1.0f;
                tN = k;
                tD = c;
            } else {
                sN = b * k - c * d;
                tN = a * k - b * d;
                if (sN < 0.0f) {
                    sN = 0.0f;
                    tN = k;
                    tD = c;
                } else if (sN > sD) {
                    sN = sD;
                    tN = k + b;
                    tD = c;
                }
            }
            if (tN < 0.0f) {
                tN = 0.0f;
                if (-d < 0.0f) {
                    sN = 0.0f;
                } else if (-d > a) {
                    sN = sD;
                } else {
                    sN = -d;
                    sD = a;
                }
            } else if (tN > tD) {
                tN = tD;
                if (-d + b < 0.0f) {
                    sN = 0.0f;
                } else if (-d + b > a) {
                    sN = sD;
                } else {
                    sN = -d + b;
                    sD = a;
                }
            }
            // A segment or an edge of no length leaves a fraction 0 / 0: its one point stands.
            const float s = sD != 0.0f ? sN / sD : 0.0f;
            const float t = tD != 0.0f ? tN / tD : 0.0f;
            const Point onSegment = p1 + u.scale(s);
            const Direction normal(z + u.scale(s) - w.scale(t), false);
            const float distance = normal.getOriginalLength();
            if (!(distance < reach && distance > kAxisContact))
                continue;
            // Where the capsule has sunk in, an axis point within the polyhedron's wedge at the
            // edge would be pulled further in.
            if (overlapping && isBehindEdge(*edge, frame.transformToLocal(onSegment)))
                continue;
            const float separation = distance - radius;
            const Point midway = onSegment - normal.scale(0.5f * separation + radius);
            insertContactConstraint(midway, normal, separation - 0.5f * epsilon, hashOf(2 + e), 0, geometry);
        }
    }
}

} // namespace kvr
