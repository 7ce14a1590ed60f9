#include "rigidbody/kvr_rbtrianglecache.h"

#include "kvr_debug.h"
#include "kvr_profiler.h"

#include <cstring>

namespace kvr {

namespace {

unsigned int bitsOf(float value)
{
    unsigned int bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

unsigned int vertexKey(const Point& p)
{
    // Unsigned arithmetic wraps modulo 2^32, which the key relies on.
    return bitsOf(p.getX()) + 2u * bitsOf(p.getY()) + 3u * bitsOf(p.getZ());
}

} // namespace

bool RBTriangle::isValid(const Point& a, const Point& b, const Point& c)
{
    // |cos| of two edges at or above this (the float 0.99999797) makes them parallel.
    constexpr float kParallelCosine = 0.999998f;
    const Vector u = b - a, v = c - a, w = c - b;
    if (u.getLengthSquared() < kFloatEpsilon || v.getLengthSquared() < kFloatEpsilon
        || w.getLengthSquared() < kFloatEpsilon)
        return false;
    const Vector nu = u.normalize(), nv = v.normalize(), nw = w.normalize();
    // Written so that a value that is not a number is invalid too.
    return std::fabs(nu.dot(nv)) < kParallelCosine && std::fabs(nu.dot(nw)) < kParallelCosine
        && std::fabs(nv.dot(nw)) < kParallelCosine;
}

bool RBCachedTriangle::release()
{
    if (m_refCount == 0)
        return false;
    --m_refCount;
    return true;
}

void RBTriangleCache::registerTriangle(RBCachedTriangle& cached)
{
    for (unsigned int i = 0; i < 3; ++i)
        cached.m_vertexKeys[i] = vertexKey(cached.m_triangle.getVertex(i));
    cached.m_edgeKeys[0] = cached.m_vertexKeys[0] + cached.m_vertexKeys[1];
    cached.m_edgeKeys[1] = cached.m_vertexKeys[0] + cached.m_vertexKeys[2];
    cached.m_edgeKeys[2] = cached.m_vertexKeys[1] + cached.m_vertexKeys[2];
    const RBTriangle& triangle = cached.m_triangle;
    cached.m_valid = RBTriangle::isValid(triangle.getVertex(0), triangle.getVertex(1), triangle.getVertex(2));
    cached.m_normal = triangle.getNormal();
}

int RBTriangleCache::insertTriangle(const RBTriangle& triangle)
{
    ProfilerSection section(Profiler::kDetectorTriangleCache);
    RBCachedTriangle fresh(triangle);
    fresh.m_version = m_version;
    registerTriangle(fresh);
    unsigned int slot = 0;
    if (!m_triangles.insert(triangle.getTriangleIndex(), fresh, &slot)) {
        if (m_triangles.find(triangle.getTriangleIndex()) < 0)
            return -1; // refused memory, reported by the container
        RBCachedTriangle& cached = m_triangles.getValue(slot);
        // The copy of a triangle stays as first inserted while the geometry keeps its
        // version; a newer version replaces it, keeping its holders and its place in the queue.
        if (cached.m_version != m_version) {
            cached.m_triangle = triangle;
            cached.m_version = m_version;
            registerTriangle(cached);
        }
    }
    m_triangles.getValue(slot).addRef();
    return int(slot);
}

void RBTriangleCache::removeTriangle(int slot)
{
    ProfilerSection section(Profiler::kDetectorTriangleCache);
    RBCachedTriangle& cached = m_triangles.getValue(unsigned(slot));
    if (!cached.release()) {
        KVR_ERROR("No reference to release");
        return;
    }
    if (cached.getRefCount() == 0 && !cached.m_queued) {
        cached.m_queued = true;
        m_purgeQueue.push(cached.index());
    }
}

void RBTriangleCache::optimize()
{
    ProfilerSection section(Profiler::kDetectorTriangleCache);
    while (m_purgeQueue.hasElements() && m_triangles.getSize() > kPurgeThreshold
        && float(m_purgeQueue.getSize()) / float(m_triangles.getSize()) > kPurgeShare) {
        // Every queued index names a cached triangle: only a purge removes one, and it takes
        // the index out of the queue first.
        const int index = m_purgeQueue.get();
        const int slot = m_triangles.find(index);
        if (slot < 0)
            continue;
        RBCachedTriangle& cached = m_triangles.getValue(unsigned(slot));
        cached.m_queued = false;
        // A triangle taken again after it was queued stays; it is queued anew on its release.
        if (cached.getRefCount() == 0)
            m_triangles.removeEntry(index);
    }
}

} // namespace kvr
