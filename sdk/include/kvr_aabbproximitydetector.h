#pragma once

#include "kvr_array.h"
#include "kvr_proximitydetector.h"
#include "kvr_set.h"

namespace kvr {

class ElementInteraction;

/// The simple proximity detector, for small worlds: each changed element is tested against every
/// element of every other registered bounded entity, so an update costs the number of changed
/// elements times the number of elements.
///
/// Bounds that only touch count as overlapping here, unlike in `DefaultProximityDetector`.
class KVR_API AABBProximityDetector : public ProximityDetector {
    KVR_ALLOCATION_OPERATORS("AABBProximityDetector")

public:
    AABBProximityDetector() = default;

    /// A bounded entity inserted twice is registered, and tested, twice.
    void onBoundedEntityInserted(BoundedEntity* entity) override;
    /// Removes every registration of the entity.
    void onBoundedEntityRemoved(BoundedEntity* entity) override;
    void onElementRemoved(Element* element) override;
    /// Overlapping pairs of the given elements that may interact get an interaction; the other
    /// interactions of the given elements are destroyed, also those that `canInteractWith` now
    /// refuses.
    void update(const Array<Element*>* elements) override;
    void synchronize(const Array<Element*>* elements) override;

private:
    struct Candidate {
        Element* a;
        Element* b;
    };
    /// An interaction held by a changed element when the update began.
    struct HeldInteraction {
        ElementInteraction* interaction;
        Element* element;
    };
    /// The scratch of one update. Members, so that their storage is reused from update to update.
    struct Scratch {
        Array<Candidate> candidates;
        Array<HeldInteraction> toCheck;
        Set<ElementInteraction*> toKeep;
    };

    void findCandidates(const Array<Element*>& elements, Array<Candidate>& candidates) const;
    void createInteractions(const Array<Candidate>& candidates, Set<ElementInteraction*>* toKeep);
    void run(const Array<Element*>& elements, Scratch& scratch, bool destroySeparated);
    bool isGone(Element* element) const { return m_gone.contains(element); }

    Array<BoundedEntity*> m_boundedEntities;
    Scratch m_scratch;
    /// Elements removed from the engine while interactions are being made or destroyed, when
    /// the engine's calls run code that removes items.
    Set<Element*> m_gone;
    unsigned int m_depth = 0;
};

} // namespace kvr
