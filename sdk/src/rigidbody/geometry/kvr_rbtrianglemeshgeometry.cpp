#include "rigidbody/kvr_rbtrianglemeshgeometry.h"

#include "kvr_debug.h"
#include "kvr_flushableobjectagent.h"
#include "kvr_linesegment.h"
#include "kvr_mathutil.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <utility>

namespace kvr {

namespace {

// Tree boxes are this much larger than tight.
constexpr float kBoxGrowth = 1.01f;
// A quantized coordinate q reads as (q / kQuantizedUnit) scale + offset.
constexpr float kQuantizedUnit = 32767.0f;
constexpr unsigned int kIndicesPerTriangle = 3;
// The fewest index elements of a usable mesh: two triangles need more than three.
constexpr unsigned int kMinimumIndices = 4;

constexpr const char* kVerticesTag = "RBTriangleMeshGeometry/Vertices";
constexpr const char* kIndicesTag = "RBTriangleMeshGeometry/Indices";
constexpr const char* kMaterialListTag = "RBTriangleMeshGeometry/Materials";

template <class T> T readAt(const void* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

unsigned int indexElementSize(int type)
{
    switch (type) {
    case RBTriangleMeshGeometry::kIndexInt:
    case RBTriangleMeshGeometry::kIndexUnsignedInt:
        return 4;
    case RBTriangleMeshGeometry::kIndexShort:
    case RBTriangleMeshGeometry::kIndexUnsignedShort:
        return 2;
    default:
        return 0;
    }
}

void* allocateBlock(unsigned long long bytes, const char* tag)
{
    if (bytes == 0 || bytes > 0xFFFFFFFFull)
        return nullptr;
    return MemoryManager::allocate(unsigned(bytes), __FILE__, __LINE__, tag);
}

KVR_COLD void reportOutOfMemory() { KVR_ERROR("RBTriangleMeshGeometry - out of memory"); }

} // namespace

RBTriangleMeshGeometry::RBTriangleMeshGeometry() { announce(RemoteDebug::kTriangleShape, className()); }

RBTriangleMeshGeometry::RBTriangleMeshGeometry(
    const Point* vertices, unsigned int vertexCount, const int* indices, unsigned int triangleCount)
    : RBTriangleMeshGeometry()
{
    loadGeometry(vertices, vertexCount, indices, triangleCount);
}

RBTriangleMeshGeometry::RBTriangleMeshGeometry(
    const float* vertices, unsigned int vertexCount, const int* indices, unsigned int triangleCount)
    : RBTriangleMeshGeometry()
{
    loadGeometry(vertices, vertexCount, indices, triangleCount);
}

RBTriangleMeshGeometry::RBTriangleMeshGeometry(
    const double* vertices, unsigned int vertexCount, const int* indices, unsigned int triangleCount)
    : RBTriangleMeshGeometry()
{
    loadGeometry(vertices, vertexCount, indices, triangleCount);
}

RBTriangleMeshGeometry::RBTriangleMeshGeometry(const RBTriangleMeshGeometry& other)
    : RBCustomTriangleMeshGeometry(other)
    , AABBTreeMeshProvider()
{
    copyOwnedData(other);
}

RBTriangleMeshGeometry& RBTriangleMeshGeometry::operator=(const RBTriangleMeshGeometry& other)
{
    if (this != &other) {
        deallocateData();
        RBCustomTriangleMeshGeometry::operator=(other);
        copyOwnedData(other);
    }
    return *this;
}

RBTriangleMeshGeometry::~RBTriangleMeshGeometry() { deallocateData(); }

void RBTriangleMeshGeometry::copyOwnedData(const RBTriangleMeshGeometry& other)
{
    m_optimizedTree = other.m_optimizedTree;
    m_obb = other.m_obb;
    m_internalData = other.m_internalData;
    m_vertices = other.m_vertices;
    m_vertexCount = other.m_vertexCount;
    m_vertexStride = other.m_vertexStride;
    m_vertexDataType = other.m_vertexDataType;
    m_vertexOffset = other.m_vertexOffset;
    m_vertexScale = other.m_vertexScale;
    m_indices = other.m_indices;
    m_indicesSize = other.m_indicesSize;
    m_indexStride = other.m_indexStride;
    m_indexDataType = other.m_indexDataType;
    m_extraDataArray = other.m_extraDataArray;
    m_extraDataType = other.m_extraDataType;
    m_materialTable = other.m_materialTable;
    m_triangleMaterialList = nullptr;
    m_boundingRadius = other.m_boundingRadius;
    bool copied = true;
    if (m_internalData) {
        const unsigned long long vertexBytes = sizeof(Point) * (unsigned long long)m_vertexCount;
        const unsigned long long indexBytes = sizeof(unsigned int) * (unsigned long long)m_indicesSize;
        m_vertices = m_vertexCount ? allocateBlock(vertexBytes, kVerticesTag) : nullptr;
        m_indices = m_indicesSize ? allocateBlock(indexBytes, kIndicesTag) : nullptr;
        copied = (m_vertices || !m_vertexCount) && (m_indices || !m_indicesSize);
        if (m_vertices)
            std::memcpy(m_vertices, other.m_vertices, std::size_t(vertexBytes));
        if (m_indices)
            std::memcpy(m_indices, other.m_indices, std::size_t(indexBytes));
    }
    if (copied && other.m_triangleMaterialList) {
        const unsigned int count = getTriangleCount();
        m_triangleMaterialList = static_cast<unsigned char*>(allocateBlock(count, kMaterialListTag));
        if (m_triangleMaterialList)
            std::memcpy(m_triangleMaterialList, other.m_triangleMaterialList, count);
        copied = m_triangleMaterialList != nullptr || count == 0;
    }
    if (!copied) {
        reportOutOfMemory();
        deallocateData();
        setExtent(AABB());
    }
}

// Loading.

void RBTriangleMeshGeometry::loadGeometry(
    const Point* vertices, unsigned int vertexCount, const int* indices, unsigned int triangleCount)
{
    loadInternal(vertices, vertexCount, indices, triangleCount);
}

void RBTriangleMeshGeometry::loadGeometry(
    const float* vertices, unsigned int vertexCount, const int* indices, unsigned int triangleCount)
{
    loadInternal(vertices, vertexCount, indices, triangleCount);
}

void RBTriangleMeshGeometry::loadGeometry(
    const double* vertices, unsigned int vertexCount, const int* indices, unsigned int triangleCount)
{
    loadInternal(vertices, vertexCount, indices, triangleCount);
}

namespace {

Point pointFrom(const Point* vertices, unsigned int i) { return vertices[i]; }
Point pointFrom(const float* vertices, unsigned int i)
{
    return Point(vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]);
}
Point pointFrom(const double* vertices, unsigned int i)
{
    return Point(float(vertices[3 * i]), float(vertices[3 * i + 1]), float(vertices[3 * i + 2]));
}

} // namespace

template <class Coordinate>
void RBTriangleMeshGeometry::loadInternal(
    const Coordinate* coordinates, unsigned int vertexCount, const int* indices, unsigned int triangleCount)
{
    if (vertexCount > kMaxVertices)
        KVR_ERROR("The RBTriangleMeshGeometry can have a maximum of " << int(kMaxVertices) << " vertices");
    if (triangleCount > kMaxTriangles)
        KVR_ERROR("The RBTriangleMeshGeometry can have a maximum of " << int(kMaxTriangles) << " triangles");
    deallocateData();
    const unsigned long long indexCount = (unsigned long long)kIndicesPerTriangle * triangleCount;
    bool usable = true;
    if ((vertexCount && !coordinates) || (triangleCount && !indices)) {
        KVR_ERROR("Triangle mesh: a vertex or index array is missing");
        usable = false;
    } else if (triangleCount > AABBOptimizedTree::kMaxPrimitives) {
        // Beyond this, triangle indices would wrap in the tree.
        usable = false;
    } else {
        m_vertices
            = vertexCount ? allocateBlock(sizeof(Point) * (unsigned long long)vertexCount, kVerticesTag) : nullptr;
        m_indices = indexCount ? allocateBlock(sizeof(unsigned int) * indexCount, kIndicesTag) : nullptr;
        if ((vertexCount && !m_vertices) || (indexCount && !m_indices)) {
            reportOutOfMemory();
            usable = false;
        }
    }
    if (usable) {
        m_vertexCount = vertexCount;
        m_indicesSize = unsigned(indexCount);
        auto* points = static_cast<Point*>(m_vertices);
        for (unsigned int i = 0; i < vertexCount; ++i)
            points[i] = pointFrom(coordinates, i);
        // Negative indices become large ones, which the check below refuses.
        if (indexCount)
            std::memcpy(m_indices, indices, std::size_t(indexCount) * sizeof(unsigned int));
    }
    precalcFeatures(usable && checkData());
}

void RBTriangleMeshGeometry::loadExternalGeometry(void* vertices, unsigned int vertexCount, unsigned int vertexStride,
    void* indices, unsigned int indicesSize, unsigned int indexStride, VertexDataType vertexType,
    IndexDataType indexType, float* vertexOffset, float* vertexScale, void* extraData, ExtraDataType extraDataType)
{
    if (vertexCount > kMaxVertices)
        KVR_ERROR("The RBTriangleMeshGeometry can have a maximum of " << int(kMaxVertices) << " vertices");
    deallocateData();
    m_internalData = false;
    m_vertices = vertices;
    m_vertexCount = vertexCount;
    m_vertexStride = vertexStride;
    m_vertexDataType = vertexType;
    m_vertexOffset = vertexOffset;
    m_vertexScale = vertexScale;
    m_indices = indices;
    m_indicesSize = indicesSize;
    m_indexStride = indexStride;
    m_indexDataType = indexType;
    m_extraDataArray = extraData;
    m_extraDataType = extraDataType;
    if (getTriangleCount() > kMaxTriangles)
        KVR_ERROR("The RBTriangleMeshGeometry can have a maximum of " << int(kMaxTriangles) << " triangles");
    precalcFeatures(checkData());
}

void RBTriangleMeshGeometry::setExternalGeometry(void* vertices, void* indices)
{
    if (m_internalData) {
        // Internal buffers leave no external layout to keep: the mesh starts over, empty,
        // until `loadExternalGeometry` describes the buffers.
        deallocateData();
        setExtent(AABB());
        m_internalData = false;
        m_vertices = vertices;
        m_indices = indices;
        return;
    }
    m_vertices = vertices;
    m_indices = indices;
    if (!checkData())
        precalcFeatures(false);
}

void RBTriangleMeshGeometry::scale(float factor)
{
    if (!m_internalData) {
        KVR_ERROR("Triangle mesh: external vertices belong to the application and are not scaled");
        return;
    }
    auto* points = static_cast<Point*>(m_vertices);
    for (unsigned int i = 0; i < m_vertexCount; ++i)
        points[i] = points[i].scale(factor);
    precalcFeatures(checkData());
}

void RBTriangleMeshGeometry::deallocateData()
{
    if (m_internalData) {
        if (m_vertices)
            MemoryManager::deallocate(m_vertices);
        if (m_indices)
            MemoryManager::deallocate(m_indices);
    }
    if (m_triangleMaterialList)
        MemoryManager::deallocate(m_triangleMaterialList);
    m_triangleMaterialList = nullptr;
    m_vertices = nullptr;
    m_indices = nullptr;
    m_materialTable.clear();
    m_vertexCount = 0;
    m_indicesSize = 0;
    m_boundingRadius = 0;
    m_internalData = true;
    m_optimizedTree.clear();
    m_obb = OBB();
}

bool RBTriangleMeshGeometry::checkData() const
{
    if ((m_vertexCount && !m_vertices) || (m_indicesSize && !m_indices)) {
        KVR_ERROR("Triangle mesh: a vertex or index buffer is missing");
        return false;
    }
    if (!m_internalData) {
        if (indexElementSize(m_indexDataType) == 0) {
            KVR_ERROR("Unexpected index type");
            return false;
        }
        if (m_vertexDataType == kVertexQuantized && (!m_vertexOffset || !m_vertexScale)) {
            KVR_ERROR("Triangle mesh: quantized vertices need an offset and a scale");
            return false;
        }
        // Byte offsets must be addresses of this machine.
        const unsigned long long lastVertex = (unsigned long long)m_vertexStride * m_vertexCount;
        const unsigned long long lastIndex = (unsigned long long)m_indexStride * m_indicesSize;
        if (lastVertex > SIZE_MAX / 2 || lastIndex > SIZE_MAX / 2) {
            KVR_ERROR("Triangle mesh: the buffers are larger than memory");
            return false;
        }
    }
    const unsigned int triangleCount = getTriangleCount();
    if (triangleCount > AABBOptimizedTree::kMaxPrimitives)
        return false; // reported by the load
    for (unsigned int t = 0; t < triangleCount; ++t) {
        unsigned int corner[3] = {0, 0, 0};
        getIndices(t, corner[0], corner[1], corner[2]);
        for (unsigned int index : corner) {
            if (index >= m_vertexCount) {
                KVR_ERROR(
                    "Triangle mesh: triangle " << int(t) << " names vertex " << index << " of only " << m_vertexCount);
                return false;
            }
        }
    }
    return true;
}

void RBTriangleMeshGeometry::precalcFeatures(bool checked)
{
    m_optimizedTree.clear();
    if (!checked) {
        // Nothing half-made stays: no buffers, no tree, and a new version for the holders.
        deallocateData();
        setExtent(AABB());
        return;
    }
    if (m_indicesSize < kMinimumIndices)
        KVR_ERROR("A triangle mesh must contain at least two triangles.");

    float low[3] = {kFloatMax, kFloatMax, kFloatMax};
    float high[3] = {-kFloatMax, -kFloatMax, -kFloatMax};
    float radiusSquared = 0;
    Array<Point> points(m_internalData ? 0 : m_vertexCount);
    for (unsigned int i = 0; i < m_vertexCount; ++i) {
        const Point p = getVertex(i);
        radiusSquared = max(radiusSquared, Vector(p).getLengthSquared());
        for (int c = 0; c < 3; ++c) {
            low[c] = min(low[c], p.get(c));
            high[c] = max(high[c], p.get(c));
        }
        if (!m_internalData)
            points.add(p);
    }
    m_boundingRadius = std::sqrt(radiusSquared);
    if (m_vertexCount > 0) {
        const Point* fitted = m_internalData ? static_cast<const Point*>(m_vertices) : points.getData();
        if (m_internalData || points.getSize() == m_vertexCount)
            m_obb = OBB::findOBB(fitted, m_vertexCount);
    }

    // The build-time tree is needed only to make the query tree.
    {
        AABBTree tree;
        if (tree.Build(this))
            m_optimizedTree.Build(&tree);
    }

    if (m_vertexCount > 0)
        RBCustomTriangleMeshGeometry::setExtent(low[0], high[0], low[1], high[1], low[2], high[2]);
    else
        setExtent(AABB());
}

// Reading the data.

Point RBTriangleMeshGeometry::getVertex(unsigned int index) const
{
    if (KVR_UNLIKELY(index >= m_vertexCount)) {
        KVR_ERROR("Vertex index out of bounds");
        return Point();
    }
    if (m_internalData)
        return static_cast<const Point*>(m_vertices)[index];
    const void* at = byteOffset(m_vertices, std::size_t(index) * m_vertexStride);
    switch (m_vertexDataType) {
    case kVertexFloat: {
        const auto* c = static_cast<const unsigned char*>(at);
        return Point(readAt<float>(c), readAt<float>(c + 4), readAt<float>(c + 8));
    }
    case kVertexDouble: {
        const auto* c = static_cast<const unsigned char*>(at);
        return Point(float(readAt<double>(c)), float(readAt<double>(c + 8)), float(readAt<double>(c + 16)));
    }
    case kVertexQuantized: {
        const auto* c = static_cast<const unsigned char*>(at);
        float coordinate[3];
        for (int k = 0; k < 3; ++k)
            coordinate[k] = float(readAt<short>(c + 2 * k)) / kQuantizedUnit * m_vertexScale[k] + m_vertexOffset[k];
        return Point(coordinate[0], coordinate[1], coordinate[2]);
    }
    default:
        return Point();
    }
}

void RBTriangleMeshGeometry::getIndices(
    unsigned int triangle, unsigned int& i0, unsigned int& i1, unsigned int& i2) const
{
    if (m_internalData) {
        if (KVR_UNLIKELY(triangle >= m_indicesSize / kIndicesPerTriangle)) {
            KVR_ERROR("Invalid triangle index");
            i0 = i1 = i2 = 0;
            return;
        }
        const unsigned int* first = static_cast<const unsigned int*>(m_indices) + kIndicesPerTriangle * triangle;
        i0 = first[0];
        i1 = first[1];
        i2 = first[2];
        return;
    }
    const unsigned int elementSize = indexElementSize(m_indexDataType);
    if (elementSize == 0)
        return;
    const unsigned long long start = (unsigned long long)triangle * m_indexStride;
    if (start + kIndicesPerTriangle * elementSize > (unsigned long long)m_indicesSize * elementSize) {
        i0 = i1 = i2 = 0;
        return;
    }
    const auto* at = static_cast<const unsigned char*>(byteOffset(m_indices, std::size_t(start)));
    unsigned int corner[3];
    for (unsigned int k = 0; k < kIndicesPerTriangle; ++k) {
        const unsigned char* element = at + k * elementSize;
        switch (m_indexDataType) {
        case kIndexShort:
            corner[k] = unsigned(int(readAt<short>(element)));
            break;
        case kIndexUnsignedShort:
            corner[k] = readAt<unsigned short>(element);
            break;
        default:
            corner[k] = readAt<unsigned int>(element);
            break;
        }
    }
    i0 = corner[0];
    i1 = corner[1];
    i2 = corner[2];
}

unsigned int RBTriangleMeshGeometry::getTriangleCount() const
{
    if (m_internalData)
        return m_indicesSize / kIndicesPerTriangle;
    const unsigned int elementSize = indexElementSize(m_indexDataType);
    if (elementSize == 0)
        return 0;
    // A stride of one element reads the buffer as a strip.
    return m_indexStride == elementSize ? m_indicesSize : m_indicesSize / kIndicesPerTriangle;
}

int RBTriangleMeshGeometry::getExtraGeometryData(const unsigned int& triangle) const
{
    if (!m_extraDataArray)
        return 0;
    if (m_extraDataType == kExtraInt)
        return readAt<int>(byteOffset(m_extraDataArray, std::size_t(triangle) * sizeof(int)));
    return readAt<short>(byteOffset(m_extraDataArray, std::size_t(triangle) * sizeof(short)));
}

void RBTriangleMeshGeometry::setExtraDataArray(void* data, ExtraDataType type)
{
    m_extraDataArray = data;
    m_extraDataType = type;
}

void RBTriangleMeshGeometry::setMaterialTable(const Array<RBMaterial*>& table)
{
    if (table.getSize() > kMaxMaterials)
        KVR_ERROR("Material tables can only have " << int(kMaxMaterials) << " entries");
    m_materialTable = table;
}

void RBTriangleMeshGeometry::setTriangleMaterialList(const unsigned char* list)
{
    if (m_triangleMaterialList)
        MemoryManager::deallocate(m_triangleMaterialList);
    m_triangleMaterialList = nullptr;
    const unsigned int count = getTriangleCount();
    if (!list || count == 0)
        return;
    m_triangleMaterialList = static_cast<unsigned char*>(allocateBlock(count, kMaterialListTag));
    if (!m_triangleMaterialList) {
        reportOutOfMemory();
        return;
    }
    std::memcpy(m_triangleMaterialList, list, count);
}

RBMaterial* RBTriangleMeshGeometry::getTriangleMaterial(unsigned int triangle) const
{
    if (!m_triangleMaterialList || triangle >= getTriangleCount())
        return nullptr;
    const unsigned int entry = m_triangleMaterialList[triangle];
    return entry < m_materialTable.getSize() ? m_materialTable[entry] : nullptr;
}

RBTriangle RBTriangleMeshGeometry::makeTriangle(unsigned int triangle) const
{
    unsigned int i0 = 0, i1 = 0, i2 = 0;
    getIndices(triangle, i0, i1, i2);
    return RBTriangle(getVertex(i0), getVertex(i1), getVertex(i2), int(triangle), getExtraGeometryData(triangle),
        getTriangleMaterial(triangle));
}

namespace {

// External data, read through its formats and strides.
Triangle externalCorners(const RBTriangleMeshGeometry& mesh, unsigned int triangle)
{
    unsigned int i0 = 0, i1 = 0, i2 = 0;
    mesh.getIndices(triangle, i0, i1, i2);
    return Triangle(mesh.getVertex(i0), mesh.getVertex(i1), mesh.getVertex(i2));
}

} // namespace

// Inline, since only this file's searches and tree build use it, a ray once for each triangle it reaches.
inline Triangle RBTriangleMeshGeometry::corners(unsigned int triangle) const
{
    if (!m_internalData)
        return externalCorners(*this, triangle);
    // Every stored index was checked against the vertex count when the data came.
    const auto* points = static_cast<const Point*>(m_vertices);
    const unsigned int* first = static_cast<const unsigned int*>(m_indices) + kIndicesPerTriangle * triangle;
    return Triangle(points[first[0]], points[first[1]], points[first[2]]);
}

// The tree's view.

void RBTriangleMeshGeometry::getAABB(const unsigned int* indices, unsigned int count, AABB& box) const
{
    if (!indices || count == 0)
        return;
    float low[3] = {kFloatMax, kFloatMax, kFloatMax};
    float high[3] = {-kFloatMax, -kFloatMax, -kFloatMax};
    for (unsigned int k = 0; k < count; ++k) {
        const Triangle triangle = corners(indices[k]);
        for (unsigned int v = 0; v < 3; ++v) {
            const Point p = triangle.getVertex(v);
            for (int c = 0; c < 3; ++c) {
                low[c] = min(low[c], p.get(c));
                high[c] = max(high[c], p.get(c));
            }
        }
    }
    box.setOrigin((low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2);
    box.setExtent(Vector(high[0] - low[0], high[1] - low[1], high[2] - low[2]).scale(kBoxGrowth / 2));
}

float RBTriangleMeshGeometry::getSplitValue(unsigned int triangle, unsigned int axis) const
{
    const Triangle t = corners(triangle);
    const int c = int(axis);
    return (t.getVertex(0).get(c) + t.getVertex(1).get(c) + t.getVertex(2).get(c)) / 3;
}

float RBTriangleMeshGeometry::getSplitValue(
    const unsigned int* indices, unsigned int count, const AABB&, unsigned int axis) const
{
    if (!indices || count == 0)
        return 0;
    float sum = 0;
    for (unsigned int k = 0; k < count; ++k)
        sum += getSplitValue(indices[k], axis);
    return sum / float(count);
}

bool RBTriangleMeshGeometry::isTriangleValid(unsigned int triangle) const
{
    const Triangle t = corners(triangle);
    return RBTriangle::isValid(t.getVertex(0), t.getVertex(1), t.getVertex(2));
}

// Queries.

void RBTriangleMeshGeometry::collectTriangles(
    const AABB& box, Array<RBTriangle>* triangles, int* hint, ElementInteraction*) const
{
    if (m_optimizedTree.isEmpty())
        return;
    static ScratchContainer<Array<unsigned int>> s_found;
    Array<unsigned int>& found = s_found.get();
    found.clear();
    m_optimizedTree.Collide(box, found, hint);
    for (unsigned int i = 0; i < found.getSize(); ++i)
        triangles->add(makeTriangle(found[i]));
    found.clear();
}

void RBTriangleMeshGeometry::collectTriangles(const OBB& box, Array<RBTriangle>* triangles, int*) const
{
    if (m_optimizedTree.isEmpty())
        return;
    static ScratchContainer<Array<unsigned int>> s_found;
    Array<unsigned int>& found = s_found.get();
    found.clear();
    m_optimizedTree.Collide(box, found, nullptr);
    for (unsigned int i = 0; i < found.getSize(); ++i)
        triangles->add(makeTriangle(found[i]));
    found.clear();
}

bool RBTriangleMeshGeometry::getLineIntersections(const Point& p0, const Point& p1, Array<float>* distances,
    Array<Direction>* normals, int*, Array<int>* triangleIndices, Array<int>* extraData) const
{
    ProfilerSection section(Profiler::kRaycastTriangle);
    static ScratchContainer<Array<unsigned int>> s_found;
    Array<unsigned int>& found = s_found.get();
    found.clear();
    m_optimizedTree.collideSegment(p0, p1, found);
    const LineSegment segment(p0, p1);
    for (unsigned int i = 0; i < found.getSize(); ++i) {
        const RBTriangle triangle = makeTriangle(found[i]);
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
    found.clear();
    return distances->getSize() > 0;
}

namespace {

// The slabs of a segment start + t delta against the quantized boxes of one tree, set up once
// for a whole search. Along an axis with d != 0 a box of quantized centre o and half size e
// spans t = (o q - s) / d -+ e r / |d|, q and r being the tree's dequantization factors, so with
// the products precomputed a box costs a few multiplications and no division.
class QuantizedSlabs {
public:
    static constexpr float kFlatDelta = 1e-20f;

    QuantizedSlabs(const AABBOptimizedTree& tree, const Point& start, const Vector& delta)
    {
        // The factors are what a box of unit words dequantizes to.
        AABBOptimizedNode unit;
        for (int i = 0; i < 3; ++i) {
            unit.m_origin[i] = 1;
            unit.m_extent[i] = 1;
        }
        const AABB factors = tree.dequantizeAABB(&unit);
        float divisors[4] = {1, 1, 1, 1};
        float starts[4] = {0, 0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            const float d = delta.get(i);
            // So small a delta moves the segment less than any box's margin: the axis counts as
            // flat, and no factor overflows. A flat axis divides by 1, which leaves its factors
            // as they are and its offset 0.
            m_flat[i] = std::fabs(d) < kFlatDelta;
            m_anyFlat = m_anyFlat || m_flat[i];
            m_start[i] = start.get(i);
            divisors[i] = m_flat[i] ? 1 : d;
            starts[i] = m_flat[i] ? 0 : m_start[i];
        }
        // The nine quotients in three divisions, each lane rounded as a division of its own.
        const __m128 divisor = _mm_loadu_ps(divisors);
        const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), divisor);
        const Point& q = factors.getOrigin();
        const Vector& r = factors.getExtent();
        m_originScales = _mm_div_ps(_mm_setr_ps(q.getX(), q.getY(), q.getZ(), 0.0f), divisor);
        m_extentScales = _mm_div_ps(_mm_setr_ps(r.getX(), r.getY(), r.getZ(), 0.0f), magnitude);
        m_offsets = _mm_div_ps(_mm_loadu_ps(starts), divisor);
        _mm_storeu_ps(divisors, m_originScales);
        std::memcpy(m_originScale, divisors, sizeof m_originScale);
        _mm_storeu_ps(divisors, m_extentScales);
        std::memcpy(m_extentScale, divisors, sizeof m_extentScale);
        _mm_storeu_ps(divisors, m_offsets);
        std::memcpy(m_offset, divisors, sizeof m_offset);
    }

    /// Where the part 0 <= t <= reach enters the node's box; false when it misses.
    bool enters(const AABBOptimizedNode& node, float reach, float* enter) const
    {
        float low = 0, high = reach;
        if (m_anyFlat) {
            if (!clip<0>(node, low, high) || !clip<1>(node, low, high) || !clip<2>(node, low, high))
                return false;
            *enter = low;
            return true;
        }
        // With no flat axis the three slabs are worked out side by side, each lane with the same
        // operations as `clip`, and then met in the same order.
        __m128 first, last;
        slabs(node, first, last);
        low = max(low, _mm_cvtss_f32(first));
        high = min(high, _mm_cvtss_f32(last));
        if (!(low <= high))
            return false;
        low = max(low, _mm_cvtss_f32(_mm_shuffle_ps(first, first, _MM_SHUFFLE(1, 1, 1, 1))));
        high = min(high, _mm_cvtss_f32(_mm_shuffle_ps(last, last, _MM_SHUFFLE(1, 1, 1, 1))));
        if (!(low <= high))
            return false;
        low = max(low, _mm_cvtss_f32(_mm_movehl_ps(first, first)));
        high = min(high, _mm_cvtss_f32(_mm_movehl_ps(last, last)));
        if (!(low <= high))
            return false;
        *enter = low;
        return true;
    }

    /// `enters` for two nodes at once, with the same arithmetic in the same order for each: bit 0
    /// of the answer is set when the part meets the first node's box, bit 1 the second's.
    unsigned int entersBoth(const AABBOptimizedNode& first, const AABBOptimizedNode& second, float reach,
        float* enterFirst, float* enterSecond) const
    {
        if (m_anyFlat) {
            const unsigned int mask
                = (enters(first, reach, enterFirst) ? 1u : 0u) | (enters(second, reach, enterSecond) ? 2u : 0u);
            return mask;
        }
        __m128 startsFirst, endsFirst, startsSecond, endsSecond;
        slabs(first, startsFirst, endsFirst);
        slabs(second, startsSecond, endsSecond);
        // Lanes 0 and 1 hold the two nodes' slab along one axis.
        const __m128 startsXY = _mm_unpacklo_ps(startsFirst, startsSecond);
        const __m128 endsXY = _mm_unpacklo_ps(endsFirst, endsSecond);
        const __m128 startsZ = _mm_unpackhi_ps(startsFirst, startsSecond);
        const __m128 endsZ = _mm_unpackhi_ps(endsFirst, endsSecond);
        __m128 low = _mm_setzero_ps();
        __m128 high = _mm_set1_ps(reach);
        low = laneMax(low, startsXY);
        high = laneMin(high, endsXY);
        __m128 meets = _mm_cmple_ps(low, high);
        low = laneMax(low, _mm_movehl_ps(startsXY, startsXY));
        high = laneMin(high, _mm_movehl_ps(endsXY, endsXY));
        meets = _mm_and_ps(meets, _mm_cmple_ps(low, high));
        low = laneMax(low, startsZ);
        high = laneMin(high, endsZ);
        meets = _mm_and_ps(meets, _mm_cmple_ps(low, high));
        *enterFirst = _mm_cvtss_f32(low);
        *enterSecond = _mm_cvtss_f32(_mm_shuffle_ps(low, low, _MM_SHUFFLE(1, 1, 1, 1)));
        return unsigned(_mm_movemask_ps(meets)) & 3u;
    }

private:
    /// The starts and ends of a node's three slabs, lanes x, y, z (the fourth lane borrows a
    /// neighbour's word and is multiplied by a zero factor). The node's six words are read at once,
    /// origins signed and extents unsigned.
    void slabs(const AABBOptimizedNode& node, __m128& starts, __m128& ends) const
    {
        static_assert(sizeof(AABBOptimizedNode) == 16, "a node is read as one 16-byte word");
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&node));
        const __m128 origin = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16));
        const __m128 extent
            = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_srli_si128(words, 3 * sizeof(short)), _mm_setzero_si128()));
        const __m128 middle = _mm_sub_ps(_mm_mul_ps(origin, m_originScales), m_offsets);
        const __m128 half = _mm_mul_ps(extent, m_extentScales);
        starts = _mm_sub_ps(middle, half);
        ends = _mm_add_ps(middle, half);
    }

    // `max` and `min` of the math library, lane by lane, in one instruction each. The library's
    // pair picks by the sign of a - b; maxps answers a > b ? a : b and minps (with its operands
    // swapped) b < a ? b : a. These choose the same value for every pair, a value that is not a
    // number included (it comes out, or is passed over, just as there), except that of two zeros
    // of either sign either may come out, which no comparison tells apart. Only with denormals
    // flushed, as in the step, can a - b of two different numbers come out zero, and only for
    // numbers below 2^-102; there the library's pair takes them as equal where these order them,
    // which moves an entry distance that close to the segment's start by less than 2^-126: a tie.
    static __m128 laneMax(__m128 a, __m128 b) { return _mm_max_ps(a, b); }
    static __m128 laneMin(__m128 a, __m128 b) { return _mm_min_ps(b, a); }

    // One axis at a time, so that the three are written out without a loop.
    template <int i> bool clip(const AABBOptimizedNode& node, float& low, float& high) const
    {
        const float middle = float(node.m_origin[i]) * m_originScale[i] - m_offset[i];
        const float half = float(node.m_extent[i]) * m_extentScale[i];
        // Along a flat axis middle is the box's centre and half its half size.
        if (m_flat[i])
            return std::fabs(m_start[i] - middle) <= half;
        low = max(low, middle - half);
        high = min(high, middle + half);
        return low <= high;
    }

    float m_originScale[3];
    float m_extentScale[3];
    float m_offset[3];
    // The same factors, one four-lane word each (the fourth lane zero).
    __m128 m_originScales;
    __m128 m_extentScales;
    __m128 m_offsets;
    float m_start[3];
    bool m_flat[3];
    bool m_anyFlat = false;
};

} // namespace

