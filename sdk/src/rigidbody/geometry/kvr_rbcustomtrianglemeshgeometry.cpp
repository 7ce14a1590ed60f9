/*
 * Answers line and closest-point queries for shapes that hand out their triangles on demand. A
 * query asks collectTriangles for the triangles in a box and then tests them one by one. Changes
 * of the box go through setExtent, which stores it, moves the version on and passes that version
 * to the triangle cache; the six-number form and the reading serialize both end there. When a
 * debug viewer wants objects, setExtent also has the triangles packed into a byte block and sent.
 * The element at the end turns the geometry's box into bounds in a given frame.
 */
#include "rigidbody/kvr_rbcustomtrianglemeshgeometry.h"

#include "kvr_flushableobjectagent.h"
#include "kvr_linesegment.h"
#include "kvr_mathutil.h"
#include "kvr_obb.h"
#include "kvr_remotedebug.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

#include <cstring>

namespace kvr {

namespace {

// A segment's query box is grown by this on every axis, so that segments along an axis still
// find the triangles they touch.
constexpr float kSegmentBoxMargin = 0.01f;
// The viewer's box is the extent grown by this share of its half diagonal.
constexpr float kViewerBoxGrowth = 0.01f;
// Each vertex of a viewer block: three floats and four bytes of padding.
constexpr unsigned int kViewerVertexBytes = 16;

// Writes the lowest byte first whatever the machine's own order: 0x01020304 is stored as 04, 03,
// 02, 01.
void putLittleEndian(unsigned char* at, unsigned int word)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(word >> (8 * i));
}

} // namespace

RBCustomTriangleMeshGeometry::RBCustomTriangleMeshGeometry() { announce(RemoteDebug::kTriangleShape, className()); }

RBCustomTriangleMeshGeometry::RBCustomTriangleMeshGeometry(const RBCustomTriangleMeshGeometry& other)
    : RBGeometry(other)
    , m_extent(other.m_extent)
    , m_version(other.m_version)
{
    // The cached triangles are not copied; the new cache only has to learn the version taken over
    // from the other geometry.
    m_triangleCache.setGeometryVersion(m_version);
}

RBCustomTriangleMeshGeometry& RBCustomTriangleMeshGeometry::operator=(const RBCustomTriangleMeshGeometry& other)
{
    // Assigning a geometry to itself leaves even the version alone. Otherwise versions 3 and 7
    // give 8, whichever side holds the 7.
    if (this != &other) {
        RBGeometry::operator=(other);
        m_extent = other.m_extent;
        // The version moves on, so that holders of this geometry's triangles let them go.
        m_version = (other.m_version > m_version ? other.m_version : m_version) + 1;
        m_triangleCache.setGeometryVersion(m_version);
    }
    return *this;
}

RBCustomTriangleMeshGeometry::~RBCustomTriangleMeshGeometry() = default;

bool RBCustomTriangleMeshGeometry::hasTriangleMaterials() const { return false; }

RBMaterial* RBCustomTriangleMeshGeometry::getTriangleMaterial(unsigned int) const { return nullptr; }

// Hits are appended in the order collectTriangles delivers the triangles, not by distance. Each
// array the caller asked for gets one entry per hit, so equal positions describe the same hit.
bool RBCustomTriangleMeshGeometry::getLineIntersections(const Point& p0, const Point& p1, Array<float>* distances,
    Array<Direction>* normals, int* hint, Array<int>* triangleIndices, Array<int>* extraData) const
{
    // The working array is kept between calls. A collectTriangles that started this same query
    // again would clear the list still in use.
    static ScratchContainer<Array<RBTriangle>> s_triangles;
    Array<RBTriangle>& triangles = s_triangles.get();
    triangles.clear();
    // The box is centred on the segment's midpoint. From (0, 0, 0) to (4, -2, 0) the half vector
    // is (2, -1, 0), so the half extents are (2, 1, 0); abs is needed because the segment may run
    // toward negative coordinates.
    const Vector half = p0.getVectorTo(p1).scale(0.5f);
    AABB box(p0 + half, half.abs());
    box.enlarge(kSegmentBoxMargin);
    collectTriangles(box, &triangles, hint, nullptr);
    const LineSegment segment(p0, p1);
    for (unsigned int i = 0; i < triangles.getSize(); ++i) {
        const RBTriangle& triangle = triangles[i];
        float t = 0;
        if (!triangle.intersects(segment, &t))
            continue;
        distances->add(t);
        if (normals)
            normals->add(triangle.getNormal());
        if (triangleIndices)
            triangleIndices->add(triangle.getTriangleIndex());
        if (extraData)
            extraData->add(triangle.getExtraData());
    }
    triangles.clear();
    // The answer is read from the caller's array, so that array must come in empty, as
    // getLineIntersection in the base class sees to.
    return distances->getSize() > 0;
}

