// A box against the round shapes: box-sphere and box-capsule. Both measure from the box's
// nearest point to a point of the other shape's core (the sphere's centre, a point of the
// capsule's axis), which the box answers inside and out.

#include "kvr_direction.h"
#include "kvr_linesegment.h"
#include "kvr_mathutil.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "rigidbody/collision/kvr_approachmargin.h"
#include "rigidbody/kvr_rbboxcapsuledetector.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbboxspheredetector.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbcontactmanager.h"
#include "rigidbody/kvr_rbspheregeometry.h"

#include <cmath>
#include <utility>

namespace kvr {

namespace {

/// Where a core point lies against a box, in the box's coordinates.
struct BoxDistance {
    Point onBox; // the box's nearest surface point
    Direction normal; // from the box outwards, towards the core point (unit; zero when unknown)
    float distance; // along the normal; negative when the core point lies inside
};

/// The core point `point` against the box `box`. An inside point, or one on the surface, is
/// measured to its nearest face, whose outward normal pushes it out the shortest way.
BoxDistance measure(RBBoxGeometry* box, const Point& point)
{
    BoxDistance result;
    bool inside = false;
    result.onBox = box->getClosestPoint(point, &inside, &result.normal, nullptr, nullptr, nullptr, nullptr);
    const float distance = point.getDistanceTo(result.onBox);
    result.distance = inside ? -distance : distance;
    return result;
}

RBBoxGeometry* boxOf(const RBElement* element) { return static_cast<RBBoxGeometry*>(element->getGeometry()); }

/// The part of the axis centre + t half, t in [-1, 1], that lies inside the box of half sizes
/// `corner` centred on the origin, as [*enter, *leave]; false when none does.
bool clipAxisToBox(const Point& corner, const Point& centre, const Vector& half, float* enter, float* leave)
{
    float lower = -1.0f;
    float upper = 1.0f;
    for (int i = 0; i < 3; ++i) {
        const float c = centre.get(i), h = half.get(i), e = corner.get(i);
        if (h == 0.0f) {
            if (std::fabs(c) > e)
                return false;
            continue;
        }
        float t0 = (-e - c) / h;
        float t1 = (e - c) / h;
        if (t0 > t1)
            std::swap(t0, t1);
        lower = kvr::max(lower, t0);
        upper = kvr::min(upper, t1);
        if (!(lower <= upper))
            return false;
    }
    *enter = lower;
    *leave = upper;
    return true;
}

/// The point of the capsule's axis centre + t half, t in [-1, 1], that decides the contact,
/// measured against the box (box coordinates).
BoxDistance measureAxis(RBBoxGeometry* box, const Point& centre, const Vector& half)
{
    float enter = 0.0f;
    float leave = 0.0f;
    if (clipAxisToBox(box->getCorner(), centre, half, &enter, &leave)) {
        // Part of the axis lies inside: push out the deepest of the inside part's two ends
        // and its middle. An end of the axis standing in the box is one of the ends; an axis
        // passing through is deepest near its middle.
        BoxDistance deepest = measure(box, centre + half * enter);
        for (const float t : {leave, 0.5f * (enter + leave)}) {
            const BoxDistance candidate = measure(box, centre + half * t);
            if (candidate.distance < deepest.distance)
                deepest = candidate;
        }
        return deepest;
    }
    // Outside: the point of the whole line nearest the box, clamped to the axis, is the axis
    // point nearest the box, since the distance to a convex box only grows beyond it.
    float t = 0.0f;
    AABB(Vector(box->getCorner())).getSquaredDistanceTo(LineSegment(centre, half), &t, nullptr, nullptr, nullptr);
    return measure(box, centre + half * kvr::clamp(t, -1.0f, 1.0f));
}

} // namespace

// --- Box against sphere -----------------------------------------------------------------------

RBBoxSphereDetector::RBBoxSphereDetector() { KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className()); }

RBBoxSphereDetector::~RBBoxSphereDetector() = default;

void RBBoxSphereDetector::onInsert()
{
    if (getElement1()->getElementId() == ElementId::kSphere)
        swapElements();
    RBSingleContactCollisionDetector::onInsert();
}

void RBBoxSphereDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kDetectorBoxSphere);
    RBSingleContactCollisionDetector::onInteract(dt);
    // An element made without a geometry has no shape to touch.
    const Sides sides = getSides();
    if (!sides.canTouch())
        return;
    RBBoxGeometry* box = boxOf(sides.element1);
    const RBSphereGeometry* sphere = static_cast<const RBSphereGeometry*>(sides.element2->getGeometry());

    const Frame boxFrame = sides.element1->getGlobalGeometryFrame(*sides.body1);
    const Point centre = boxFrame.transformToLocal(sides.element2->getGlobalGeometryOrigin(*sides.body2));
    const BoxDistance gap = measure(box, centre);
    if (gap.normal.isZero())
        return;

    const Direction normal = boxFrame.transformToParent(gap.normal);
    const float radius = sphere->getRadius();
    const float epsilon = getCollisionEpsilon();
    const float margin
        = approachMargin(gap.distance, epsilon, sides.body1->getVelocity() - sides.body2->getVelocity(), normal, dt);
    if (!(gap.distance < radius + epsilon + margin))
        return;
    // The true gap, also for a contact made for a fast approach: the solver lets the sphere
    // close it within the step, and bounces it only when it meets the box.
    const float error = gap.distance - (0.5f * epsilon + radius);
    insertContactConstraint(boxFrame.transformToParent(gap.onBox), normal, error, 0, 0);
}

// --- Box against capsule ----------------------------------------------------------------------

RBBoxCapsuleDetector::RBBoxCapsuleDetector() { KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className()); }

RBBoxCapsuleDetector::~RBBoxCapsuleDetector() = default;

void RBBoxCapsuleDetector::onInsert()
{
    RBCachingDetector::onInsert();
    if (getElement1()->getElementId() == ElementId::kCapsule)
        swapElements();
    getContactManager().setMaximumContactCount(kMaximumContacts);
}

void RBBoxCapsuleDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kDetectorBoxCapsule);
    RBCachingDetector::onInteract(dt);
    const Sides sides = getSides();
    // Kept rows still go to the module, however the step ends.
    if (!sides.canTouch()) {
        finish();
        return;
    }
    RBBoxGeometry* box = boxOf(sides.element1);
    const RBCapsuleGeometry* capsule = static_cast<const RBCapsuleGeometry*>(sides.element2->getGeometry());
    const Frame boxFrame = sides.element1->getGlobalGeometryFrame(*sides.body1);
    const Frame capsuleFrame = sides.element2->getGlobalGeometryFrame(*sides.body2);

    // The capsule's axis in the box's coordinates: centre + t half, t from -1 to 1.
    const Point centre = boxFrame.transformToLocal(capsuleFrame.getOrigin());
    const Vector half = boxFrame.transformToLocal(capsuleFrame.transformToParent(capsule->getExtent()));

    const BoxDistance gap = measureAxis(box, centre, half);

    if (!gap.normal.isZero()) {
        const float radius = capsule->getRadius();
        const float epsilon = getCollisionEpsilon();
        const Vector closing = sides.body1->getVelocity() - sides.body2->getVelocity();
        const auto inReach = [&](const BoxDistance& d) {
            const float margin = approachMargin(d.distance, epsilon, closing, boxFrame.transformToParent(d.normal), dt);
            return !d.normal.isZero() && d.distance < radius + epsilon + margin;
        };
        const auto report = [&](const BoxDistance& d) {
            // The contact manager takes the separation from the two points: it sees exactly
            // this one, the true gap less half the epsilon, also when the approach made it.
            const Direction normal = boxFrame.transformToParent(d.normal);
            const float separation = d.distance - (0.5f * epsilon + radius);
            const Point onBox = boxFrame.transformToParent(d.onBox);
            reportClosestPoint(onBox, onBox + normal * separation, normal);
        };
        // An axis lying along a face is nearest the box all along it, and a contact at one point
        // of it lets the capsule rock from end to end. Where the ends meet the box across the
        // same face as the nearest point, they hold the capsule instead, one row under each.
        const BoxDistance ends[] = {measure(box, centre - half), measure(box, centre + half)};
        const auto alongFace = [&](const BoxDistance& end) {
            return end.normal.dot(gap.normal) > RBContactManager::kAlignedNormal && inReach(end);
        };
        if (alongFace(ends[0]) && alongFace(ends[1])) {
            report(ends[0]);
            report(ends[1]);
        } else if (inReach(gap)) {
            report(gap);
        }
    }
    finish();
    followAxis(boxFrame.transformToParent(LineSegment(centre - half, half * 2.0f)));
}

void RBBoxCapsuleDetector::followAxis(const LineSegment& axis)
{
    const float epsilon = getCollisionEpsilon();
    const RBContactManager& manager = getContactManager();
    for (unsigned int i = 0; i < manager.getContactCount(); ++i) {
        RBContactConstraint* row = manager.getContact(i);
        if (!(row->getConstraintError() < epsilon))
            continue;
        float t = 0.0f;
        axis.getSquaredDistanceTo(row->getPoint(), &t);
        const Vector towardsAxis = row->getPoint().getVectorTo(axis.getPointAt(t));
        row->setPoint(row->getPoint() + row->getAxis().getPerpendicularProjection(towardsAxis));
    }
}

} // namespace kvr
