// The swept shapes: their bounds, support mappings and normals.

#include "kvr_debug.h"
#include "kvr_mathutil.h"
#include "kvr_obb.h"
#include "kvr_remotedebug.h"
#include "math/kvr_valuecheck.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "shapecast/kvr_shapecast.h"
#include "shapecast/kvr_shapecastelement.h"

#include <cmath>

namespace kvr {

namespace {

/// A corner component this small leaves its axis out of the box normal's comparison.
constexpr float kFlatCorner = kFloatEpsilon;

/// Twice a float's relative precision: widening an extent by this share of the centre's and the
/// extent's sizes covers the rounding of both when they come from far-apart ends, in either
/// rounding mode.
constexpr float kCoverShare = 2.0f * kFloatEpsilon;

Vector absolute(const Vector& v) { return Vector(std::fabs(v.getX()), std::fabs(v.getY()), std::fabs(v.getZ())); }

} // namespace

// --- Shared part -----------------------------------------------------------------------------

ShapeCastElement::ShapeCastElement()
    : ShapeCastElement(Frame())
{
}

ShapeCastElement::ShapeCastElement(const Frame& localFrame)
    : m_localFrame(localFrame)
{
    // A frame that is no number would sweep bounds that meet nothing.
    if (!acceptsFinite(isFinite(m_localFrame), className(), "Frame"))
        m_localFrame = Frame();
    announce(RemoteDebug::kPlainObject, className());
    KVR_REMOTE_PUBLISH(this, "Frame", m_localFrame);
}

ShapeCastElement::ShapeCastElement(const ShapeCastElement& other) = default;

ShapeCastElement& ShapeCastElement::operator=(const ShapeCastElement& other) = default;

ShapeCastElement::~ShapeCastElement() = default;

void ShapeCastElement::setLocalFrame(const Frame& frame)
{
    if (!acceptsFinite(isFinite(frame), getClassName(), "Frame"))
        return;
    m_localFrame = frame;
    KVR_REMOTE_REPUBLISH(this, "Frame", m_localFrame);
    // The sweep moved with the shape: the cast's bounds and pairs must follow, and what it found
    // before no longer holds.
    if (ShapeCast* cast = getShapeCast())
        cast->onSweepChanged();
}

ShapeCast* ShapeCastElement::getShapeCast()
{
    BoundedEntity* entity = getBoundedEntity();
    return entity && entity->hasCapability(ClassId::kShapeCast) ? static_cast<ShapeCast*>(entity) : nullptr;
}

const ShapeCast* ShapeCastElement::getShapeCast() const
{
    const BoundedEntity* entity = getBoundedEntity();
    return entity && entity->hasCapability(ClassId::kShapeCast) ? static_cast<const ShapeCast*>(entity) : nullptr;
}

Frame ShapeCastElement::getGlobalFrame() const
{
    const ShapeCast* cast = getShapeCast();
    return cast ? cast->getFrame().transformToParent(m_localFrame) : m_localFrame;
}

AABB ShapeCastElement::computeSweptBounds() const
{
    AABB start;
    computeBounds(start, getGlobalFrame());
    const ShapeCast* cast = getShapeCast();
    if (!cast)
        return start;

    // The box around the shape at the start and at the end of the sweep, from the ends rather than
    // from a centre moved by half the sweep: a start far smaller than the sweep is not lost.
    const float reach = kvr::clamp(cast->getMaximumLength(), -kShapeCastBoundsReach, kShapeCastBoundsReach);
    const Vector sweep = Vector(cast->getDirection()) * reach;
    const Point& centre = start.getOrigin();
    const Vector& extent = start.getExtent();
    Point low;
    Point high;
    for (int axis = 0; axis < 3; ++axis) {
        const float from = centre.get(axis);
        const float to = from + sweep.get(axis);
        low.set(axis, kvr::min(from, to) - extent.get(axis));
        high.set(axis, kvr::max(from, to) + extent.get(axis));
    }
    const Point middle = low + (high - low) * 0.5f;
    Vector half = high - middle;
    half = half + absolute(half) * kCoverShare + absolute(Vector(middle)) * kCoverShare;
    return AABB(middle, half);
}

void ShapeCastElement::computeBounds(AABB& bounds) { bounds = computeSweptBounds(); }

Direction ShapeCastElement::getNormalAtGlobalPoint(const Point& point) const
{
    const Frame frame = getGlobalFrame();
    return frame.transformToParent(getNormalAtLocalPoint(frame.transformToLocal(point)));
}

// --- Point -----------------------------------------------------------------------------------

PointShapeCastElement::PointShapeCastElement()
    : PointShapeCastElement(Frame())
{
}

PointShapeCastElement::PointShapeCastElement(const Frame& localFrame)
    : ShapeCastElement(localFrame)
{
    announce(RemoteDebug::kLineShape, className());
}

PointShapeCastElement::PointShapeCastElement(const PointShapeCastElement& other) = default;

PointShapeCastElement::~PointShapeCastElement() { leaveBoundedEntity(); }

void PointShapeCastElement::computeBounds(AABB& bounds, const Frame&) const
{
    // Never of no size, so that a point at the origin still has a box.
    bounds = AABB(getGlobalFrame().getOrigin(), Vector(kFloatEpsilon, kFloatEpsilon, kFloatEpsilon));
}

Direction PointShapeCastElement::getNormalAtLocalPoint(const Point& point) const { return Direction(point, false); }

// --- Sphere ----------------------------------------------------------------------------------

SphereShapeCastElement::SphereShapeCastElement(float radius)
    : SphereShapeCastElement(Frame(), radius)
{
}

SphereShapeCastElement::SphereShapeCastElement(const Frame& localFrame, float radius)
    : ShapeCastElement(localFrame)
    , m_radius(radius)
{
    checkSize(radius, className(), "radius");
    announce(RemoteDebug::kSphereShape, className());
    KVR_REMOTE_PUBLISH(this, "Radius", m_radius);
}

SphereShapeCastElement::SphereShapeCastElement(const SphereShapeCastElement& other) = default;

SphereShapeCastElement::~SphereShapeCastElement() { leaveBoundedEntity(); }

void SphereShapeCastElement::computeBounds(AABB& bounds, const Frame& frame) const
{
    bounds = AABB(frame.getOrigin(), Vector(m_radius, m_radius, m_radius));
}

Direction SphereShapeCastElement::getNormalAtLocalPoint(const Point& point) const { return Direction(point, false); }

Point SphereShapeCastElement::support(const Vector& direction, const Point&) const
{
    const float length = direction.getLength();
    return length == 0.0f ? Point(m_radius, 0.0f, 0.0f) : Point(direction * (m_radius / length));
}

// --- Capsule ---------------------------------------------------------------------------------

CapsuleShapeCastElement::CapsuleShapeCastElement(float radius, float length)
    : CapsuleShapeCastElement(Frame(), radius, length)
{
}

CapsuleShapeCastElement::CapsuleShapeCastElement(const Frame& localFrame, float radius, float length)
    : ShapeCastElement(localFrame)
    , m_radius(radius)
    , m_length(length)
{
    checkSize(radius, className(), "radius");
    checkSize(length, className(), "length");
    announce(RemoteDebug::kCapsuleShape, className());
    KVR_REMOTE_PUBLISH(this, "Radius", m_radius);
    KVR_REMOTE_PUBLISH(this, "Length", m_length);
}

CapsuleShapeCastElement::CapsuleShapeCastElement(const CapsuleShapeCastElement& other) = default;

CapsuleShapeCastElement::~CapsuleShapeCastElement() { leaveBoundedEntity(); }

void CapsuleShapeCastElement::computeBounds(AABB& bounds, const Frame& frame) const
{
    const Vector halfAxis = absolute(Vector(frame.getXAxis()) * (0.5f * m_length));
    bounds = AABB(frame.getOrigin(), halfAxis + Vector(m_radius, m_radius, m_radius));
}

Direction CapsuleShapeCastElement::getNormalAtLocalPoint(const Point& point) const
{
    // From the nearest point of the axis segment.
    const float half = 0.5f * m_length;
    const float x = point.getX();
    const float offAxis = x > half ? x - half : (x < -half ? x + half : 0.0f);
    return Direction(offAxis, point.getY(), point.getZ(), false);
}

Point CapsuleShapeCastElement::support(const Vector& direction, const Point&) const
{
    const float half = 0.5f * m_length;
    const float length = direction.getLength();
    if (length == 0.0f)
        return Point(half + m_radius, 0.0f, 0.0f);
    const Vector onSphere = direction * (m_radius / length);
    const float capCentre = direction.getX() >= 0.0f ? half : -half;
    return Point(onSphere.getX() + capCentre, onSphere.getY(), onSphere.getZ());
}

// --- Box -------------------------------------------------------------------------------------

BoxShapeCastElement::BoxShapeCastElement(float xSize, float ySize, float zSize)
    : BoxShapeCastElement(Frame(), xSize, ySize, zSize)
{
}

BoxShapeCastElement::BoxShapeCastElement(const Point& corner)
    : BoxShapeCastElement(Frame(), corner)
{
}

BoxShapeCastElement::BoxShapeCastElement(const Frame& localFrame, float xSize, float ySize, float zSize)
    : BoxShapeCastElement(localFrame, Point(0.5f * xSize, 0.5f * ySize, 0.5f * zSize))
{
}

BoxShapeCastElement::BoxShapeCastElement(const Frame& localFrame, const Point& corner)
    : ShapeCastElement(localFrame)
    , m_corner(corner)
{
    for (int axis = 0; axis < 3; ++axis)
        checkSize(corner.get(axis), className(), "half size");
    announce(RemoteDebug::kBoxShape, className());
    KVR_REMOTE_PUBLISH(this, "Corner", m_corner);
}

BoxShapeCastElement::BoxShapeCastElement(const BoxShapeCastElement& other) = default;

BoxShapeCastElement::~BoxShapeCastElement() { leaveBoundedEntity(); }

void BoxShapeCastElement::computeBounds(AABB& bounds, const Frame& frame) const
{
    const OBB box(frame.getBase(), frame.getOrigin(), Vector(m_corner));
    bounds = AABB(frame.getOrigin(), box.getAABBExtent());
}

Direction BoxShapeCastElement::getNormalAtLocalPoint(const Point& point) const
{
    // How far out the point lies along each axis, as a share of the half size there.
    float share[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float half = m_corner.get(axis);
        share[axis] = half <= kFlatCorner ? 1.0f : point.get(axis) / half;
    }
    const float x = std::fabs(share[0]);
    const float y = std::fabs(share[1]);
    const float z = std::fabs(share[2]);
    int axis = 0;
    if (y > x)
        axis = z > y ? 2 : 1;
    else if (z > x)
        axis = 2;
    Vector normal;
    normal.set(axis, share[axis] < 0.0f ? -1.0f : 1.0f);
    return Direction(normal, true);
}

Point BoxShapeCastElement::support(const Vector& direction, const Point&) const
{
    // A component of 0 takes the positive side here: the mirror image of the geometry's rule.
    const Point mirrored = RBBoxGeometry::supportOf(m_corner, -direction);
    return Point(-mirrored.getX(), -mirrored.getY(), -mirrored.getZ());
}

} // namespace kvr