Point RBCustomTriangleMeshGeometry::getClosestPoint(const Point& point, bool* inside, Direction* normal, int*,
    int* triangleIndex, int*, ElementInteraction* interaction)
{
    static ScratchContainer<Array<RBTriangle>> s_triangles;
    Array<RBTriangle>& triangles = s_triangles.get();
    triangles.clear();
    // The search asks for everything within the extent, so its cost grows with the whole mesh, and
    // the extent has to cover the mesh for the answer to be the closest.
    collectTriangles(m_extent, &triangles, nullptr, interaction);
    Point closest;
    float best = kFloatMax;
    for (unsigned int i = 0; i < triangles.getSize(); ++i) {
        const RBTriangle& triangle = triangles[i];
        const Point candidate = triangle.getClosestPoint(point);
        const float distance = point.getDistanceTo(candidate);
        // Among equally distant triangles the first one delivered wins. If there are no triangles,
        // normal and triangleIndex stay as the caller left them.
        if (distance < best) {
            best = distance;
            closest = candidate;
            if (normal)
                *normal = triangle.getNormal();
            if (triangleIndex)
                *triangleIndex = triangle.getTriangleIndex();
        }
    }
    triangles.clear();
    if (inside)
        *inside = false;
    return closest;
}

void RBCustomTriangleMeshGeometry::setExtent(float minX, float maxX, float minY, float maxY, float minZ, float maxZ)
{
    // Turns limits into centre and half size: minX 2 and maxX 6 give centre 4 and half extent 2.
    setExtent(AABB(Point((minX + maxX) / 2, (minY + maxY) / 2, (minZ + maxZ) / 2),
        Vector((maxX - minX) / 2, (maxY - minY) / 2, (maxZ - minZ) / 2)));
}

void RBCustomTriangleMeshGeometry::setExtent(const AABB& box)
{
    // The box has to be stored before publishing, because publishExtentTriangles reads it from the
    // member.
    m_extent = box;
    if (RemoteDebug::wants(RemoteDebug::kObjectMask))
        publishExtentTriangles();
    // Each call counts as a change, even with an equal box, so a shape whose triangles moved
    // inside the same box can still make the cached ones out of date.
    ++m_version;
    m_triangleCache.setGeometryVersion(m_version);
}

void RBCustomTriangleMeshGeometry::publishExtentTriangles()
{
    AABB box = m_extent;
    // Half extents of (3, 4, 0) have length 5, so the box grows by 0.05.
    box.enlarge(kViewerBoxGrowth * box.getExtent().getLength());
    Array<RBTriangle> triangles;
    collectTriangles(box, &triangles, nullptr, nullptr);
    Array<Point> vertices(3 * triangles.getSize());
    for (unsigned int i = 0; i < triangles.getSize(); ++i) {
        for (unsigned int k = 0; k < 3; ++k)
            vertices.add(triangles[i].getVertex(k));
    }
    // publishTriangleData reads three points per triangle, so a list that came out shorter must
    // not be passed on.
    if (vertices.getSize() == 3 * triangles.getSize())
        publishTriangleData(vertices.getData(), triangles.getSize(), "RBCustomTriangleMeshGeoemtry DebuggerData");
}

