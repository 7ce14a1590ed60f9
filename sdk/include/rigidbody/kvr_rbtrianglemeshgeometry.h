#pragma once

#include "kvr_obb.h"
#include "rigidbody/kvr_aabboptimizedtree.h"
#include "rigidbody/kvr_aabbtree.h"
#include "rigidbody/kvr_rbcustomtrianglemeshgeometry.h"

namespace kvr {

/// The library's stored triangle mesh: a vertex array and an index array, either copied into
/// buffers the geometry owns (internal data) or read in place from the application's buffers
/// (external data, in the formats below). Every load fits an oriented box and a bounding radius,
/// sets the extent and builds a quantized box tree, through which all queries run.
///
/// Limits: at most 32768 triangles, since triangle indices travel in 15 bits through the tree.
/// Counts above 32767 vertices or triangles are reported; a mesh of more triangles than the tree
/// can number stays empty. Vertex indices are read in full, so any vertex count works. A mesh
/// whose index names a vertex it does not have stays empty. A usable mesh has at least two
/// valid triangles (`RBTriangle::isValid`); others are left out of the tree and never found.
///
/// External buffers, the 16-bit quantization's offset and scale and the extra data array stay
/// the application's and must outlive their use here. Every query on an empty mesh is safe and
/// finds nothing.
///
/// The stored form holds internal data in full; of external buffers it holds only the counts,
/// so a mesh read from it stays empty until `loadExternalGeometry` supplies them again.
class KVR_API RBTriangleMeshGeometry : public RBCustomTriangleMeshGeometry, public AABBTreeMeshProvider {
    KVR_ITEM(RBTriangleMeshGeometry, RBCustomTriangleMeshGeometry)
    KVR_SERIALIZED

public:
    /// What an external vertex holds at its start (values are part of the interface).
    enum VertexDataType : int {
        kVertexFloat = 0,
        kVertexDouble = 1,
        /// Three signed 16-bit q, each read as (q / 32767) scale + offset, per axis.
        kVertexQuantized = 2,
    };
    /// What an external index element is.
    enum IndexDataType : int {
        kIndexInt = 0,
        kIndexUnsignedInt = 1,
        kIndexShort = 2,
        kIndexUnsignedShort = 3,
    };
    /// One extra data word per triangle; any value but 0 reads signed 16-bit words.
    enum ExtraDataType : int {
        kExtraInt = 0,
        kExtraShort = 1,
    };

    static constexpr unsigned int kMaxVertices = 32767;
    static constexpr unsigned int kMaxTriangles = 32767;
    static constexpr unsigned int kMaxMaterials = 256;

    RBTriangleMeshGeometry();
    RBTriangleMeshGeometry(
        const Point* vertices, unsigned int vertexCount, const int* indices, unsigned int triangleCount);
    RBTriangleMeshGeometry(
        const float* vertices, unsigned int vertexCount, const int* indices, unsigned int triangleCount);
    RBTriangleMeshGeometry(
        const double* vertices, unsigned int vertexCount, const int* indices, unsigned int triangleCount);
    /// The copy owns copies of what this mesh owns; external buffers stay shared.
    RBTriangleMeshGeometry(const RBTriangleMeshGeometry& other);
    RBTriangleMeshGeometry& operator=(const RBTriangleMeshGeometry& other);
    ~RBTriangleMeshGeometry() override;

