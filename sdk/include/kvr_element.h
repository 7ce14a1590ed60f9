#pragma once

#include "kvr_aabb.h"
#include "kvr_item.h"
#include "kvr_list.h"
#include "kvr_set.h"

namespace kvr {

class BoundedEntity;
class ElementInteraction;
class Engine;

/// One bounded part of a bounded entity: a collision shape, a sensor volume, a swept shape.
///
/// The element stores its bounds grown by the engine's bounds enlargement factor, so that small
/// movements need not reach the proximity detector. Its layer word and element id decide, with
/// the interaction blocks, which elements interact and through which interaction class.
/// A new element is on layer word 1 (layer 0 only). Its links in the owning entity's element list
/// (`getNextInList`) are written by that list only.
class KVR_API Element : public Item, public ListLinks<Element> {
    KVR_ABSTRACT_ITEM(Element, Item)
    KVR_SERIALIZED

public:
    Element();
    /// Copies the item part, the layer word, the version and the bounds. The copy belongs to no
    /// entity and has no interactions.
    Element(const Element& other);
    Element& operator=(const Element& other);
    ~Element() override;

    /// Layers, the same-entity rule and interaction blocks, as the engine decides; outside an
    /// engine everything but the same entity may interact.
    virtual bool canInteractWith(Element* other);
    /// The type number of the element's class, below `ElementId::kLimit`.
    virtual unsigned int getElementId() const = 0;

protected:
    /// Writes the exact current bounds, in world coordinates.
    virtual void computeBounds(AABB& bounds) = 0;
    /// When the element enters an engine and when it leaves it.
    virtual void onInsert();
    virtual void onRemove();

public:
    /// The stored, enlarged bounds in world coordinates.
    const AABB& getBounds() const { return m_bounds; }
    BoundedEntity* getBoundedEntity() const { return m_boundedEntity; }
    /// Null when the element belongs to no entity or its entity is in no engine.
    Engine* getEngine() const;
    bool isInsertedIntoEngine() const { return getEngine() != nullptr; }
    /// The live volatile interactions of this element, ordered by address. Not owned.
    const Set<ElementInteraction*>& getVolatileInteractions() const
    {
        if (KVR_UNLIKELY(m_interactionsGathered))
            settleGatheredInteractions();
        return m_volatileInteractions;
    }

    /// Bit i puts the element on layer i of the engine's 32 layers. A new mask counts from the
    /// next time a pair is examined; existing interactions stay.
    unsigned int getInteractionLayer() const { return m_interactionLayer; }
    void setInteractionLayer(unsigned int mask);
    void addInteractionLayer(unsigned int bits);
    void subInteractionLayer(unsigned int bits);

    /// The element's proxy in the proximity detector; only the detector reads or writes it.
    void setBoundsId(int id) { m_boundsId = id; }
    int getBoundsId() const { return m_boundsId; }

    /// Changes when the element's placement in its entity changes; only a change is meaningful.
    unsigned int getVersion() const { return m_version; }

protected:
    void changeVersion() { ++m_version; }
    /// Takes the element out of the entity that still holds it, as `BoundedEntity::removeElement`
    /// would, with its pairs and its proxy in that entity's engine. Each destructor of an element
    /// class calls it first, while the object is still whole as that class: its pairs go back to
    /// the pools of its own element id, and their hooks read it as what it is.
    ///
    /// The element classes of the library do so, and an element deleted while its entity holds
    /// it leaves that entity first. A class of the application's own must call it first in its
    /// own destructor too, also one derived from a library class when it changes the element id
    /// or what the pairs read: by the time this class's destructor runs, the pairs could only
    /// read it as an `Element`. One that does not is reported as it is deleted; outside an
    /// engine it is then still taken out of the entity's list, but inside one its pairs and its
    /// proxy would be left naming a deleted element.
    void leaveBoundedEntity()
    {
        if (m_boundedEntity)
            leaveBoundedEntityNow();
    }

private:
    friend class BoundedEntity;
    friend class Engine;
    friend class ShapeCast;

    /// Called as an element marked with `markNamedElsewhere` is deleted, so that records kept
    /// outside the engine that name it (a shape cast's hits) let go of it while it is whole.
    using DeletionHook = void (*)(const Element* element);
    /// One hook for the process; the class that keeps such records sets it.
    static void setDeletionHook(DeletionHook hook) { s_deletionHook = hook; }
    /// The element is named by a record outside the engine: its deletion calls the hook. The
    /// mark stays for the element's life.
    void markNamedElsewhere() { m_namedElsewhere = true; }

    void leaveBoundedEntityNow();
    /// Brings the stored bounds up to date; true when they changed, which is when the proximity
    /// detector must look at the element again.
    bool updateBounds();
    void setBoundedEntity(BoundedEntity* entity) { m_boundedEntity = entity; }
    /// False when the set could not grow for it.
    bool insertVolatileInteraction(ElementInteraction* interaction)
    {
        return m_volatileInteractions.insert(interaction) || m_volatileInteractions.contains(interaction);
    }
    void removeVolatileInteraction(ElementInteraction* interaction)
    {
        if (KVR_UNLIKELY(m_interactionsGathered))
            removeHeldApart(interaction);
        else
            m_volatileInteractions.remove(interaction);
    }
    /// Has the engine settle this element's set: add the interactions it gathered for it, and
    /// take out those it destroyed while the element's interactions were all ending.
    KVR_COLD void settleGatheredInteractions() const;
    /// Removal while the engine holds some of the set's changes apart.
    KVR_COLD void removeHeldApart(ElementInteraction* interaction);
    unsigned int getInteractionBlockCount() const { return m_interactionBlockCount; }
    void addInteractionBlock() { ++m_interactionBlockCount; }
    void subtractInteractionBlock() { --m_interactionBlockCount; }
    void publishBounds() const;

    BoundedEntity* m_boundedEntity = nullptr;
    Set<ElementInteraction*> m_volatileInteractions {kInitialInteractionCapacity};
    unsigned int m_interactionBlockCount = 0;
    unsigned int m_interactionLayer = 1;
    AABB m_bounds;
    int m_boundsId = 0;
    unsigned int m_version = 0;
    /// False from the element's entry into an engine until its bounds are first computed there;
    /// no interaction is made for an element whose bounds are not real yet.
    bool m_boundsComputed = false;
    /// True while the engine holds new interactions of this element that have not joined its set
    /// yet (see `Engine::gatherVolatileInteraction`); every read of the set lets them in first.
    bool m_interactionsGathered = false;
    bool m_namedElsewhere = false;

    static DeletionHook s_deletionHook;
    static constexpr unsigned int kInitialInteractionCapacity = 4;
};

} // namespace kvr
