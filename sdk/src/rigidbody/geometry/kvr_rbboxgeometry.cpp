#include "rigidbody/kvr_rbboxgeometry.h"

#include "kvr_debug.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "math/kvr_valuecheck.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

#include <cmath>
#include <limits>

namespace kvr {

namespace {

constexpr unsigned int kBoxVertexCount = 8;
/// The signs of vertex i, per axis.
constexpr float kVertexSigns[kBoxVertexCount][3]
    = {{-1, -1, 1}, {1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {-1, 1, 1}, {1, 1, 1}, {-1, 1, -1}, {1, 1, -1}};
/// The faces y = -c, y = +c, z = +c, x = +c, z = -c, x = -c, each counter-clockwise seen from outside.
constexpr int kBoxPolygons[]
    = {0, 2, 3, 1, -1, 4, 5, 7, 6, -1, 0, 1, 5, 4, -1, 1, 3, 7, 5, -1, 3, 2, 6, 7, -1, 2, 0, 4, 6, -1};
constexpr unsigned int kBoxPolygonCount = sizeof(kBoxPolygons) / sizeof(kBoxPolygons[0]);

/// The six slab planes in clipping order, -x, +x, -y, +y, -z, +z, as their outward normals.
constexpr float kSlabNormals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
constexpr int kNoPlane = -1;

Direction slabNormal(int plane)
{
    return Direction(kSlabNormals[plane][0], kSlabNormals[plane][1], kSlabNormals[plane][2], true);
}

/// Whether the faces and bounds built from an edge of length `edge` hold as floats: a face's
/// normal is the cross product of two edges and is normalized by its square, the fourth power of
/// an edge.
bool recordsFit(double edge)
{
    edge = std::fabs(edge);
    return edge * edge * edge * edge <= static_cast<double>(std::numeric_limits<float>::max());
}

/// What a size is called in reports: a full edge length given by axis, or a half size of the
/// corner, with the report of each that is not above 0.
struct SizeName {
    const char* name;
    const char* notPositive;
};
constexpr SizeName kFullSizeNames[3] = {
    {"xSize", "xSize must be greater than zero"},
    {"ySize", "ySize must be greater than zero"},
    {"zSize", "zSize must be greater than zero"},
};
constexpr SizeName kHalfSizeNames[3] = {
    {"corner.x", "corner.x must be greater than zero"},
    {"corner.y", "corner.y must be greater than zero"},
    {"corner.z", "corner.z must be greater than zero"},
};

} // namespace

RBBoxGeometry::RBBoxGeometry() { announce(RemoteDebug::kBoxShape, className()); }

RBBoxGeometry::RBBoxGeometry(float xSize, float ySize, float zSize)
    : m_corner(
        usableSize(xSize, 0, false) / 2.0f, usableSize(ySize, 1, false) / 2.0f, usableSize(zSize, 2, false) / 2.0f)
{
    announce(RemoteDebug::kBoxShape, className());
    initializeBox();
}

RBBoxGeometry::RBBoxGeometry(const Point& corner)
    : m_corner(
        usableSize(corner.getX(), 0, true), usableSize(corner.getY(), 1, true), usableSize(corner.getZ(), 2, true))
{
    announce(RemoteDebug::kBoxShape, className());
    initializeBox();
}

RBBoxGeometry::RBBoxGeometry(const RBBoxGeometry& other) = default;
RBBoxGeometry& RBBoxGeometry::operator=(const RBBoxGeometry& other) = default;
RBBoxGeometry::~RBBoxGeometry() = default;

bool RBBoxGeometry::checkComponent(float value, int axis, bool halfSize)
{
    const SizeName& name = (halfSize ? kHalfSizeNames : kFullSizeNames)[axis];
    if (!acceptsFinite(std::isfinite(value), className(), name.name))
        return false;
    // Taken, such a size left most face planes invalid and the bounding radius infinite, so that
    // bodies passed through the box, with a report from the arithmetic at every step.
    if (!recordsFit(halfSize ? 2.0 * value : value)) {
        KVR_ERROR(
            name.name << " of " << className() << " is too large for its faces and bounds: the value is not taken");
        return false;
    }
    if (!(value > 0.0f))
        KVR_ERROR(name.notPositive);
    return true;
}

float RBBoxGeometry::usableSize(float value, int axis, bool halfSize)
{
    return checkComponent(value, axis, halfSize) ? value : 0.0f;
}

bool RBBoxGeometry::checkCorner(const Point& corner)
{
    // Each component is reported by itself.
    const bool x = checkComponent(corner.getX(), 0, true);
    const bool y = checkComponent(corner.getY(), 1, true);
    const bool z = checkComponent(corner.getZ(), 2, true);
    return x && y && z;
}

void RBBoxGeometry::setCorner(const Point& corner)
{
    if (!checkCorner(corner))
        return;
    m_corner = corner;
    KVR_REMOTE_REPUBLISH(this, "Corner", m_corner);
    initializeBox();
}

void RBBoxGeometry::setSize(int axis, float size)
{
    if (!checkComponent(size, axis, false))
        return;
    m_corner.set(axis, size / 2.0f);
    KVR_REMOTE_REPUBLISH(this, "Corner", m_corner);
    initializeBox();
}

void RBBoxGeometry::setXSize(float size) { setSize(0, size); }

void RBBoxGeometry::setYSize(float size) { setSize(1, size); }

void RBBoxGeometry::setZSize(float size) { setSize(2, size); }

void RBBoxGeometry::scale(float factor)
{
    // A factor that is not finite gives the box no size that is a number.
    if (!(factor > 0.0f && std::isfinite(factor))) {
        KVR_ERROR("RBBoxGeometry::scale - the factor must be greater than zero: " << factor);
        return;
    }
    if (!recordsFit(2.0 * m_corner.getX() * factor) || !recordsFit(2.0 * m_corner.getY() * factor)
        || !recordsFit(2.0 * m_corner.getZ() * factor)) {
        KVR_ERROR("RBBoxGeometry::scale - the factor makes the box too large for its faces and bounds: " << factor);
        return;
    }
    m_corner = m_corner.scale(factor);
    KVR_REMOTE_REPUBLISH(this, "Corner", m_corner);
    initializeBox();
}

void RBBoxGeometry::initializeBox()
{
    Point points[kBoxVertexCount];
    for (unsigned int i = 0; i < kBoxVertexCount; ++i) {
        const float* signs = kVertexSigns[i];
        points[i] = m_corner.multiplyComponentWise(Vector(signs[0], signs[1], signs[2]));
    }
    loadGeometry(points, kBoxVertexCount, kBoxPolygons, kBoxPolygonCount);
    KVR_REMOTE_PUBLISH(this, "Corner", m_corner);
}

bool RBBoxGeometry::clipPlane(float denominator, float numerator, float& tEnter, float& tExit) const
{
    if (denominator > 0.0f) {
        if (denominator * tExit < numerator)
            return false;
        if (denominator * tEnter < numerator)
            tEnter = numerator / denominator;
        return true;
    }
    if (denominator < 0.0f) {
        if (denominator * tEnter < numerator)
            return false;
        if (denominator * tExit < numerator)
            tExit = numerator / denominator;
        return true;
    }
    return numerator <= 0.0f;
}

bool RBBoxGeometry::getLineIntersection(const Point& p0, const Point& p1, float* distance, Direction* normal, int* hint,
    int* triangleIndex, int* extraData) const
{
    return RBGeometry::getLineIntersection(p0, p1, distance, normal, hint, triangleIndex, extraData);
}

bool RBBoxGeometry::getLineIntersections(const Point& p0, const Point& p1, Array<float>* distances,
    Array<Direction>* normals, int*, Array<int>* triangleIndices, Array<int>* extraData) const
{
    ProfilerSection section(Profiler::kRaycastBox);
    const Vector d = p1 - p0;
    const Point& c = m_corner;
    // Each slab plane as (rate of approach, offset), in the order of kSlabNormals.
    const float planes[6][2]
        = {{d.getX(), -p0.getX() - c.getX()}, {-d.getX(), p0.getX() - c.getX()}, {d.getY(), -p0.getY() - c.getY()},
            {-d.getY(), p0.getY() - c.getY()}, {d.getZ(), -p0.getZ() - c.getZ()}, {-d.getZ(), p0.getZ() - c.getZ()}};
    float tEnter = 0.0f;
    float tExit = 1.0f;
    int enterPlane = kNoPlane;
    int exitPlane = kNoPlane;
    for (int i = 0; i < 6; ++i) {
        const float enterBefore = tEnter;
        const float exitBefore = tExit;
        if (!clipPlane(planes[i][0], planes[i][1], tEnter, tExit))
            return false;
        // The normal of a crossing is that of the plane that last moved its parameter.
        if (tEnter != enterBefore)
            enterPlane = i;
        if (tExit != exitBefore)
            exitPlane = i;
    }
    const bool enters = enterPlane != kNoPlane && tEnter > 0.0f;
    const bool leaves = exitPlane != kNoPlane && tExit < 1.0f;
    const auto append = [&](float t, int plane) {
        distances->add(t);
        if (normals)
            normals->add(slabNormal(plane));
        if (triangleIndices)
            triangleIndices->add(0);
        if (extraData)
            extraData->add(0);
    };
    if (enters)
        append(tEnter, enterPlane);
    if (leaves)
        append(tExit, exitPlane);
    return enters || leaves;
}

Point RBBoxGeometry::getClosestPoint(
    const Point& point, bool* inside, Direction* normal, int*, int*, int*, ElementInteraction*)
{
    const float p[3] = {point.getX(), point.getY(), point.getZ()};
    const float c[3] = {m_corner.getX(), m_corner.getY(), m_corner.getZ()};
    float q[3] = {p[0], p[1], p[2]};
    bool isInside = true;
    for (int axis = 0; axis < 3; ++axis) {
        if (p[axis] < -c[axis]) {
            q[axis] = -c[axis];
            isInside = false;
        } else if (p[axis] > c[axis]) {
            q[axis] = c[axis];
            isInside = false;
        }
    }
    Vector faceNormal;
    if (isInside) {
        // To the nearest face; z before y before x on a tie.
        const float gap[3] = {c[0] - std::fabs(q[0]), c[1] - std::fabs(q[1]), c[2] - std::fabs(q[2])};
        int axis;
        if (gap[1] <= gap[0])
            axis = gap[2] <= gap[1] ? 2 : 1;
        else
            axis = gap[2] <= gap[0] ? 2 : 0;
        const float side = q[axis] <= 0.0f ? -1.0f : 1.0f;
        q[axis] += side * gap[axis];
        float n[3] = {0.0f, 0.0f, 0.0f};
        n[axis] = side;
        faceNormal.set(n[0], n[1], n[2]);
    }
    const Point result(q[0], q[1], q[2]);
    if (inside)
        *inside = isInside;
    if (normal)
        *normal = isInside ? Direction(faceNormal, true) : Direction(point - result, false);
    return result;
}

void RBBoxGeometry::serialize(SerializeOutputAdapter* out)
{
    RBConvexPolyhedronGeometry::serialize(out);
    out->writePoint(m_corner);
}

void RBBoxGeometry::serialize(SerializeInputAdapter* in)
{
    RBConvexPolyhedronGeometry::serialize(in);
    in->readPoint(m_corner);
    KVR_REMOTE_PUBLISH(this, "Corner", m_corner);
}

// --- Element ------------------------------------------------------------------------------------

RBBoxElement::RBBoxElement() = default;
RBBoxElement::RBBoxElement(RBBoxGeometry* geometry, RBMaterial* material)
    : RBElement(geometry, material)
{
}
RBBoxElement::RBBoxElement(RBBoxGeometry* geometry, RBMaterial* material, const Frame& frame)
    : RBElement(geometry, material, frame)
{
}
RBBoxElement::RBBoxElement(const RBBoxElement& other) = default;
RBBoxElement& RBBoxElement::operator=(const RBBoxElement& other) = default;
RBBoxElement::~RBBoxElement() { leaveBoundedEntity(); }

void RBBoxElement::computeBounds(AABB& bounds, const Frame& frame) const
{
    const RBBoxGeometry* box = static_cast<const RBBoxGeometry*>(getGeometry());
    bounds.setOrigin(frame.getOrigin());
    if (!box) {
        bounds.setExtent(0.0f, 0.0f, 0.0f);
        return;
    }
    OBB turned(frame.getBase(), frame.getOrigin(), Vector(box->getCorner()).abs());
    bounds.setExtent(turned.getAABBExtent());
}

} // namespace kvr
