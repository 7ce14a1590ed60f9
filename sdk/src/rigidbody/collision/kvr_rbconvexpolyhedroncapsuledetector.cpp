#include "rigidbody/kvr_rbconvexpolyhedroncapsuledetector.h"

#include "kvr_frame.h"
#include "kvr_mathutil.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "rigidbody/collision/kvr_approachmargin.h"
#include "rigidbody/collision/kvr_segmentpair.h"
#include "rigidbody/kvr_gjk.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"

namespace kvr {

namespace {

using Polyhedron = RBConvexPolyhedronGeometry;

/// Below this the closest-point system of an edge and the axis counts as parallel (absolute,
/// in length units to the fourth).
constexpr float kParallelDeterminant = 0.001f;

/// n / d, or 0 where a degenerate segment leaves d at 0.
float ratio(float n, float d) { return d > 0.0f ? n / d : 0.0f; }

/// The parameters of the closest points of the segments a + s u and b + t v, s and t in [0, 1].
/// Nearly parallel ones are taken from s = 0.
void closestParameters(const Point& a, const Vector& u, const Point& b, const Vector& v, float& s, float& t)
{
    const Vector w = b.getVectorTo(a);
    const SegmentPair terms {u.dot(u), u.dot(v), v.dot(v), u.dot(w), v.dot(w)};
    SegmentParameter first, second;
    if (terms.getDeterminant() < kParallelDeterminant) {
        first = {0.0f, 1.0f};
        second = {terms.vw, terms.vv};
    } else {
        solveLines(terms, first, second);
        clampFirst(terms, first, second);
    }
    clampSecond(terms, first, second);
    s = ratio(first.n, first.d);
    t = ratio(second.n, second.d);
}

} // namespace

/// The step's view of the pair, in the world unless said otherwise.
struct RBConvexPolyhedronCapsuleDetector::Pair {
    Polyhedron* polyhedron;
    Frame frame; // the polyhedron's
    Point plusEnd; // the axis end at +extent
    Point minusEnd;
    float radius;
    float epsilon;
};

RBConvexPolyhedronCapsuleDetector::RBConvexPolyhedronCapsuleDetector()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className());
}

RBConvexPolyhedronCapsuleDetector::~RBConvexPolyhedronCapsuleDetector() = default;

void RBConvexPolyhedronCapsuleDetector::onInsert()
{
    if (getElement1()->hasCapability(ClassId::kRBCapsuleElement))
        swapElements();
    RBMultipleContactCollisionDetector::onInsert();
    m_hint.reset(static_cast<const Polyhedron*>(getRBElement1()->getGeometry()));
}

void RBConvexPolyhedronCapsuleDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kDetectorConvexCapsule);
    RBMultipleContactCollisionDetector::onInteract(dt);
    if (!hasDynamicBody() || !hasShapes())
        return;
    Polyhedron* polyhedron = static_cast<Polyhedron*>(getRBElement1()->getGeometry());
    const RBCapsuleGeometry* capsule = static_cast<const RBCapsuleGeometry*>(getRBElement2()->getGeometry());
    m_hint.follow(polyhedron);
    // An element without a geometry, or a polyhedron without faces, has no surface to touch.
    if (!polyhedron || !capsule || polyhedron->getVertexCount() == 0 || polyhedron->getFaceCount() == 0)
        return;

    Pair pair;
    pair.polyhedron = polyhedron;
    pair.frame = getRBElement1()->getGlobalGeometryFrame();
    const Frame capsuleFrame = getRBElement2()->getGlobalGeometryFrame();
    const Vector half = capsuleFrame.transformToParent(capsule->getExtent());
    pair.plusEnd = capsuleFrame.getOrigin() + half;
    pair.minusEnd = capsuleFrame.getOrigin() - half;
    pair.radius = capsule->getRadius();
    pair.epsilon = getCollisionEpsilon();

    const GJKCoreSegment core {capsule->getExtent()};
    const GJK<Polyhedron, GJKCoreSegment> query(
        pair.frame, capsuleFrame, polyhedron, &core, m_hint.get(), Point(), 2 * polyhedron->getVertexCount(), true);
    m_hint.set(query.getSupportA());
    if (query.intersects()) {
        findPenetrationContacts(pair);
        return;
    }
    // From the polyhedron towards the axis; its original length is their distance.
    const Direction normal(query.getClosestVector(), false);
    if (normal.isZero())
        return;
    // Within the epsilon contacts are made anyway; beyond it, also when the shapes close the gap
    // within the step.
    const float margin = approachMargin(normal.getOriginalLength(), pair.epsilon,
        getRigidBody1()->getVelocity() - getRigidBody2()->getVelocity(), normal, dt);
    const float reach = pair.radius + pair.epsilon + margin;
    if (normal.getOriginalLength() > reach)
        return;
    findSeparatedContacts(pair, reach);
}