    /// Copies `vertexCount` vertices (x, y, z each; doubles are narrowed) and three indices per
    /// triangle into buffers of the mesh, and rebuilds everything derived from them. Null
    /// arrays with counts, indices outside the vertices, or counts that overflow are reported
    /// and leave the mesh empty.
    void loadGeometry(const Point* vertices, unsigned int vertexCount, const int* indices, unsigned int triangleCount);
    void loadGeometry(const float* vertices, unsigned int vertexCount, const int* indices, unsigned int triangleCount);
    void loadGeometry(const double* vertices, unsigned int vertexCount, const int* indices, unsigned int triangleCount);
    /// Reads the application's buffers in place: vertex i at byte i·vertexStride, triangle t's
    /// three consecutive index elements at byte t·indexStride of a buffer of `indicesSize`
    /// elements. An index stride of one element reads a strip (triangle t uses elements t, t+1,
    /// t+2, and the last two read as degenerate). `vertexOffset` and `vertexScale` (three floats
    /// each) are needed for quantized vertices only. The buffers are checked as for
    /// `loadGeometry`.
    void loadExternalGeometry(void* vertices, unsigned int vertexCount, unsigned int vertexStride, void* indices,
        unsigned int indicesSize, unsigned int indexStride, VertexDataType vertexType, IndexDataType indexType,
        float* vertexOffset, float* vertexScale, void* extraData, ExtraDataType extraDataType);
    /// Swaps in other buffers of the same layout and contents; counts, strides, types and the
    /// tree stay. Indices outside the vertices leave the mesh empty, and so does a mesh that had
    /// internal data, which has no external layout to keep.
    void setExternalGeometry(void* vertices, void* indices);
    /// Multiplies every vertex by `factor` about the local origin and rebuilds what derives
    /// from them. External data belongs to the application and is reported and left alone.
    void scale(float factor);

    /// One word per triangle, of the given type, owned by the application; null for none.
    void setExtraDataArray(void* data, ExtraDataType type);
    void* getExtraDataArray() const { return m_extraDataArray; }
    /// Copies the table; more than 256 entries are reported (a triangle's byte reaches only the
    /// first 256).
    void setMaterialTable(const Array<RBMaterial*>& table);
    const Array<RBMaterial*>& getMaterialTable() const { return m_materialTable; }
    /// Copies one table index per triangle; null removes the list.
    void setTriangleMaterialList(const unsigned char* list);
    const unsigned char* getTriangleMaterialList() const { return m_triangleMaterialList; }
    bool hasTriangleMaterials() const override { return m_triangleMaterialList != nullptr; }
    /// The table entry the triangle's byte names; null without a list, for a triangle out of
    /// range, or for a byte beyond the table.
    RBMaterial* getTriangleMaterial(unsigned int triangle) const override;

    /// An index at or beyond the vertex count is reported and yields the origin.
    Point getVertex(unsigned int index) const;
    /// A triangle beyond the count gives (0, 0, 0) (reported for internal data).
    void getIndices(unsigned int triangle, unsigned int& i0, unsigned int& i1, unsigned int& i2) const;
    unsigned int getTriangleCount() const;
    unsigned int getVertexCount() const { return m_vertexCount; }
    unsigned int getVertexStride() const { return m_vertexStride; }
    unsigned int getIndicesSize() const { return m_indicesSize; }
    unsigned int getIndexStride() const { return m_indexStride; }
    bool hasInternalData() const { return m_internalData; }
    /// The external buffers, or null for internal data.
    const void* getVertices() const { return m_internalData ? nullptr : m_vertices; }
    const void* getVerices() const { return getVertices(); }
    const void* getIndices() const { return m_internalData ? nullptr : m_indices; }
    /// The triangle's extra data word; 0 without an array.
    int getExtraGeometryData(const unsigned int& triangle) const;
    const OBB& getOBB() const { return m_obb; }
    /// The largest distance of a vertex from the local origin.
    float getBoundingRadius() const { return m_boundingRadius; }
    const AABBOptimizedTree& getTree() const { return m_optimizedTree; }

    /// The triangles whose tree boxes overlap the box, in the tree's depth-first order.
    void collectTriangles(
        const AABB& box, Array<RBTriangle>* triangles, int* hint, ElementInteraction* interaction) const override;
    virtual void collectTriangles(const OBB& box, Array<RBTriangle>* triangles, int* hint) const;
    /// The nearest crossing: `distance` is its fraction of the segment (0 when p0 is p1). The
    /// hint is not used; `triangleIndex` and `extraData` receive the triangle's words.
    bool getLineIntersection(const Point& p0, const Point& p1, float* distance, Direction* normal, int* hint,
        int* triangleIndex, int* extraData) const override;
    /// Every crossing, in the tree's order, not sorted.
    bool getLineIntersections(const Point& p0, const Point& p1, Array<float>* distances, Array<Direction>* normals,
        int* hint, Array<int>* triangleIndices, Array<int>* extraData) const override;
    /// The nearest surface point (the origin for an empty mesh); `subFeature` receives the
    /// triangle's extra data word, the inside flag is false.
    Point getClosestPoint(const Point& point, bool* inside, Direction* normal, int* feature, int* triangleIndex,
        int* subFeature, ElementInteraction* interaction) override;
    /// The distance to the nearest triangle closer than `maxDistance`, with its point, normal,
    /// index and extra data (each where asked, and only when a point or normal is asked for);
    /// the largest float, writing nothing, when there is none.
    float getPointDistance(const Point& point, Point* closest, Direction* normal, float maxDistance, int* triangleIndex,
        int* extraData) const;