int RBTriangleMeshGeometry::castSegment(const Point& p0, const Vector& delta, float* fraction) const
{
    // Front to back: of two children the one the segment enters first is searched first, and a
    // box entered beyond the nearest hit so far is skipped, so a ray stops descending soon after
    // it meets the surface.
    const AABBOptimizedNode* nodes = m_optimizedTree.getNodes();
    struct Pending {
        unsigned short word;
        float enter;
    };
    Pending pending[2 * AABBOptimizedTree::kMaxDepth + 2];
    unsigned int top = 0;
    int best = -1;
    float reach = 1;
    float enter = 0;
    if (m_optimizedTree.isEmpty())
        return -1;
    const QuantizedSlabs slabs(m_optimizedTree, p0, delta);
    if (!slabs.enters(nodes[0], reach, &enter))
        return -1;
    const LineSegment segment(p0, delta);
    // Beyond the first hit only a strictly nearer one counts.
    auto testLeaf = [&](unsigned short word) {
        float t = 0;
        if (corners(word >> 1u).intersects(segment, &t) && (best < 0 ? t <= reach : t < reach)) {
            best = int(word >> 1u);
            reach = t;
        }
    };
    // The search goes straight down into the nearer child whose box it enters and leaves the other
    // pending; a child is entered within the reach it was met with, so only a hit since then can
    // put it out of reach.
    unsigned short word = 0;
    for (;;) {
        const AABBOptimizedNode& node = nodes[word >> 1];
        // The children in order, left then right: a hit in a left leaf shortens the reach with which
        // the right child's box is met. Two inner children, the case of most nodes, come first.
        const bool leftLeaf = node.m_left & 1u, rightLeaf = node.m_right & 1u;
        if (!leftLeaf && !rightLeaf) {
            float enterLeft = 0, enterRight = 0;
            const unsigned int met
                = slabs.entersBoth(nodes[node.m_left >> 1], nodes[node.m_right >> 1], reach, &enterLeft, &enterRight);
            if (met != 0) {
                // Of two met, the nearer first (of two entered at once, the right one) and the
                // other pending; of one, that one. The other is written either way and kept only
                // when both were met. Which child comes next is left to branches, not to selects:
                // neighbouring rays take the same turns, so the processor predicts them and
                // starts on the next node before this one's boxes are met, where a conditional
                // move would make every step of the descent wait for the whole test.
                const bool both = met == 3u;
                const bool leftFirst = both ? enterRight > enterLeft : (met & 1u) != 0;
                pending[top].word = leftFirst ? node.m_right : node.m_left;
                pending[top].enter = leftFirst ? enterRight : enterLeft;
                top += both ? 1 : 0;
                word = leftFirst ? node.m_left : node.m_right;
                continue;
            }
        } else if (!leftLeaf || !rightLeaf) {
            if (leftLeaf)
                testLeaf(node.m_left);
            const unsigned short child = leftLeaf ? node.m_right : node.m_left;
            const bool met = slabs.enters(nodes[child >> 1], reach, &enter);
            if (rightLeaf)
                testLeaf(node.m_right);
            if (met && !(enter > reach)) {
                word = child;
                continue;
            }
        } else {
            testLeaf(node.m_left);
            testLeaf(node.m_right);
        }
        // Nothing to go down into here: the latest pending box still within reach.
        while (top > 0 && pending[top - 1].enter > reach)
            --top;
        if (top == 0)
            break;
        word = pending[--top].word;
    }
    if (best >= 0)
        *fraction = reach;
    return best;
}

