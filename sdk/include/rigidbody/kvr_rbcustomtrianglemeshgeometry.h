#pragma once

#include "kvr_aabb.h"
#include "kvr_array.h"
#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rbgeometry.h"
#include "rigidbody/kvr_rbtriangle.h"
#include "rigidbody/kvr_rbtrianglecache.h"

namespace kvr {

class ElementInteraction;
class RBMaterial;

/// A collision shape that hands out its triangles on demand: the one query every pair
/// interaction, shape cast, wheel and character meets a triangle source through is
/// `collectTriangles`. An application derives from it and implements that query; the triangle
/// mesh and the height field implement it from their own data.
///
/// The segment and closest-point queries here are built on `collectTriangles`: they are right
/// for any source, but a source that can do better overrides them.
///
/// Holders of cached triangles compare `getVersion` with the version they saw and discard what
/// they hold when it changed; `setExtent` changes it, so a source whose triangles change calls it.
class KVR_API RBCustomTriangleMeshGeometry : public RBGeometry {
    KVR_ABSTRACT_ITEM(RBCustomTriangleMeshGeometry, RBGeometry)
    KVR_SERIALIZED

public:
    RBCustomTriangleMeshGeometry();
    /// Copies the extent and the version; the copy starts with an empty cache of its own,
    /// since no holder holds triangles of it yet.
    RBCustomTriangleMeshGeometry(const RBCustomTriangleMeshGeometry& other);
    RBCustomTriangleMeshGeometry& operator=(const RBCustomTriangleMeshGeometry& other);
    ~RBCustomTriangleMeshGeometry() override;

    /// Appends every triangle that may overlap `box` (local frame); it may append others too and
    /// never clears the array. `interaction` is the pair interaction collecting, or null for a
    /// query; `hint` comes from the caller and the library's own sources ignore it. Indices must
    /// name the same triangles for as long as the version stays, since the cache takes equal
    /// indices for the same triangle.
    virtual void collectTriangles(
        const AABB& box, Array<RBTriangle>* triangles, int* hint, ElementInteraction* interaction) const = 0;
    /// False here: no triangle has a material of its own.
    virtual bool hasTriangleMaterials() const;
    /// The material of a triangle, or null (always null here).
    virtual RBMaterial* getTriangleMaterial(unsigned int triangleIndex) const;

    /// Every crossing of the segment with a collected triangle, in collection order and not
    /// sorted; the triangles are collected for the segment's box grown by 0.01. True when
    /// `distances` (required) holds any entry, including entries it held before.
    bool getLineIntersections(const Point& p0, const Point& p1, Array<float>* distances, Array<Direction>* normals,
        int* hint, Array<int>* triangleIndices, Array<int>* extraData) const override;
    /// The nearest point of any triangle collected for the whole extent (of equally near ones
    /// the first), with that triangle's normal and index; the origin when there is none. The
    /// inside flag is always false; the feature and sub-feature outputs are not written.
    Point getClosestPoint(const Point& point, bool* inside, Direction* normal, int* feature, int* triangleIndex,
        int* subFeature, ElementInteraction* interaction) override;

    /// The box enclosing every triangle the source can hand out, from its per-axis bounds.
    void setExtent(float minX, float maxX, float minY, float maxY, float minZ, float maxZ);
    /// Stores the box, sends the triangles in it to a connected viewer, and changes the version.
    void setExtent(const AABB& box);
    /// The extent box, in the local frame.
    const AABB& getAABB() const { return m_extent; }
    unsigned int getVersion() const { return m_version; }
    RBTriangleCache* getTriangleCache() { return &m_triangleCache; }
    const RBTriangleCache* getTriangleCache() const { return &m_triangleCache; }

protected:
    /// Sends a connected viewer a block of triangles, "Triangle data" of this geometry: a 32-bit
    /// byte count, then for each triangle its three vertices as three little-endian floats and
    /// four bytes of zero padding each. `vertices` holds three points per triangle; the block is
    /// allocated under `tag` and freed again.
    void publishTriangleData(const Point* vertices, unsigned int triangleCount, const char* tag) const;

private:
    void publishExtentTriangles();

    AABB m_extent;
    unsigned int m_version = 0;
    RBTriangleCache m_triangleCache;
};

/// Binds a custom triangle source to a rigid body. Its bounds are the geometry's extent box
/// placed at the element's frame.
class KVR_API RBCustomTriangleMeshElement : public RBElement {
    KVR_ITEM(RBCustomTriangleMeshElement, RBElement)

public:
    RBCustomTriangleMeshElement();
    /// The element does not own the geometry or the material; the material may be null.
    RBCustomTriangleMeshElement(RBCustomTriangleMeshGeometry* geometry, RBMaterial* material);
    RBCustomTriangleMeshElement(RBCustomTriangleMeshGeometry* geometry, RBMaterial* material, const Frame& frame);
    RBCustomTriangleMeshElement(const RBCustomTriangleMeshElement& other);
    ~RBCustomTriangleMeshElement() override;

    unsigned int getElementId() const override { return ElementId::kCustomTriangleMesh; }
    /// The geometry as a triangle source; null when there is none.
    RBCustomTriangleMeshGeometry* getCustomTriangleMeshGeometry() const;

    /// Only a `RBCustomTriangleMeshGeometry` fits; setting or reading another geometry is refused.
    unsigned int getGeometryClassID() const override { return RBCustomTriangleMeshGeometry::classID(); }
    void computeBounds(AABB& bounds, const Frame& frame) const override;
};

} // namespace kvr
