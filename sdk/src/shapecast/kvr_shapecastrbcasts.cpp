// The pair casts against rigid-body elements: convex shapes by the distance-based ray cast,
// triangle sources triangle by triangle, and points by the target's own segment query.

#include "kvr_convexshapecast.h"
#include "kvr_mathutil.h"
#include "kvr_obb.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_gjk.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbcustomtrianglemeshgeometry.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "shapecast/kvr_shapecast.h"
#include "shapecast/kvr_shapecastpairinteractions.h"

namespace kvr {

namespace {

/// The triangle cache of a mesh pair covers the sweep's box enlarged by this factor, so that a
/// cast that moves a little reuses the triangles it holds.
constexpr float kTriangleCacheScale = 1.5f;

/// A box as the closed-form support mapping of its corners: the geometry's own support is the
/// polyhedron's hill climb.
struct BoxCorners {
    Point corner;

    Point support(const Vector& direction, const Point&) const { return RBBoxGeometry::supportOf(corner, direction); }
};

/// A source triangle as a support mapping, in its geometry's frame.
struct TriangleCorners {
    Point corners[3];

    Point support(const Vector& direction, const Point&) const
    {
        unsigned int best = 0;
        float farthest = direction.dot(Vector(corners[0]));
        for (unsigned int i = 1; i < 3; ++i) {
            const float along = direction.dot(Vector(corners[i]));
            if (along > farthest) {
                farthest = along;
                best = i;
            }
        }
        return corners[best];
    }
};

/// The support-mapped form of each target geometry.
template <class Geometry> struct TargetShape {
    using Shape = Geometry;
    const Shape* take(const Geometry* geometry) { return geometry; }
};
template <> struct TargetShape<RBBoxGeometry> {
    using Shape = BoxCorners;
    const Shape* take(const RBBoxGeometry* geometry)
    {
        shape.corner = geometry->getCorner();
        return &shape;
    }
    BoxCorners shape;
};

/// The support search's start on the target: closed-form supports need none; a polyhedron
/// starts from its vertex 0, or where the hint says as long as the geometry is the same.
void resetHint(Point& hint, const RBGeometry*) { hint = Point(); }
void resetHint(RBSupportHint& hint, const RBGeometry* geometry)
{
    hint.reset(geometry && geometry->hasCapability(ClassId::kRBConvexPolyhedronGeometry)
            ? static_cast<const RBConvexPolyhedronGeometry*>(geometry)
            : nullptr);
}
const Point& startHint(const Point& hint, const RBGeometry*) { return hint; }
RBConvexPolyhedronGeometry::Support startHint(RBSupportHint& hint, const RBConvexPolyhedronGeometry* geometry)
{
    hint.follow(geometry);
    return hint.get();
}

bool isEmpty(const RBGeometry*) { return false; }
bool isEmpty(const RBConvexPolyhedronGeometry* geometry) { return geometry->getVertexCount() == 0; }

/// The target of a pair as a rigid-body element; null when it is none.
const RBElement* targetOf(const ShapeCastInteraction& pair)
{
    const Element* target = pair.getElement2();
    return target && target->hasCapability(ClassId::kRBElement) ? static_cast<const RBElement*>(target) : nullptr;
}

/// The target's geometry when it is of class `Geometry`; null otherwise.
template <class Geometry> Geometry* geometryOf(const RBElement* target)
{
    RBGeometry* geometry = target ? target->getGeometry() : nullptr;
    return geometry && geometry->hasCapability(Geometry::classID()) ? static_cast<Geometry*>(geometry) : nullptr;
}

/// Element 1 when it is of class `CastElement`.
template <class CastElement> const CastElement* castElementOf(const ShapeCastInteraction& pair)
{
    const Element* element = pair.getElement1();
    return element && element->hasCapability(CastElement::classID()) ? static_cast<const CastElement*>(element)
                                                                     : nullptr;
}

/// How far behind a triangle's plane the shape may reach at its hit and the plane still hold as
/// the contact's: the ray cast stops within about this of the surface (m).
constexpr float kPlaneTolerance = 0.005f;

/// The normal of a hit on one triangle of a mesh. The ray cast's own normal may lean towards an
/// edge or corner the shape touches, which is right for a lone triangle but wrong inside a mesh,
/// where the edge is shared with a neighbour in the same surface: whenever the shape, moved to its
/// hit, lies wholly in front of the triangle's plane, the plane's normal is the contact's. A shape
/// that meets an edge from beside the plane keeps the ray cast's normal.
template <class CastElement>
Direction faceNormalIfItHolds(const CastElement& shape, const Frame& shapeFrame, const Vector& direction, float travel,
    const Frame& meshFrame, const RBTriangle& triangle, const Direction& castNormal)
{
    Direction face = meshFrame.transformToParent(triangle.getNormal());
    if (face.isZero())
        return castNormal;
    const float approach = face.dot(direction);
    if (approach == 0.0f)
        return castNormal;
    if (approach > 0.0f)
        face = -face;
    // The shape's point deepest towards the plane, where the hit leaves the shape.
    const Point deepest
        = shapeFrame.transformToParent(shape.support(shapeFrame.transformToLocal(-Vector(face)), Point()))
        + direction * travel;
    const Point onPlane = meshFrame.transformToParent(triangle.getVertex(0));
    return face.dot(deepest - onPlane) >= -kPlaneTolerance ? face : castNormal;
}

/// The world box of the bare shape, taken into the frame `into` as an axis-aligned box there.
AABB boxIn(const Frame& into, const AABB& world) { return into.transformToLocal(world).getAABB(); }

/// The corners of a box, per axis.
struct Range {
    Point low;
    Point high;