bool RBTriangleMeshGeometry::getLineIntersection(const Point& p0, const Point& p1, float* distance, Direction* normal,
    int*, int* triangleIndex, int* extraData) const
{
    ProfilerSection section(Profiler::kRaycastTriangle);
    float fraction = 0;
    const int best = castSegment(p0, p0.getVectorTo(p1), &fraction);
    if (best < 0)
        return false;
    // Only what the caller asks for is read: the material the whole triangle would carry is not.
    if (distance)
        *distance = fraction;
    if (normal)
        *normal = corners(unsigned(best)).getNormal();
    if (triangleIndex)
        *triangleIndex = best;
    if (extraData)
        *extraData = getExtraGeometryData(unsigned(best));
    return true;
}

float RBTriangleMeshGeometry::getPointDistance(
    const Point& point, Point* closest, Direction* normal, float maxDistance, int* triangleIndex, int* extraData) const
{
    auto measure = [this, &point](unsigned int triangle) {
        return corners(triangle).getSquaredDistanceTo(point, nullptr, nullptr);
    };
    float squared = 0;
    const float limit = maxDistance < kFloatMax ? maxDistance * maxDistance : kFloatMax;
    const int best = m_optimizedTree.findNearest(point, limit, measure, &squared);
    if (best < 0)
        return kFloatMax;
    if (closest || normal) {
        const RBTriangle triangle = makeTriangle(unsigned(best));
        if (closest)
            *closest = triangle.getClosestPoint(point);
        if (normal)
            *normal = triangle.getNormal();
        if (triangleIndex)
            *triangleIndex = best;
        if (extraData)
            *extraData = triangle.getExtraData();
    }
    return std::sqrt(squared);
}

