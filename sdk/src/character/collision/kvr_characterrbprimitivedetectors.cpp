// The character detectors for the three shapes with closed-form contacts: sphere, capsule and
// box.

#include "character/collision/kvr_characterdetectorsupport.h"
#include "character/kvr_characterelement.h"
#include "character/kvr_characterrbdetectors.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_aabb.h"
#include "kvr_linesegment.h"
#include "kvr_mathutil.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbspheregeometry.h"

namespace kvr {

namespace {

/// The smallest normal float: axes at most this far apart touch, and have no line to push along.
constexpr float kSmallestDistance = 1.17549435e-38f;

/// The box detector's hash codes: one range for each of a capsule's three candidates, the
/// capsule's index added.
constexpr int kBoxEnd2Hash = 1 << 24;
constexpr int kBoxEnd1Hash = 2 << 24;
constexpr int kBoxInnerHash = 3 << 24;
/// The sphere's and the capsule's hash codes: this, the character capsule's index added (it has
/// one contact at most).
constexpr int kSingleContactHash = 1 << 24;

} // namespace

// --- Sphere ------------------------------------------------------------------------------------

CharacterRBSphereDetector::CharacterRBSphereDetector() = default;
CharacterRBSphereDetector::~CharacterRBSphereDetector() = default;

void CharacterRBSphereDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kCharacterSphereCollision);
    CharacterRBCollisionDetector::onInteract(dt);
    const RBSphereGeometry* sphere = getRBGeometryAs<RBSphereGeometry>();
    if (!isReady() || !sphere)
        return;

    const Point centre = getRBElement()->getGlobalGeometryFrame().getOrigin();
    const float radius = sphere->getRadius();
    const float epsilon = getCollisionEpsilon();
    const Vector sphereVelocity = getRigidBody()->getVelocity();
    const Array<CharacterGeometry*>& geometries = getCharacterElement()->getGeometries();
    for (unsigned int i = 0; i < geometries.getSize(); ++i) {
        CharacterGeometry* geometry = geometries[i];
        const CharacterRigidBody* body = geometry->getRigidBody();
        if (!body)
            continue;
        // The capsule's outward normal at its surface point nearest the centre, turned round,
        // runs from the sphere towards the character, also for a centre that has entered the
        // capsule, whose distance to the surface then counts as negative.
        Direction outward;
        const Point surface = geometry->getClosestPoint(centre, nullptr, &outward, nullptr, nullptr, nullptr);
        const Direction normal = -outward;
        const float distance = outward.dot(centre - surface);
        const float margin = distance > epsilon ? approach(sphereVelocity - body->getVelocity(), normal, dt) : 0.0f;
        if (!(distance < radius + epsilon + margin))
            continue;
        const float separation = distance - radius;
        const Point midway = centre + normal.scale(radius + 0.5f * separation);
        // Keyed by the capsule, so that its row is renewed from step to step and keeps its load.
        insertContactConstraint(
            midway, normal, separation - 0.5f * epsilon, kSingleContactHash + static_cast<int>(i), 0, geometry);
    }
}

// --- Capsule -----------------------------------------------------------------------------------

CharacterRBCapsuleDetector::CharacterRBCapsuleDetector() = default;
CharacterRBCapsuleDetector::~CharacterRBCapsuleDetector() = default;

void CharacterRBCapsuleDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kCharacterCapsuleCollision);
    CharacterRBCollisionDetector::onInteract(dt);
    const RBCapsuleGeometry* capsule = getRBGeometryAs<RBCapsuleGeometry>();
    if (!isReady() || !capsule)
        return;

    const Frame frame = getRBElement()->getGlobalGeometryFrame();
    const Vector extent = frame.transformToParent(capsule->getExtent());
    const LineSegment axis(frame.getOrigin() + extent, frame.getOrigin() - extent);
    const float radius = capsule->getRadius();
    const float epsilon = getCollisionEpsilon();
    const Vector capsuleVelocity = getRigidBody()->getVelocity();
    const Array<CharacterGeometry*>& geometries = getCharacterElement()->getGeometries();
    for (unsigned int i = 0; i < geometries.getSize(); ++i) {
        CharacterGeometry* geometry = geometries[i];
        const CharacterRigidBody* body = geometry->getRigidBody();
        if (!body)
            continue;
        const LineSegment bone(geometry->getPoint1(), geometry->getPoint2());
        float s = 0.0f;
        float t = 0.0f;
        axis.getSquaredDistanceTo(bone, &s, &t);
        const Point onAxis = axis.getPointAt(s);
        const Direction normal(onAxis.getVectorTo(bone.getPointAt(t)), false);
        const float distance = normal.getOriginalLength();
        if (!(distance > kSmallestDistance))
            continue;
        const float margin = distance > epsilon ? approach(capsuleVelocity - body->getVelocity(), normal, dt) : 0.0f;
        const float radiusSum = radius + geometry->getRadius();
        if (!(distance < radiusSum + epsilon + margin))
            continue;
        const float separation = distance - radiusSum;
        const Point midway = onAxis + normal.scale(radius + 0.5f * separation);
        // Keyed by the capsule, so that its row is renewed from step to step and keeps its load.
        insertContactConstraint(
            midway, normal, separation - 0.5f * epsilon, kSingleContactHash + static_cast<int>(i), 0, geometry);
    }
}

