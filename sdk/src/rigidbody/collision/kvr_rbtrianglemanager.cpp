#include "rigidbody/kvr_rbtrianglemanager.h"

#include "kvr_array.h"
#include "kvr_flushableobjectagent.h"
#include "rigidbody/kvr_rbcustomtrianglemeshgeometry.h"
#include "rigidbody/kvr_rbtrianglecache.h"

#include <algorithm>

namespace kvr {

namespace {

/// The entries' first storage: room for the few triangles under a shape, so that a shape that
/// comes nearer and collects more does not grow its entries one small step at a time.
constexpr unsigned int kFirstEntries = 8;

} // namespace

template <typename T>
RBTriangleManager<T>::RBTriangleManager(const RBTriangleManager& other)
    : m_geometry(other.m_geometry)
    , m_elementInteraction(other.m_elementInteraction)
{
}

template <typename T> RBTriangleManager<T>& RBTriangleManager<T>::operator=(const RBTriangleManager& other)
{
    if (this != &other) {
        clear();
        m_geometry = other.m_geometry;
        m_elementInteraction = other.m_elementInteraction;
    }
    return *this;
}

template <typename T> void RBTriangleManager<T>::setGeometry(RBCustomTriangleMeshGeometry* geometry)
{
    if (m_geometry)
        clear();
    m_geometry = geometry;
    m_collected = false;
}

template <typename T> const RBCachedTriangle* RBTriangleManager<T>::getCachedTriangle(unsigned int i) const
{
    return m_geometry->getTriangleCache()->getCachedTriangle(m_entries[i].slot);
}

template <typename T> void RBTriangleManager<T>::clear()
{
    if (m_geometry) {
        RBTriangleCache* cache = m_geometry->getTriangleCache();
        for (const Entry& entry : m_entries)
            cache->removeTriangle(entry.slot);
    }
    m_entries.clear();
    m_collectionBox.setExtent(0.0f, 0.0f, 0.0f);
    m_collected = false;
}

template <typename T> void RBTriangleManager<T>::collectTriangles(const AABB& box, float scale)
{
    if (!m_geometry)
        return;
    // A reloaded source may hand out other triangles under the same indices: everything held
    // goes, and the box is asked for afresh.
    if (m_geometry->getVersion() != m_geometryVersion) {
        clear();
        m_geometryVersion = m_geometry->getVersion();
    }
    if (!m_collected || !m_collectionBox.contains(box)) {
        m_collectionBox = box;
        m_collectionBox.scale(scale);
        static ScratchContainer<Array<RBTriangle>> s_collected;
        Array<RBTriangle>& collected = s_collected.get();
        collected.clear();
        m_geometry->collectTriangles(m_collectionBox, &collected, nullptr, nullptr);
        updateCache(collected);
        collected.clear();
        m_collected = true;
    }
    m_geometry->getTriangleCache()->optimize();
}

template <typename T> void RBTriangleManager<T>::updateCache(const Array<RBTriangle>& triangles)
{
    static ScratchContainer<Set<Entry>> s_newEntries;
    static ScratchContainer<Set<Entry>> s_kept;
    Set<Entry>& fresh = s_newEntries.get();
    Set<Entry>& kept = s_kept.get();
    fresh.clear();
    kept.clear();

    // The set keeps the first position of an index that comes twice.
    for (unsigned int i = 0; i < triangles.getSize(); ++i)
        fresh.insert({triangles[i].getTriangleIndex(), int(i), T()});

    // Room for the worst case first, so that the merge below cannot fail halfway with references
    // that no entry names: what is kept is at most what was collected. The entries at least
    // double when they must grow, so that a shape whose collections vary a little keeps its
    // storage from step to step. Refused memory (reported by the sets) leaves the entries as
    // they were.
    const unsigned int most = fresh.getSize();
    if (m_entries.getCapacity() < most)
        m_entries.reserve(std::max({most, 2 * m_entries.getCapacity(), kFirstEntries}));
    kept.reserve(most);
    if (m_entries.getCapacity() < most || kept.getCapacity() < most) {
        fresh.clear();
        m_collected = false;
        return;
    }

    // One merge of the two sorted sets: held only is released, collected only is cached, both
    // keeps its slot and value. The result is built in order, so every insertion appends.
    RBTriangleCache* cache = m_geometry->getTriangleCache();
    unsigned int held = 0;
    unsigned int next = 0;
    while (held < m_entries.getSize() || next < fresh.getSize()) {
        const bool takeHeld
            = next == fresh.getSize() || (held < m_entries.getSize() && !(fresh[next] < m_entries[held]));
        const bool takeFresh
            = held == m_entries.getSize() || (next < fresh.getSize() && !(m_entries[held] < fresh[next]));
        if (takeHeld && takeFresh) {
            kept.insert(m_entries[held]);
            ++held;
            ++next;
        } else if (takeHeld) {
            cache->removeTriangle(m_entries[held++].slot);
        } else {
            Entry entry = fresh[next++];
            entry.slot = cache->insertTriangle(triangles[unsigned(entry.slot)]);
            if (entry.slot >= 0)
                kept.insert(entry);
        }
    }
    fresh.clear();

    m_entries = kept;
    kept.clear();
}

template class RBTriangleManager<TriangleDistance>;
template class RBTriangleManager<float>;

} // namespace kvr