    // The tree's view of the mesh.
    unsigned int getPolygonCount() const override { return getTriangleCount(); }
    /// One percent larger than tight.
    void getAABB(const unsigned int* indices, unsigned int count, AABB& box) const override;
    using RBCustomTriangleMeshGeometry::getAABB;
    float getSplitValue(unsigned int triangle, unsigned int axis) const override;
    float getSplitValue(
        const unsigned int* indices, unsigned int count, const AABB& box, unsigned int axis) const override;
    bool shouldSubdivide(const unsigned int*, unsigned int, const AABB&) const override { return true; }
    bool isTriangleValid(unsigned int triangle) const override;

protected:
    const void* byteOffset(const void* base, std::size_t bytes) const
    {
        return static_cast<const unsigned char*>(base) + bytes;
    }

private:
    RBTriangle makeTriangle(unsigned int triangle) const;
    /// The triangle the segment p0 + t delta, 0 <= t <= 1, meets first, and that t; -1 for none.
    int castSegment(const Point& p0, const Vector& delta, float* fraction) const;
    /// The corners alone, for the tree build and the searches.
    Triangle corners(unsigned int triangle) const;
    template <class Coordinate>
    void loadInternal(
        const Coordinate* coordinates, unsigned int vertexCount, const int* indices, unsigned int triangleCount);
    /// Frees what the mesh owns and leaves it empty, keeping the extra data array, strides and
    /// types.
    void deallocateData();
    /// Whether the counts, buffers and every index can be read safely; reports what cannot.
    bool checkData() const;
    /// Fits the box, radius, tree and extent to the data, or leaves the mesh empty when the
    /// data is unusable (`checked` false).
    void precalcFeatures(bool checked);
    void copyOwnedData(const RBTriangleMeshGeometry& other);

    AABBOptimizedTree m_optimizedTree;
    OBB m_obb;
    bool m_internalData = true;
    void* m_vertices = nullptr;
    unsigned int m_vertexCount = 0;
    unsigned int m_vertexStride = 0;
    VertexDataType m_vertexDataType = kVertexFloat;
    const float* m_vertexOffset = nullptr;
    const float* m_vertexScale = nullptr;
    void* m_indices = nullptr;
    unsigned int m_indicesSize = 0;
    unsigned int m_indexStride = 0;
    IndexDataType m_indexDataType = kIndexInt;
    void* m_extraDataArray = nullptr;
    ExtraDataType m_extraDataType = kExtraInt;
    Array<RBMaterial*> m_materialTable;
    unsigned char* m_triangleMaterialList = nullptr;
    float m_boundingRadius = 0;
};

/// Binds a triangle mesh to a rigid body. Its bounds are the mesh's fitted oriented box placed
/// at the element's frame.
class KVR_API RBTriangleMeshElement : public RBCustomTriangleMeshElement {
    KVR_ITEM(RBTriangleMeshElement, RBCustomTriangleMeshElement)

public:
    RBTriangleMeshElement();
    RBTriangleMeshElement(RBTriangleMeshGeometry* geometry, RBMaterial* material);
    RBTriangleMeshElement(RBTriangleMeshGeometry* geometry, RBMaterial* material, const Frame& frame);
    RBTriangleMeshElement(const RBTriangleMeshElement& other);
    ~RBTriangleMeshElement() override;

    unsigned int getElementId() const override { return ElementId::kTriangleMesh; }

    /// Only a `RBTriangleMeshGeometry` fits; setting or reading another geometry is refused.
    unsigned int getGeometryClassID() const override { return RBTriangleMeshGeometry::classID(); }
    void computeBounds(AABB& bounds, const Frame& frame) const override;
};

} // namespace kvr