// --- Box ---------------------------------------------------------------------------------------

CharacterRBBoxDetector::CharacterRBBoxDetector() = default;
CharacterRBBoxDetector::~CharacterRBBoxDetector() = default;

void CharacterRBBoxDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kCharacterBoxCollision);
    CharacterRBCollisionDetector::onInteract(dt);
    RBBoxGeometry* box = getRBGeometryAs<RBBoxGeometry>();
    if (!isReady() || !box)
        return;

    const Frame frame = getRBElement()->getGlobalGeometryFrame();
    const Point corner = box->getCorner();
    const float cornerLength = Vector(corner).getLength();
    const float epsilon = getCollisionEpsilon();
    const Vector boxVelocity = getRigidBody()->getVelocity();
    const Array<CharacterGeometry*>& geometries = getCharacterElement()->getGeometries();
    for (unsigned int i = 0; i < geometries.getSize(); ++i) {
        CharacterGeometry* geometry = geometries[i];
        const CharacterRigidBody* body = geometry->getRigidBody();
        if (!body)
            continue;
        const float radius = geometry->getRadius();
        const Vector closing = boxVelocity - body->getVelocity();

        // In box coordinates: the half segment and the segment's midpoint.
        const Vector half = frame.transformToLocal(geometry->getVector().scale(0.5f));
        const Point middle = frame.transformToLocal(geometry->getPoint1()) + half;
        const Vector toMiddle(middle);
        const float middleDistance = toMiddle.getLength();

        // Along the line from the box centre, a segment that stays beyond the box's bounding
        // sphere, the reach and its approach within the step cannot touch.
        if (middleDistance * middleDistance - std::fabs(half.dot(toMiddle)) - cornerLength * middleDistance
                - closing.dot(frame.transformToParent(toMiddle)) * dt - (radius + epsilon) * middleDistance
            > 0.0f)
            continue;

        // The line's nearest approach to the box: t = 1 at the P2 end, t = -1 at the P1 end.
        float t = 0.0f;
        float bx = 0.0f;
        float by = 0.0f;
        float bz = 0.0f;
        const float lineDistanceSquared = AABB::getSquaredLineDistance(middle, half, corner, &t, &bx, &by, &bz);

        // An end of the segment. Near an end, on the segment's side, the inner point stands for
        // it; beyond the end, the end is the nearest point and is tested.
        float margin = 0.0f;
        const auto endContact = [&](const Point& end, int hash) {
            bool inside = false;
            Direction outward;
            const Point surface = box->getClosestPoint(end, &inside, &outward, nullptr, nullptr, nullptr, this);
            const Direction normal = frame.transformToParent(outward);
            // An end inside the box lies below the nearest face by its distance to it.
            const float gap = surface.getDistanceTo(end);
            const float distance = inside ? -gap : gap;
            if (distance > epsilon)
                margin = approach(closing, normal, dt);
            if ((distance > 0.0f || inside) && distance < radius + epsilon + margin)
                insertContactConstraint(frame.transformToParent(surface), normal, distance - (0.5f * epsilon + radius),
                    hash + static_cast<int>(i), 0, geometry);
        };
        if (!(t >= 1.0f - epsilon && t < 1.0f))
            endContact(middle + half, kBoxEnd2Hash);
        if (!(t > -1.0f && t <= -1.0f + epsilon))
            endContact(middle - half, kBoxEnd1Hash);

        // The segment's point nearest the box, between the ends.
        if (t > -1.0f && t < 1.0f) {
            const float distance = kvr::sqrt(lineDistanceSquared);
            if (distance > 0.0f) {
                const Point onBox(bx, by, bz);
                const Direction normal(frame.transformToParent(onBox.getVectorTo(middle + half.scale(t))), false);
                if (distance > epsilon)
                    margin = approach(closing, normal, dt);
                if (!normal.isZero() && distance < radius + epsilon + margin)
                    insertContactConstraint(frame.transformToParent(onBox), normal,
                        distance - (0.5f * epsilon + radius), kBoxInnerHash + static_cast<int>(i), 0, geometry);
            }
        }
    }
}

} // namespace kvr