void RBCustomTriangleMeshGeometry::publishTriangleData(
    const Point* vertices, unsigned int triangleCount, const char* tag) const
{
    // One triangle takes 4 + 3 * 16 = 52 bytes. The sum is made in 64 bits, so that a large count
    // is turned away below instead of wrapping to a small block that the loop would overrun.
    const unsigned long long bytes = 4ull + 3ull * kViewerVertexBytes * triangleCount;
    if (bytes > 0xFFFFFFFFull)
        return;
    auto* block = static_cast<unsigned char*>(MemoryManager::allocate(unsigned(bytes), __FILE__, __LINE__, tag));
    if (!block)
        return;
    // The loop writes only twelve of each vertex's sixteen bytes; this makes the padding zero.
    std::memset(block, 0, std::size_t(bytes));
    // The leading word holds the size of the whole block, its own four bytes included.
    putLittleEndian(block, unsigned(bytes));
    unsigned char* at = block + 4;
    for (unsigned int v = 0; v < 3 * triangleCount; ++v, at += kViewerVertexBytes) {
        for (int c = 0; c < 3; ++c) {
            const float value = vertices[v].get(c);
            unsigned int bits;
            std::memcpy(&bits, &value, sizeof bits);
            putLittleEndian(at + 4 * c, bits);
        }
    }
    RemoteDebug::writeParameter(block, this, true, "Triangle data", RemoteDebug::kObjectMask);
    // The block lives only for the call above and is released here by the function that allocated
    // it.
    MemoryManager::deallocate(block);
}

void RBCustomTriangleMeshGeometry::serialize(SerializeOutputAdapter* out)
{
    RBGeometry::serialize(out);
    out->writePoint(m_extent.getOrigin());
    out->writeVector(m_extent.getExtent());
}

void RBCustomTriangleMeshGeometry::serialize(SerializeInputAdapter* in)
{
    RBGeometry::serialize(in);
    const Point origin = in->readPoint();
    Vector extent = in->readVector();
    // A stored box is never negative; a damaged one counts as empty.
    if (!(extent.getX() >= 0 && extent.getY() >= 0 && extent.getZ() >= 0)) {
        // The negated test also catches an extent that is not a number.
        in->fail("a negative extent");
        extent = Vector();
    }
    // Going through setExtent moves the version on, so triangles cached before the read are not
    // taken for current ones.
    setExtent(AABB(origin, extent));
}

RBCustomTriangleMeshElement::RBCustomTriangleMeshElement() = default;

RBCustomTriangleMeshElement::RBCustomTriangleMeshElement(RBCustomTriangleMeshGeometry* geometry, RBMaterial* material)
    : RBElement(geometry, material)
{
}

RBCustomTriangleMeshElement::RBCustomTriangleMeshElement(
    RBCustomTriangleMeshGeometry* geometry, RBMaterial* material, const Frame& frame)
    : RBElement(geometry, material, frame)
{
}

RBCustomTriangleMeshElement::RBCustomTriangleMeshElement(const RBCustomTriangleMeshElement& other) = default;

// Leaves here rather than in a base destructor, while virtual calls still reach this class's
// overrides.
RBCustomTriangleMeshElement::~RBCustomTriangleMeshElement() { leaveBoundedEntity(); }

RBCustomTriangleMeshGeometry* RBCustomTriangleMeshElement::getCustomTriangleMeshGeometry() const
{
    // The class is tested before the cast; an empty slot or a geometry of another class gives
    // null.
    RBGeometry* geometry = getGeometry();
    return geometry && geometry->hasCapability(RBCustomTriangleMeshGeometry::classID())
        ? static_cast<RBCustomTriangleMeshGeometry*>(geometry)
        : nullptr;
}

void RBCustomTriangleMeshElement::computeBounds(AABB& bounds, const Frame& frame) const
{
    const RBCustomTriangleMeshGeometry* geometry = getCustomTriangleMeshGeometry();
    const AABB extent = geometry ? geometry->getAABB() : AABB();
    // The box is turned with the frame and then boxed again along the parent's axes, so it can
    // grow: half extents of 1 turned 45 degrees about y reach about 1.41 along x and z.
    bounds = frame.transformToParent(extent).getAABB();
}

} // namespace kvr