Point RBTriangleMeshGeometry::getClosestPoint(
    const Point& point, bool* inside, Direction* normal, int*, int* triangleIndex, int* subFeature, ElementInteraction*)
{
    Point closest;
    getPointDistance(point, &closest, normal, kFloatMax, triangleIndex, subFeature);
    if (inside)
        *inside = false;
    return closest;
}

// The stored form.

void RBTriangleMeshGeometry::serialize(SerializeOutputAdapter* out)
{
    RBCustomTriangleMeshGeometry::serialize(out);
    out->writeBool(m_internalData);
    out->writeUInt32(m_vertexCount);
    out->writeUInt32(m_indicesSize);
    if (m_internalData) {
        const auto* points = static_cast<const Point*>(m_vertices);
        for (unsigned int i = 0; i < m_vertexCount; ++i)
            out->writePoint(points[i]);
        const auto* indices = static_cast<const unsigned int*>(m_indices);
        for (unsigned int i = 0; i < m_indicesSize; ++i)
            out->writeUInt32(indices[i]);
    } else {
        // Where the buffers were: words kept by the format, written as zeros since no other
        // process could use an address.
        const unsigned int placeholder = 0;
        out->writeUInt32(placeholder);
        out->writeUInt32(placeholder);
    }
    out->writeReal(m_boundingRadius);
    out->writeOBB(m_obb);
    m_optimizedTree.write(out);
    out->writeInt32(int(m_materialTable.getSize()));
    for (unsigned int i = 0; i < m_materialTable.getSize(); ++i)
        out->writeReference(m_materialTable[i]);
    out->writeBool(m_triangleMaterialList != nullptr);
    if (m_triangleMaterialList)
        out->writeData(m_triangleMaterialList, getTriangleCount());
}