void RBConvexPolyhedronCapsuleDetector::findSeparatedContacts(const Pair& pair, float reach)
{
    // Each end of the axis against the polyhedron's nearest point.
    int made = 0;
    for (const Point& end : {pair.minusEnd, pair.plusEnd}) {
        bool inside = false;
        Direction outward;
        const Point local = pair.frame.transformToLocal(end);
        const Point nearest
            = pair.polyhedron->getClosestPoint(local, &inside, &outward, nullptr, nullptr, nullptr, this);
        const float distance = local.getDistanceTo(nearest);
        // An end that touches the surface within rounding has no line to the nearest point that
        // points outwards: it takes the face's normal.
        const Direction normal = inside ? pair.frame.transformToParent(outward)
                                        : Direction(pair.frame.transformToParent(nearest.getVectorTo(local)), false);
        if (!normal.isZero() && addContact(pair, end, normal, inside ? -distance : distance, reach))
            ++made;
    }
    if (made >= 2)
        return;

    // An axis that lies across edges touches them between its ends.
    const Vector axis = pair.plusEnd.getVectorTo(pair.minusEnd);
    for (unsigned int i = 0; i < pair.polyhedron->getEdgeCount(); ++i) {
        const Polyhedron::Edge* edge = pair.polyhedron->getEdge(i);
        if (!edge->vertex1 || !edge->vertex2)
            continue;
        const Point start = pair.frame.transformToParent(edge->vertex1->point);
        const Vector along = start.getVectorTo(pair.frame.transformToParent(edge->vertex2->point));
        float s = 0.0f;
        float t = 0.0f;
        closestParameters(pair.plusEnd, axis, start, along, s, t);
        const Point onAxis = pair.plusEnd + axis * s;
        const Direction normal(start.getVectorTo(onAxis) - along * t, false);
        if (!normal.isZero())
            addContact(pair, onAxis, normal, normal.getOriginalLength(), reach);
    }
}

bool RBConvexPolyhedronCapsuleDetector::addContact(
    const Pair& pair, const Point& onAxis, const Direction& normal, float distance, float reach)
{
    if (!(distance < reach))
        return false;
    // Halfway between the polyhedron and the capsule's surface.
    const float separation = distance - pair.radius;
    const Point point = onAxis - normal * (0.5f * separation + pair.radius);
    insertContactConstraint(point, normal, separation - 0.5f * pair.epsilon, 0, 0, 0);
    return true;
}

void RBConvexPolyhedronCapsuleDetector::findPenetrationContacts(const Pair& pair)
{
    // The axis clipped to the polyhedron face by face, in the polyhedron's frame; each end
    // remembers the face it lies farthest out of, measured before that face cut it.
    Point lower = pair.frame.transformToLocal(pair.minusEnd);
    Point upper = pair.frame.transformToLocal(pair.plusEnd);
    float bestLower = -kFloatMax;
    float bestUpper = -kFloatMax;
    const Plane* faceLower = nullptr;
    const Plane* faceUpper = nullptr;
    bool clippedLower = false;
    bool clippedUpper = false;
    for (unsigned int i = 0; i < pair.polyhedron->getFaceCount(); ++i) {
        const Plane& plane = pair.polyhedron->getFace(i)->plane;
        if (!plane.isValid())
            continue;
        const float pLower = plane.getNormalProjection(lower);
        const float pUpper = plane.getNormalProjection(upper);
        if (pLower * pUpper < 0.0f) {
            const Point cut = lower + lower.getVectorTo(upper) * (pLower / (pLower - pUpper));
            if (pLower <= 0.0f) {
                upper = cut;
                clippedUpper = true;
            } else {
                lower = cut;
                clippedLower = true;
            }
        }
        if (pLower > bestLower) {
            bestLower = pLower;
            faceLower = &plane;
        }
        if (pUpper > bestUpper) {
            bestUpper = pUpper;
            faceUpper = &plane;
        }
    }
    if (!faceLower || !faceUpper)
        return;

    // One normal for both ends. A cut end lies on the surface; an end inside counts its depth.
    const float r = pair.radius;
    const Plane* face;
    float errorLower;
    float errorUpper;
    if (!clippedLower && !clippedUpper) {
        face = bestLower > bestUpper ? faceLower : faceUpper;
        errorLower = bestLower - r;
        errorUpper = bestUpper - r;
    } else if (!clippedUpper) {
        face = faceLower;
        errorLower = -r;
        errorUpper = bestUpper - r;
    } else if (!clippedLower) {
        face = faceUpper;
        errorLower = bestLower - r;
        errorUpper = -r;
    } else if (bestLower > bestUpper) {
        face = faceLower;
        errorLower = -r;
        errorUpper = faceLower->getNormalProjection(upper) - r;
    } else {
        face = faceUpper;
        errorLower = faceUpper->getNormalProjection(lower) - r;
        errorUpper = -r;
    }
    const Direction normal = pair.frame.transformToParent(face->getNormal());
    insertContactConstraint(pair.frame.transformToParent(lower), normal, errorLower, 0, 0, 0);
    insertContactConstraint(pair.frame.transformToParent(upper), normal, errorUpper, 0, 0, 0);
}

} // namespace kvr