    static Range of(const AABB& box) { return {box.getOrigin() - box.getExtent(), box.getOrigin() + box.getExtent()}; }
    bool overlaps(const Range& other) const
    {
        for (int axis = 0; axis < 3; ++axis)
            if (high.get(axis) < other.low.get(axis) || other.high.get(axis) < low.get(axis))
                return false;
        return true;
    }
    /// The part of this box inside `other`; false when they do not meet.
    bool clipTo(const Range& other)
    {
        for (int axis = 0; axis < 3; ++axis) {
            low.set(axis, kvr::max(low.get(axis), other.low.get(axis)));
            high.set(axis, kvr::min(high.get(axis), other.high.get(axis)));
            if (low.get(axis) > high.get(axis))
                return false;
        }
        return true;
    }
    AABB toBox() const { return AABB(low + (high - low) * 0.5f, (high - low) * 0.5f); }
};

} // namespace

// --- Convex against convex -------------------------------------------------------------------

template <class CastElement, class Geometry>
ConvexShapeCastRBInteraction<CastElement, Geometry>::ConvexShapeCastRBInteraction() = default;

template <class CastElement, class Geometry>
ConvexShapeCastRBInteraction<CastElement, Geometry>::ConvexShapeCastRBInteraction(
    const ConvexShapeCastRBInteraction& other)
    = default;

template <class CastElement, class Geometry>
ConvexShapeCastRBInteraction<CastElement, Geometry>& ConvexShapeCastRBInteraction<CastElement, Geometry>::operator=(
    const ConvexShapeCastRBInteraction& other)
    = default;

template <class CastElement, class Geometry>
ConvexShapeCastRBInteraction<CastElement, Geometry>::~ConvexShapeCastRBInteraction() = default;

template <class CastElement, class Geometry> void ConvexShapeCastRBInteraction<CastElement, Geometry>::onInsert()
{
    ShapeCastInteraction::onInsert();
    const RBElement* target = targetOf(*this);
    m_hintA = Point();
    resetHint(m_hintB, target ? target->getGeometry() : nullptr);
}

template <class CastElement, class Geometry>
bool ConvexShapeCastRBInteraction<CastElement, Geometry>::forceCast(
    float limit, float* length, Point* point, Direction* normal, int* remoteData, int* localData, int* extraRemoteData)
{
    const CastElement* shape = castElementOf<CastElement>(*this);
    const ShapeCast* cast = getShapeCast();
    const RBElement* target = targetOf(*this);
    const Geometry* geometry = geometryOf<Geometry>(target);
    if (!shape || !cast || !geometry || isEmpty(geometry))
        return false;
    TargetShape<Geometry> targetShape;
    if (!ConvexShapeCast::castAgainstRB(Vector(cast->getDirection()), shape->getGlobalFrame(),
            target->getGlobalGeometryFrame(), shape, targetShape.take(geometry), m_hintA, startHint(m_hintB, geometry),
            limit, length, point, normal))
        return false;
    writeZero(remoteData);
    writeZero(localData);
    writeZero(extraRemoteData);
    return true;
}

// --- Convex against triangles ----------------------------------------------------------------

template <class CastElement>
ConvexShapeCastRBCustomTriangleMeshInteraction<CastElement>::ConvexShapeCastRBCustomTriangleMeshInteraction() = default;

template <class CastElement>
ConvexShapeCastRBCustomTriangleMeshInteraction<CastElement>::ConvexShapeCastRBCustomTriangleMeshInteraction(
    const ConvexShapeCastRBCustomTriangleMeshInteraction& other)
    = default;

template <class CastElement>
ConvexShapeCastRBCustomTriangleMeshInteraction<CastElement>&
ConvexShapeCastRBCustomTriangleMeshInteraction<CastElement>::operator=(
    const ConvexShapeCastRBCustomTriangleMeshInteraction& other)
    = default;

template <class CastElement>
ConvexShapeCastRBCustomTriangleMeshInteraction<CastElement>::~ConvexShapeCastRBCustomTriangleMeshInteraction()
    = default;

template <class CastElement> void ConvexShapeCastRBCustomTriangleMeshInteraction<CastElement>::onInsert()
{
    ShapeCastInteraction::onInsert();
    m_triangleManager.setGeometry(geometryOf<RBCustomTriangleMeshGeometry>(targetOf(*this)));
}

template <class CastElement> void ConvexShapeCastRBCustomTriangleMeshInteraction<CastElement>::onRemove()
{
    ShapeCastInteraction::onRemove();
    m_triangleManager.clear();
}

template <class CastElement>
bool ConvexShapeCastRBCustomTriangleMeshInteraction<CastElement>::forceCast(
    float limit, float* length, Point* point, Direction* normal, int* remoteData, int* localData, int* extraRemoteData)
{
    const CastElement* shape = castElementOf<CastElement>(*this);
    const ShapeCast* cast = getShapeCast();
    const RBElement* target = targetOf(*this);
    RBCustomTriangleMeshGeometry* geometry = geometryOf<RBCustomTriangleMeshGeometry>(target);
    if (!shape || !cast || !geometry)
        return false;
    // The element may have been given another mesh since the pair began.
    if (geometry != m_triangleManager.getGeometry())
        m_triangleManager.setGeometry(geometry);

    // The triangles near the sweep, as far as the mesh reaches: the sweep's box in the mesh's
    // frame, cut to the mesh's own box.
    const Frame meshFrame = target->getGlobalGeometryFrame();
    Range near = Range::of(boxIn(meshFrame, shape->computeSweptBounds()));
    if (!near.clipTo(Range::of(geometry->getAABB())))
        return false;
    m_triangleManager.collectTriangles(near.toBox(), kTriangleCacheScale);

    // Each triangle is first held against the box of the sweep as far as the closest hit so far.
    const Frame shapeFrame = shape->getGlobalFrame();
    AABB startWorld;
    shape->computeBounds(startWorld, shapeFrame);
    const AABB start = boxIn(meshFrame, startWorld);
    const Vector direction(cast->getDirection());
    const Vector localDirection = meshFrame.transformToLocal(direction);

    float best = limit;
    const unsigned int count = m_triangleManager.getTriangleCount();
    for (unsigned int i = 0; i < count; ++i) {
        const RBTriangle& triangle = m_triangleManager.getCachedTriangle(i)->getRBTriangle();
        const TriangleCorners corners {{triangle.getVertex(0), triangle.getVertex(1), triangle.getVertex(2)}};
        Range extent {corners.corners[0], corners.corners[0]};
        for (const Point& corner : corners.corners)
            for (int axis = 0; axis < 3; ++axis) {
                extent.low.set(axis, kvr::min(extent.low.get(axis), corner.get(axis)));
                extent.high.set(axis, kvr::max(extent.high.get(axis), corner.get(axis)));
            }
        const float reach = kvr::clamp(best, 0.0f, kShapeCastBoundsReach);
        Range swept = Range::of(start);
        for (int axis = 0; axis < 3; ++axis) {
            const float offset = localDirection.get(axis) * reach;
            swept.low.set(axis, swept.low.get(axis) + kvr::min(offset, 0.0f));
            swept.high.set(axis, swept.high.get(axis) + kvr::max(offset, 0.0f));
        }
        if (!swept.overlaps(extent))
            continue;

        float lambda = 0.0f;
        Point contact;
        Direction towardsShape;
        if (!ConvexShapeCast::castAgainstRB(direction, shapeFrame, meshFrame, shape, &corners, Point(),
                corners.corners[0], best, &lambda, &contact, &towardsShape))
            continue;
        best = lambda;
        if (length)
            *length = lambda;
        if (point)
            *point = contact;
        if (normal)
            *normal = faceNormalIfItHolds(*shape, shapeFrame, direction, lambda, meshFrame, triangle, towardsShape);
        writeZero(localData);
        if (remoteData)
            *remoteData = triangle.getTriangleIndex();
        if (extraRemoteData)
            *extraRemoteData = triangle.getExtraData();
    }
    return best < limit;
}

// --- Point against a rigid body --------------------------------------------------------------

PointShapeCastRBInteraction::PointShapeCastRBInteraction() { announce(RemoteDebug::kInteraction, className()); }

PointShapeCastRBInteraction::~PointShapeCastRBInteraction() = default;

bool PointShapeCastRBInteraction::forceCast(
    float limit, float* length, Point* point, Direction* normal, int* remoteData, int* localData, int* extraRemoteData)
{
    const PointShapeCastElement* element = castElementOf<PointShapeCastElement>(*this);
    const ShapeCast* cast = getShapeCast();
    const RBElement* target = targetOf(*this);
    RBGeometry* geometry = target ? target->getGeometry() : nullptr;
    if (!element || !cast || !geometry)
        return false;

    // The target's sphere, around its box as it stands now: the stored bounds may be a step old.
    const Frame geometryFrame = target->getGlobalGeometryFrame();
    AABB bounds;
    target->computeBounds(bounds, geometryFrame);
    const float radiusSquared = bounds.getExtent().getLengthSquared();
    const float radius = kvr::sqrt(radiusSquared);
    const Point start = element->getGlobalFrame().getOrigin();
    const Direction direction = cast->getDirection();
    const Vector toCentre = start.getVectorTo(bounds.getOrigin());
    const float distanceSquared = toCentre.getLengthSquared();

    // How far to look: to the far side of the sphere ahead, or back to where the ray entered a
    // body that holds the start.
    bool inside = false;
    float segment;
    if (distanceSquared > radiusSquared) {
        const float ahead = direction.dot(toCentre);
        if (ahead <= 0.0f || (toCentre - direction * ahead).getLengthSquared() >= radiusSquared)
            return false;
        segment = kvr::min(limit, kvr::sqrt(distanceSquared) + 2.0f * radius);
    } else {
        // A triangle source has no inside, and asking it would visit every triangle.
        if (!geometry->hasCapability(ClassId::kRBCustomTriangleMeshGeometry))
            geometry->getClosestPoint(
                geometryFrame.transformToLocal(start), &inside, nullptr, nullptr, nullptr, nullptr, nullptr);
        segment = inside ? -2.0f * radius : kvr::min(limit, 2.0f * radius);
    }
    // A limit at or behind the start leaves nothing ahead to look at.
    if (segment == 0.0f || (!inside && segment < 0.0f))
        return false;

    const Point localStart = geometryFrame.transformToLocal(start);
    const Vector localDirection = geometryFrame.transformToLocal(Vector(direction));
    float fraction = 0.0f;
    Direction localNormal;
    if (!geometry->getLineIntersection(localStart, localStart + localDirection * segment, &fraction,
            normal ? &localNormal : nullptr, nullptr, remoteData, extraRemoteData))
        return false;
    const float travel = fraction * segment;
    writeZero(localData);
    if (length)
        *length = travel;
    if (point)
        *point = start + Vector(direction) * travel;
    if (normal)
        *normal = geometryFrame.transformToParent(localNormal);
    return true;
}

// --- Leaves ----------------------------------------------------------------------------------

#define KVR_SHAPECAST_LEAF(Leaf)                                                                                       \
    Leaf::Leaf() { announce(RemoteDebug::kInteraction, className()); }                                                 \
    Leaf::~Leaf() = default;

KVR_SHAPECAST_LEAF(SphereShapeCastRBSphereInteraction)
KVR_SHAPECAST_LEAF(SphereShapeCastRBCapsuleInteraction)
KVR_SHAPECAST_LEAF(SphereShapeCastRBBoxInteraction)
KVR_SHAPECAST_LEAF(SphereShapeCastRBConvexPolyhedronInteraction)
KVR_SHAPECAST_LEAF(SphereShapeCastRBCustomTriangleMeshInteraction)
KVR_SHAPECAST_LEAF(CapsuleShapeCastRBSphereInteraction)
KVR_SHAPECAST_LEAF(CapsuleShapeCastRBCapsuleInteraction)
KVR_SHAPECAST_LEAF(CapsuleShapeCastRBBoxInteraction)
KVR_SHAPECAST_LEAF(CapsuleShapeCastRBConvexPolyhedronInteraction)
KVR_SHAPECAST_LEAF(CapsuleShapeCastRBCustomTriangleMeshInteraction)
KVR_SHAPECAST_LEAF(BoxShapeCastRBSphereInteraction)
KVR_SHAPECAST_LEAF(BoxShapeCastRBCapsuleInteraction)
KVR_SHAPECAST_LEAF(BoxShapeCastRBBoxInteraction)
KVR_SHAPECAST_LEAF(BoxShapeCastRBConvexPolyhedronInteraction)
KVR_SHAPECAST_LEAF(BoxShapeCastRBCustomTriangleMeshInteraction)

#undef KVR_SHAPECAST_LEAF

template class ConvexShapeCastRBInteraction<SphereShapeCastElement, RBSphereGeometry>;
template class ConvexShapeCastRBInteraction<SphereShapeCastElement, RBCapsuleGeometry>;
template class ConvexShapeCastRBInteraction<SphereShapeCastElement, RBBoxGeometry>;
template class ConvexShapeCastRBInteraction<SphereShapeCastElement, RBConvexPolyhedronGeometry>;
template class ConvexShapeCastRBInteraction<CapsuleShapeCastElement, RBSphereGeometry>;
template class ConvexShapeCastRBInteraction<CapsuleShapeCastElement, RBCapsuleGeometry>;
template class ConvexShapeCastRBInteraction<CapsuleShapeCastElement, RBBoxGeometry>;
template class ConvexShapeCastRBInteraction<CapsuleShapeCastElement, RBConvexPolyhedronGeometry>;
template class ConvexShapeCastRBInteraction<BoxShapeCastElement, RBSphereGeometry>;
template class ConvexShapeCastRBInteraction<BoxShapeCastElement, RBCapsuleGeometry>;
template class ConvexShapeCastRBInteraction<BoxShapeCastElement, RBBoxGeometry>;
template class ConvexShapeCastRBInteraction<BoxShapeCastElement, RBConvexPolyhedronGeometry>;
template class ConvexShapeCastRBCustomTriangleMeshInteraction<SphereShapeCastElement>;
template class ConvexShapeCastRBCustomTriangleMeshInteraction<CapsuleShapeCastElement>;
template class ConvexShapeCastRBCustomTriangleMeshInteraction<BoxShapeCastElement>;

} // namespace kvr