void RBTriangleMeshGeometry::serialize(SerializeInputAdapter* in)
{
    deallocateData();
    RBCustomTriangleMeshGeometry::serialize(in);
    const AABB extent = getAABB();
    const bool internal = in->readBool();
    // The smallest stored point is three Reals; an external form stores no elements at all.
    const unsigned int vertexCount = internal ? in->readCount(3 * sizeof(float)) : in->readUInt32();
    const unsigned int indicesSize = internal ? in->readCount(sizeof(unsigned int)) : in->readUInt32();
    bool usable = !in->hasFailed();
    if (internal && usable) {
        m_vertices
            = vertexCount ? allocateBlock(sizeof(Point) * (unsigned long long)vertexCount, kVerticesTag) : nullptr;
        m_indices = indicesSize ? allocateBlock(sizeof(unsigned int) * (unsigned long long)indicesSize, kIndicesTag)
                                : nullptr;
        if ((vertexCount && !m_vertices) || (indicesSize && !m_indices)) {
            KVR_ERROR("RBTriangleMeshGeometry::serialize - out of memory");
            in->fail("out of memory");
            usable = false;
        } else {
            m_vertexCount = vertexCount;
            m_indicesSize = indicesSize;
            auto* points = static_cast<Point*>(m_vertices);
            for (unsigned int i = 0; i < vertexCount; ++i)
                points[i] = in->readPoint();
            auto* indices = static_cast<unsigned int*>(m_indices);
            for (unsigned int i = 0; i < indicesSize; ++i)
                indices[i] = in->readUInt32();
        }
    } else if (!internal) {
        // The application's buffers are not in the file: the mesh stays empty until they are
        // supplied again with `loadExternalGeometry`.
        in->readUInt32();
        in->readUInt32();
    }
    m_boundingRadius = in->readReal();
    in->readOBB(m_obb);
    const unsigned int triangleCount = internal ? indicesSize / kIndicesPerTriangle : 0;
    if (usable)
        m_optimizedTree.read(in, internal ? triangleCount : AABBOptimizedTree::kMaxPrimitives);
    const int materialCount = in->readInt32();
    if (materialCount < 0 || !in->checkCount((unsigned long long)materialCount, sizeof(unsigned int)))
        in->fail("a bad material count");
    for (int i = 0; i < materialCount && !in->hasFailed(); ++i)
        m_materialTable.add(in->readReferenceTo<RBMaterial>());
    if (in->readBool()) {
        // What a mesh that reads counts as its triangles: an external writer's count is not
        // known, so its list is taken as one byte per three index elements.
        const unsigned int listCount = internal ? triangleCount : indicesSize / kIndicesPerTriangle;
        if (in->checkCount(listCount, 1) && listCount > 0) {
            auto* list = static_cast<unsigned char*>(allocateBlock(listCount, kMaterialListTag));
            if (list) {
                in->readData(list, listCount);
                if (internal)
                    m_triangleMaterialList = list;
                else
                    MemoryManager::deallocate(list);
            } else {
                in->fail("out of memory");
            }
        }
    }
    if (!internal || in->hasFailed() || !checkData()) {
        deallocateData();
        if (!internal)
            m_internalData = false;
    }
    setExtent(extent);
}

// The element.

RBTriangleMeshElement::RBTriangleMeshElement() = default;

RBTriangleMeshElement::RBTriangleMeshElement(RBTriangleMeshGeometry* geometry, RBMaterial* material)
    : RBCustomTriangleMeshElement(geometry, material)
{
}

RBTriangleMeshElement::RBTriangleMeshElement(RBTriangleMeshGeometry* geometry, RBMaterial* material, const Frame& frame)
    : RBCustomTriangleMeshElement(geometry, material, frame)
{
}

RBTriangleMeshElement::RBTriangleMeshElement(const RBTriangleMeshElement& other) = default;

RBTriangleMeshElement::~RBTriangleMeshElement() { leaveBoundedEntity(); }

void RBTriangleMeshElement::computeBounds(AABB& bounds, const Frame& frame) const
{
    RBGeometry* geometry = getGeometry();
    if (!geometry || !geometry->hasCapability(RBTriangleMeshGeometry::classID())) {
        bounds = AABB(frame.getOrigin(), Vector());
        return;
    }
    const OBB& obb = static_cast<RBTriangleMeshGeometry*>(geometry)->getOBB();
    bounds = frame.transformToParent(obb).getAABB();
}

} // namespace kvr
