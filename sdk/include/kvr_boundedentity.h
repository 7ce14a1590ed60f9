#pragma once

#include "kvr_element.h"
#include "kvr_entity.h"
#include "kvr_list.h"

namespace kvr {

/// An entity made of elements, the parts with bounds that proximity detection works on. It owns
/// its elements, keeps them in insertion order, and tells its engine when their bounds must be
/// looked at again.
class KVR_API BoundedEntity : public Entity {
    KVR_ITEM(BoundedEntity, Entity)
    KVR_SERIALIZED

public:
    BoundedEntity();
    /// Copies the entity part (see `Entity`'s copy). The copy has no elements: an element
    /// belongs to one entity.
    BoundedEntity(const BoundedEntity& other);
    BoundedEntity& operator=(const BoundedEntity& other);
    /// Removes and deletes every element.
    ~BoundedEntity() override;

    const List<Element>& getElements() const { return m_elements; }
    /// Takes ownership. An element of another entity is reported and left where it is; null is
    /// reported and changes nothing.
    void insertElement(Element* element);
    /// Gives ownership back to the caller. An element of another entity is reported and left
    /// where it is; null is reported and changes nothing.
    void removeElement(Element* element);
    /// Whether this entity's elements may interact with `other`'s at all (interaction blocks);
    /// outside an engine nothing is blocked.
    bool canInteractWith(BoundedEntity* other);
    /// Changes whenever an element is inserted or removed in an engine and when a subclass moves
    /// the entity by hand; only a change is meaningful.
    unsigned int getVersion() const { return m_version; }

protected:
    /// While the entity is in an engine, after the engine has taken the element in.
    virtual void onElementInserted();
    virtual void onElementRemoved();
    /// Whether the entity's stored form holds `element`; an element that another object stores
    /// with its own data answers false. Every element answers true here.
    virtual bool isStoredElement(const Element* element) const;
    /// Whether `element` is of a kind that this entity holds, asked of every element that a stored
    /// form gives it: the interactions of an element treat its entity as the kind that holds such
    /// elements. Every element answers true here.
    virtual bool holdsElement(const Element* element) const;

    void changeVersion() { ++m_version; }
    /// Asks the engine to look at the bounds of every element at its next commit; listed once
    /// however often it is called. Nothing happens outside an engine.
    void invalidateBounds()
    {
        // Bodies ask at every change of velocity; all but the first of a step find it done.
        if (!m_boundsInvalid)
            listInvalidBounds();
    }
    bool areBoundsInvalid() const { return m_boundsInvalid; }

private:
    friend class Engine;

    void listInvalidBounds();

    /// Recomputes every element's bounds and hands the engine those that changed.
    void reportChangedBounds();
    unsigned int getInteractionBlockCount() const { return m_extras ? m_extras->interactionBlockCount : 0; }
    void addInteractionBlock()
    {
        if (Extras* held = extras())
            ++held->interactionBlockCount;
    }
    void subtractInteractionBlock()
    {
        if (m_extras && m_extras->interactionBlockCount > 0)
            --m_extras->interactionBlockCount;
    }

    // The order packs the fields into the room the entity leaves behind its own.
    unsigned int m_version = 0;
    /// Position in the engine's list of entities with invalidated bounds, or -1; lets removal
    /// take the entity out of that list without searching it.
    int m_invalidatedIndex = -1;
    List<Element> m_elements;
    bool m_boundsInvalid = false;
};

} // namespace kvr
