#pragma once

#include "kvr_aabb.h"
#include "kvr_config.h"
#include "kvr_memorymanager.h"
#include "kvr_set.h"

namespace kvr {

class ElementInteraction;
class RBCachedTriangle;
class RBCustomTriangleMeshGeometry;
class RBTriangle;
template <typename T> class Array;

/// What a mesh detector remembers of one held triangle: the gap it measured and how far the two
/// shapes may have closed since, so that a triangle out of reach is skipped without a test.
struct TriangleDistance {
    /// Separation (m) at the last measurement; 0 means not measured yet.
    float distance = 0.0f;
    /// The step bounds (m) added up since that measurement, the measuring step's included.
    float accumulatedMotion = 0.0f;
};

/// The triangles of one triangle source near one pair interaction's other shape, each held once
/// in the source's shared triangle cache, with a value of type `T` that lives while the triangle
/// stays near. The source is asked again only when the query box leaves the enlarged box of the
/// last query, or when its version changes.
///
/// The mesh detectors use `T` = `TriangleDistance`; shape casts use `float`, never read. Entries
/// are addressed by their position in the set, sorted by triangle index; a position holds only
/// until the next `collectTriangles`. A manager holds one cache reference per entry: its owner
/// calls `clear` before the manager or the source goes away, since the destructor releases none.
template <typename T> class RBTriangleManager {
    KVR_ALLOCATION_OPERATORS("RBTriangleManager")

public:
    struct Entry {
        /// The triangle's index in its source; the sort key, and the only one compared.
        int triangleIndex;
        /// Its slot in the source's triangle cache (while a set is being built, its position in
        /// the collected triangles).
        int slot;
        T data;

        bool operator<(const Entry& other) const { return unsigned(triangleIndex) < unsigned(other.triangleIndex); }
        bool operator>(const Entry& other) const { return unsigned(triangleIndex) > unsigned(other.triangleIndex); }
        bool operator==(const Entry& other) const { return triangleIndex == other.triangleIndex; }
    };

    RBTriangleManager() = default;
    /// A copy shares the source and the interaction but holds no triangles: each cache reference
    /// has one holder, which releases it once.
    RBTriangleManager(const RBTriangleManager& other);
    /// Releases what this manager holds, then takes the source and interaction of `other`.
    RBTriangleManager& operator=(const RBTriangleManager& other);
    ~RBTriangleManager() = default;

    /// Releases the held triangles of the source set before (if any).
    void setGeometry(RBCustomTriangleMeshGeometry* geometry);
    RBCustomTriangleMeshGeometry* getGeometry() const { return m_geometry; }
    /// Kept for the owner; the source is always queried without an interaction.
    void setElementInteraction(ElementInteraction* interaction) { m_elementInteraction = interaction; }
    ElementInteraction* getElementInteraction() const { return m_elementInteraction; }

    /// Brings the entries up to date for `box` (the source's local frame). Queries the source
    /// only when `box` sticks out of the last query's box or the source's version changed; the
    /// new query box is `box` with its extent multiplied by `scale` (at least 1). Does nothing
    /// without a source.
    void collectTriangles(const AABB& box, float scale);

    unsigned int getTriangleCount() const { return m_entries.getSize(); }
    /// The cached triangle of entry `i` (range-checked by the set).
    const RBCachedTriangle* getCachedTriangle(unsigned int i) const;
    /// The value of entry `i` (range-checked by the set).
    T* getData(unsigned int i) { return &m_entries[i].data; }
    const Entry& getEntry(unsigned int i) const { return m_entries[i]; }
    /// The box of the last query, in the source's frame; its extent is 0 after `clear`.
    const AABB& getCollectionBox() const { return m_collectionBox; }

    /// Releases every held triangle.
    void clear();
    /// Shrinks the entry storage to what is held.
    void flush() { m_entries.compact(); }

private:
    void updateCache(const Array<RBTriangle>& triangles);

    RBCustomTriangleMeshGeometry* m_geometry = nullptr;
    /// No storage until the first collection, which takes what it needs.
    Set<Entry> m_entries {0u};
    AABB m_collectionBox;
    unsigned int m_geometryVersion = 0;
    /// False until the first query of the current source and version, so that a box of no
    /// size never passes for collected.
    bool m_collected = false;
    ElementInteraction* m_elementInteraction = nullptr;
};

extern template class KVR_API RBTriangleManager<TriangleDistance>;
extern template class KVR_API RBTriangleManager<float>;

} // namespace kvr
