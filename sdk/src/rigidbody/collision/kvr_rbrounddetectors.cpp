// The pair detectors of the round shapes: sphere-sphere, capsule-sphere and capsule-capsule.

#include "kvr_direction.h"
#include "kvr_linesegment.h"
#include "kvr_mathutil.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "rigidbody/collision/kvr_approachmargin.h"
#include "rigidbody/collision/kvr_segmentpair.h"
#include "rigidbody/kvr_rbcapsuledetector.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbcapsulespheredetector.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rbspherespheredetector.h"

namespace kvr {

namespace {

float sphereRadius(const RBElement* element)
{
    return static_cast<const RBSphereGeometry*>(element->getGeometry())->getRadius();
}

const RBCapsuleGeometry* capsuleOf(const RBElement* element)
{
    return static_cast<const RBCapsuleGeometry*>(element->getGeometry());
}

} // namespace

// --- Sphere against sphere --------------------------------------------------------------------

RBSphereSphereDetector::RBSphereSphereDetector() { KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className()); }

RBSphereSphereDetector::~RBSphereSphereDetector() = default;

void RBSphereSphereDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kDetectorSphereSphere);
    RBSingleContactCollisionDetector::onInteract(dt);
    const Sides sides = getSides();
    if (!sides.canTouch())
        return;

    const Point centre1 = sides.element1->getGlobalGeometryOrigin(*sides.body1);
    const Point centre2 = sides.element2->getGlobalGeometryOrigin(*sides.body2);
    const Direction normal(centre1.getVectorTo(centre2), false);
    // Concentric spheres have no line of centres to push along.
    if (normal.isZero())
        return;
    const float distance = normal.getOriginalLength();
    const float radius1 = sphereRadius(sides.element1);
    const float radiusSum = radius1 + sphereRadius(sides.element2);
    const float epsilon = getCollisionEpsilon();

    // Within the epsilon the contact is made anyway; beyond it, also when the spheres will
    // close the gap within the step.
    const float margin
        = approachMargin(distance, epsilon, sides.body1->getVelocity() - sides.body2->getVelocity(), normal, dt);
    if (!(distance < radiusSum + epsilon + margin))
        return;
    const float separation = distance - radiusSum;
    const Point midway = centre1 + normal * (radius1 + 0.5f * separation);
    insertContactConstraint(midway, normal, separation - 0.5f * epsilon, 0, 0);
}

// --- Capsule against sphere -------------------------------------------------------------------

RBCapsuleSphereDetector::RBCapsuleSphereDetector()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className());
}

RBCapsuleSphereDetector::~RBCapsuleSphereDetector() = default;

void RBCapsuleSphereDetector::onInsert()
{
    if (!getElement1()->hasCapability(ClassId::kRBSphereElement))
        swapElements();
    RBSingleContactCollisionDetector::onInsert();
}

void RBCapsuleSphereDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kDetectorCapsuleSphere);
    RBSingleContactCollisionDetector::onInteract(dt);
    const Sides sides = getSides();
    if (!sides.canTouch())
        return;

    const Point centre = sides.element1->getGlobalGeometryOrigin(*sides.body1);
    const Frame capsuleFrame = sides.element2->getGlobalGeometryFrame(*sides.body2);
    const RBCapsuleGeometry* capsule = capsuleOf(sides.element2);

    // The nearest point of the capsule's axis decides both the normal and the separation, so a
    // centre inside the capsule is pushed out through the nearer side, like one outside.
    const Vector extent = capsule->getExtent();
    const LineSegment axis(Point() - extent, extent * 2.0f);
    const Point localCentre = capsuleFrame.transformToLocal(centre);
    float parameter = 0.0f;
    axis.getSquaredDistanceTo(localCentre, &parameter);
    const Vector toAxis = capsuleFrame.transformToParent(localCentre.getVectorTo(axis.getPointAt(parameter)));
    const Direction normal(toAxis, false);
    // A centre on the axis has no side to leave by.
    if (normal.isZero())
        return;

    const float radius = sphereRadius(sides.element1);
    const float epsilon = getCollisionEpsilon();
    // From the sphere's centre to the capsule's surface; negative inside.
    const float surfaceDistance = normal.getOriginalLength() - capsule->getRadius();
    const float margin
        = approachMargin(surfaceDistance, epsilon, sides.body1->getVelocity() - sides.body2->getVelocity(), normal, dt);
    if (!(surfaceDistance < radius + epsilon + margin))
        return;
    const float separation = surfaceDistance - radius;
    const Point midway = centre + normal * (radius + 0.5f * separation);
    insertContactConstraint(midway, normal, separation - 0.5f * epsilon, 0, 0);
}

// --- Capsule against capsule ------------------------------------------------------------------

