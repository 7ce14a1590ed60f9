#pragma once

#include "kvr_map.h"
#include "kvr_queue.h"
#include "rigidbody/kvr_rbtriangle.h"

namespace kvr {

/// One triangle of a geometry's cache, shared by every pair interaction that touches it, with
/// keys for its vertices and edges. A key is worked out from positions alone, so two triangles
/// that share a vertex or an edge with bit-identical coordinates share its key; keys of
/// different features can collide too, so a key says "maybe the same feature", never "surely".
class KVR_API RBCachedTriangle {
    KVR_ALLOCATION_OPERATORS("RBCachedTriangle")

public:
    RBCachedTriangle() = default;
    /// Keys, validity and normal stay unset until the cache registers the triangle.
    explicit RBCachedTriangle(const RBTriangle& triangle)
        : m_triangle(triangle)
    {
    }

    const RBTriangle& getRBTriangle() const { return m_triangle; }
    /// The key of vertex `i`, 0 to 2.
    unsigned int getVertex(int i) const { return m_vertexKeys[i]; }
    /// The key of edge `i`: edge 0 joins vertices 0 and 1, edge 1 vertices 0 and 2, edge 2
    /// vertices 1 and 2. The same in either direction.
    unsigned int getEdge(int i) const { return m_edgeKeys[i]; }
    /// Whether the copy is a proper triangle (`RBTriangle::isValid`), worked out once when the
    /// cache registers it, so that the detectors do not test it again for every pair and step.
    bool isValid() const { return m_valid; }
    /// The unit normal of the copy (`Triangle::getNormal`), worked out once when the cache
    /// registers it: every pair near the triangle asks for it on every test.
    const Direction& getNormal() const { return m_normal; }

    /// Triangles compare by their index in the geometry.
    bool operator<(const RBCachedTriangle& other) const { return index() < other.index(); }
    bool operator>(const RBCachedTriangle& other) const { return index() > other.index(); }
    bool operator==(const RBCachedTriangle& other) const { return index() == other.index(); }

private:
    friend class RBTriangleCache;

    int index() const { return m_triangle.getTriangleIndex(); }
    void addRef() { ++m_refCount; }
    /// False when there was no reference to release.
    bool release();
    unsigned int getRefCount() const { return m_refCount; }

    unsigned int m_refCount = 0;
    RBTriangle m_triangle;
    unsigned int m_vertexKeys[3] = {0, 0, 0};
    unsigned int m_edgeKeys[3] = {0, 0, 0};
    bool m_valid = false;
    Direction m_normal;
    /// The geometry version the copy was taken at.
    unsigned int m_version = 0;
    /// Whether the index stands in the purge queue.
    bool m_queued = false;
};

/// A geometry's pool of reference-counted triangles, keyed by triangle index. Holders keep the
/// slot that `insertTriangle` answers; a slot stays the same while its triangle is cached, and
/// a released triangle stays readable until `optimize` purges it.
///
/// Purging is lazy and batched: a pool of 32 triangles or fewer is never purged, nor one whose
/// released share is half or less. Each triangle stands in the purge queue at most once, so the
/// queue never outgrows the pool.
///
/// The owning geometry tells the cache its version; a triangle cached under an older version is
/// replaced by the one inserted under the current version, so a reloaded geometry never hands
/// out its old triangles.
class KVR_API RBTriangleCache {
    KVR_ALLOCATION_OPERATORS("RBTriangleCache")

public:
    /// Pools of this many triangles or fewer are never purged.
    static constexpr unsigned int kPurgeThreshold = 32;
    /// Purging goes on while more than this share of the pool is queued.
    static constexpr float kPurgeShare = 0.5f;

    RBTriangleCache() = default;
    RBTriangleCache(const RBTriangleCache&) = default;
    RBTriangleCache& operator=(const RBTriangleCache&) = default;

    /// The slot of the cached triangle with this triangle's index, cached now if absent (or
    /// refreshed if it was cached under an older version), with one more reference. -1 when
    /// memory is refused (reported).
    int insertTriangle(const RBTriangle& triangle);
    /// Drops one reference of the triangle in the slot; at zero its index is queued for
    /// purging. A triangle without references is reported ("No reference to release").
    void removeTriangle(int slot);
    /// Purges released triangles while the pool is large and mostly released.
    void optimize();
    /// The triangle in a slot that `insertTriangle` answered. A slot never handed out is
    /// reported by the slot array.
    const RBCachedTriangle* getCachedTriangle(int slot) const { return &m_triangles.getValue(unsigned(slot)); }

    /// Cached triangles, released ones included.
    unsigned int getSize() const { return m_triangles.getSize(); }
    /// Released triangles waiting for a purge.
    unsigned int getQueuedCount() const { return m_purgeQueue.getSize(); }

    /// Set by the owning geometry whenever its triangles may have changed.
    void setGeometryVersion(unsigned int version) { m_version = version; }
    unsigned int getGeometryVersion() const { return m_version; }

protected:
    /// Works out the vertex and edge keys: a vertex key is bits(x) + 2 bits(y) + 3 bits(z) of
    /// the coordinates' 32-bit patterns, an edge key the sum of its two vertex keys, all modulo
    /// 2^32.
    static void registerTriangle(RBCachedTriangle& cached);

private:
    Map<int, RBCachedTriangle> m_triangles;
    Queue<int> m_purgeQueue;
    unsigned int m_version = 0;
};

} // namespace kvr
