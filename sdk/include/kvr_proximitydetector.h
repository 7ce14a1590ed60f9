#pragma once

#include "kvr_memorymanager.h"

namespace kvr {

template <typename T> class Array;
class BoundedEntity;
class Element;
class Engine;

/// The broad phase: tells the engine which pairs of elements have overlapping bounds, so that
/// the engine keeps exactly one volatile interaction for each such pair that may interact.
///
/// A detector never makes or deletes interactions itself; it asks its engine to find, create or
/// destroy them, and the engine applies its pools, pair table and interaction mode. Whether two
/// elements may interact at all is the first element's `canInteractWith`.
///
/// The application constructs a detector and hands it to the `Engine` constructor, which takes
/// ownership, calls `setEngine` and deletes the detector with itself.
class KVR_API ProximityDetector {
    KVR_ALLOCATION_OPERATORS("ProximityDetector")

public:
    ProximityDetector() = default;
    virtual ~ProximityDetector() = default;

    /// Null until the detector is given to an engine.
    Engine* getEngine() const { return m_engine; }

    /// `elements` are the elements whose bounds changed; the list belongs to the engine and is
    /// read only during the call. For every pair that involves one of them: a pair that overlaps
    /// and may interact gets its interaction, a pair that no longer overlaps loses it.
    virtual void update(const Array<Element*>* elements) = 0;
    /// Every overlapping pair that involves one of `elements` and may interact gets its
    /// interaction, from what the detector already knows of the bounds; nothing is destroyed.
    /// The engine calls it when an entity wakes and sleeping pairs were left without interactions.
    virtual void synchronize(const Array<Element*>* elements) = 0;

protected:
    /// A bounded entity was inserted; its elements are announced after this.
    virtual void onBoundedEntityInserted(BoundedEntity*) { }
    /// A bounded entity is leaving; its elements are removed after this.
    virtual void onBoundedEntityRemoved(BoundedEntity*) { }
    /// Start tracking the element; its bounds arrive with the next `update`.
    virtual void onElementInserted(Element*) { }
    /// Stop tracking the element and report no pair for it again. The engine has already
    /// destroyed the element's volatile interactions.
    virtual void onElementRemoved(Element*) { }

    /// The engine calls this from its constructor with itself.
    void setEngine(Engine* engine) { m_engine = engine; }

private:
    friend class Engine;

    Engine* m_engine = nullptr;
};

} // namespace kvr