namespace {

/// Below this (in squared length units squared) the axes count as parallel and each end of
/// either axis is tested against the other. Not scaled by the axes' lengths, so two very short
/// capsules always take that way.
constexpr float kParallelDeterminant = 0.001f;
/// Axes nearer than this have no usable line between them.
constexpr float kMeetingAxes = 0.001f;
/// Below these distances the approach speed is not counted: the direction is unreliable.
constexpr float kApproachFloor = 0.01f;
constexpr float kFirstStartApproachFloor = 0.001f;

/// t / length clamped to [0, 1]; 0 for a degenerate length unless t is positive.
float clampedRatio(float t, float length)
{
    if (t <= 0.0f)
        return 0.0f;
    if (t >= length)
        return 1.0f;
    return t / length;
}

} // namespace

/// Both axes in world coordinates, and the terms of their closest-point equations.
struct RBCapsuleDetector::Axes {
    Point start1;
    Vector along1; // start1 + s along1, s in [0, 1]
    Vector along2; // start2 + t along2
    Vector between; // start1 - start2
    float a, b, c, d, e;
    float radius1, radiusSum;
    Vector relativeVelocity; // body 2's less body 1's
};

RBCapsuleDetector::RBCapsuleDetector() { KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className()); }

RBCapsuleDetector::~RBCapsuleDetector() = default;

void RBCapsuleDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kDetectorCapsuleCapsule);
    RBMultipleContactCollisionDetector::onInteract(dt);
    const Sides sides = getSides();
    if (!sides.canTouch())
        return;

    const RBCapsuleGeometry* capsule1 = capsuleOf(sides.element1);
    const RBCapsuleGeometry* capsule2 = capsuleOf(sides.element2);
    const Frame frame1 = sides.element1->getGlobalGeometryFrame(*sides.body1);
    const Frame frame2 = sides.element2->getGlobalGeometryFrame(*sides.body2);
    const Vector half1 = frame1.transformToParent(capsule1->getExtent());
    const Vector half2 = frame2.transformToParent(capsule2->getExtent());

    Axes axes;
    axes.start1 = frame1.getOrigin() + half1;
    const Point start2 = frame2.getOrigin() + half2;
    axes.along1 = half1 * -2.0f;
    axes.along2 = half2 * -2.0f;
    axes.between = start2.getVectorTo(axes.start1);
    axes.a = axes.along1.dot(axes.along1);
    axes.b = axes.along1.dot(axes.along2);
    axes.c = axes.along2.dot(axes.along2);
    axes.d = axes.along1.dot(axes.between);
    axes.e = axes.along2.dot(axes.between);
    axes.radius1 = capsule1->getRadius();
    axes.radiusSum = axes.radius1 + capsule2->getRadius();
    axes.relativeVelocity = sides.body2->getVelocity() - sides.body1->getVelocity();
    const float a = axes.a, b = axes.b, c = axes.c, d = axes.d, e = axes.e;
    const float determinant = a * c - b * b;

    if (determinant < kParallelDeterminant) {
        // Each end against the other axis, so that a capsule lying along another rests on both ends.
        testCandidate(axes, 0.0f, clampedRatio(e, c), kFirstStart, dt);
        testCandidate(axes, 1.0f, clampedRatio(e + b, c), kFirstEnd, dt);
        testCandidate(axes, clampedRatio(-d, a), 0.0f, kSecondStart, dt);
        testCandidate(axes, clampedRatio(b - d, a), 1.0f, kSecondEnd, dt);
        return;
    }

    // The nearest points of the two segments. Here a and c are above 0, since the determinant is.
    const SegmentPair terms {a, b, c, d, e};
    SegmentParameter s, t;
    solveLines(terms, s, t);
    clampFirst(terms, s, t);
    clampSecond(terms, s, t);
    testCandidate(axes, s.n / s.d, t.n / t.d, kCrossing, dt);
}

void RBCapsuleDetector::testCandidate(const Axes& axes, float s, float t, int hashCode, float dt)
{
    // From the point of axis 2 to the point of axis 1.
    const Vector gap = axes.between + axes.along1 * s - axes.along2 * t;
    const Direction fromSecond(gap, false);
    if (fromSecond.isZero())
        return;
    const float distance = fromSecond.getOriginalLength();
    const float epsilon = getCollisionEpsilon();
    const float floor = hashCode == kFirstStart ? kFirstStartApproachFloor : kApproachFloor;
    const float margin = approachMargin(distance, kvr::max(epsilon, floor), axes.relativeVelocity, fromSecond, dt);
    if (!(distance < axes.radiusSum + epsilon + margin && distance > kMeetingAxes))
        return;
    const float separation = distance - axes.radiusSum;
    const Point onAxis1 = axes.start1 + axes.along1 * s;
    const Point midway = onAxis1 - fromSecond * (axes.radius1 + 0.5f * separation);
    insertContactConstraint(midway, -fromSecond, separation - 0.5f * epsilon, hashCode, 0, 0);
}

} // namespace kvr
