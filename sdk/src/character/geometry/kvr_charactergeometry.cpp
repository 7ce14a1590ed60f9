#include "character/kvr_charactergeometry.h"

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_frame.h"
#include "kvr_mathutil.h"
#include "kvr_remotedebug.h"
#include "math/kvr_valuecheck.h"

namespace kvr {

namespace {

/// A line whose unit direction lies this close to the axis runs along it: its crossings are the
/// two end caps, measured along the unit direction.
constexpr float kAlongAxis = 0.999f;
/// A direction shorter than this counts as running along the axis.
constexpr float kShortDirection = 0.001f;

} // namespace

CharacterGeometry::CharacterGeometry(Bone* bone1, Bone* bone2, float radius, unsigned int collisionGroupMask)
    : m_bone1(bone1)
    , m_bone2(bone2)
    , m_radius(radius)
    , m_collisionGroupMask(collisionGroupMask)
{
    checkSize(radius, "CharacterGeometry", "radius");
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kCapsuleShape, "CharacterGeometry");
    KVR_REMOTE_PUBLISH(this, "Radius", m_radius);
    KVR_REMOTE_PUBLISH(this, "Bone 1", static_cast<const void*>(m_bone1));
    KVR_REMOTE_PUBLISH(this, "Bone 2", static_cast<const void*>(m_bone2));
}

CharacterGeometry::~CharacterGeometry()
{
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeObject(this, RemoteDebug::kObjectMask));
}

void CharacterGeometry::setRadius(float radius)
{
    checkSize(radius, "CharacterGeometry", "radius");
    KVR_REMOTE_REPUBLISH(this, "Radius", radius);
    m_radius = radius;
    if (Character* character = m_bone1->getCharacter())
        character->invalidateBounds();
}

Point CharacterGeometry::getPoint1() const { return m_bone1->getAbsoluteFrame().getOrigin(); }

Point CharacterGeometry::getPoint2() const { return m_bone2->getAbsoluteFrame().getOrigin(); }

Vector CharacterGeometry::getVector() const { return getPoint1().getVectorTo(getPoint2()); }

CharacterRigidBody* CharacterGeometry::getRigidBody() const
{
    Bone* simulated = m_bone1->getParentSimulatedBone();
    return simulated ? simulated->getRigidBody() : nullptr;
}

Vector CharacterGeometry::getVirtualVelocity(const Point& point) const { return m_bone1->getVirtualVelocity(point); }

Point CharacterGeometry::support(const Vector& direction, const Point&) const
{
    const float length = direction.getLength();
    if (length == 0.0f)
        return Point();
    const Point p1 = getPoint1();
    const Point p2 = getPoint2();
    const Point end = direction.dot(p1.getVectorTo(p2)) >= 0.0f ? p2 : p1;
    return end + direction.scale(m_radius / length);
}

Point CharacterGeometry::getClosestPoint(
    const Point& point, bool* inside, Direction* normal, int*, int*, ElementInteraction*) const
{
    const Point p1 = getPoint1();
    const Point p2 = getPoint2();
    const Direction axis(p1.getVectorTo(p2), false);

    // The point of the axis nearest to `point`.
    Point centre = p1;
    if (!axis.isZero()) {
        const float along = axis.dot(p1.getVectorTo(point));
        if (along > axis.getOriginalLength())
            centre = p2;
        else if (along >= 0.0f)
            centre = p1 + axis.scale(along);
    }

    const Vector offset = centre.getVectorTo(point);
    const float distance = offset.getLength();
    if (inside)
        *inside = distance < m_radius;
    // A point on the axis may leave by any side; one at right angles to the axis is as good as
    // another.
    const Direction outward = distance == 0.0f ? axis.getPerpendicular() : Direction(offset, false);
    if (normal)
        *normal = outward;
    return centre + outward.scale(m_radius);
}

unsigned int CharacterGeometry::findIntersections(const Point& origin, const Vector& direction, float t[2]) const
{
    // In the capsule's own frame: the origin at the middle of the axis, x along it from P1 to P2.
    const Point p1 = getPoint1();
    const Vector axis = p1.getVectorTo(getPoint2());
    const Frame frame(
        axis.getLengthSquared() > 0.0f ? Matrix::createONBase(axis) : Matrix::identity(), p1 + axis.scale(0.5f));
    const float h = 0.5f * axis.getLength();
    const Point p = frame.transformToLocal(origin);
    const Vector v = frame.transformToLocal(direction);
    const float r = m_radius;
    const auto alongAxis = [&](float root) { return p.getX() + v.getX() * root; };
    unsigned int count = 0;

    // The infinite cylinder around the axis: |(p + t v) across x|^2 = r^2. A line along the axis
    // (a = 0) never meets the mantle; its crossings are on the caps.
    const float a = v.getY() * v.getY() + v.getZ() * v.getZ();
    const float b = p.getY() * v.getY() + p.getZ() * v.getZ();
    const float c = p.getY() * p.getY() + p.getZ() * p.getZ() - r * r;
    const float discriminant = b * b - a * c;
    if (discriminant < 0.0f)
        return 0;
    if (a > 0.0f) {
        if (discriminant > 0.0f) {
            const float root = kvr::sqrt(discriminant);
            for (const float candidate : {(-b - root) / a, (-b + root) / a}) {
                if (std::fabs(alongAxis(candidate)) <= h) {
                    t[count++] = candidate;
                    if (count == 2)
                        return 2;
                }
            }
        } else if (std::fabs(alongAxis(-b / a)) <= h) {
            t[count++] = -b / a;
            return 1;
        }
    }

    // The end caps, P2's first: each is the half of its end's sphere that lies beyond that end,
    // so a crossing of a sphere inside the other half of the capsule (a radius beyond the axis's
    // length) is no crossing of the surface.
    const float A = v.getLengthSquared();
    if (A > 0.0f) {
        for (const float side : {1.0f, -1.0f}) {
            const Vector q = p - Point(side * h, 0.0f, 0.0f);
            const float B = 2.0f * v.dot(q);
            const float C = q.getLengthSquared() - r * r;
            const float sphereDiscriminant = B * B - 4.0f * A * C;
            if (sphereDiscriminant < 0.0f)
                continue;
            const float root = kvr::sqrt(sphereDiscriminant);
            const float roots[2] = {(-B - root) / (2.0f * A), (-B + root) / (2.0f * A)};
            const unsigned int rootCount = sphereDiscriminant > 0.0f ? 2 : 1;
            for (unsigned int i = 0; i < rootCount; ++i) {
                if (side * alongAxis(roots[i]) > h) {
                    t[count++] = roots[i];
                    if (count == 2)
                        return 2;
                }
            }
        }
    }

    // A line along the axis that the tests above left short (through rounding, or a direction
    // too short to trust): its crossings are where it leaves the two caps on the axis's line.
    const Direction unit(v, false);
    if (unit.isZero())
        return 0;
    if (std::fabs(unit.getX()) >= kAlongAxis || v.getLength() < kShortDirection) {
        const float w = r * r - p.getY() * p.getY() - p.getZ() * p.getZ();
        if (w < 0.0f || unit.getX() == 0.0f)
            return 0;
        const float s = kvr::sqrt(w);
        if (unit.getX() > 0.0f) {
            t[0] = -(h + p.getX() + s);
            t[1] = (h - p.getX()) + s;
        } else {
            t[0] = h + p.getX() + s;
            t[1] = -((h - p.getX()) + s);
        }
        return 2;
    }
    return 0;
}

} // namespace kvr
