/*
 * Ties an interaction to a pair of elements and derives the entities on each side from them. The
 * entity getters look through the element pointers on every call, so replacing or swapping
 * elements changes their answers at once. The setters share one path that also keeps the remote
 * debugger's object tree in step. The elements' own sets of interactions are not touched here: the
 * engine fills them before it calls the setters, and empties them before it sets both sides to
 * null.
 */
#include "kvr_elementinteraction.h"

#include "kvr_boundedentity.h"
#include "kvr_remotedebug.h"

namespace kvr {

ElementInteraction::ElementInteraction() { announceElementInteraction(); }

ElementInteraction::ElementInteraction(Element* element1, Element* element2)
    : m_element1(element1)
    , m_element2(element2)
{
    announceElementInteraction();
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(m_element1, this, RemoteDebug::kObjectMask));
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(m_element2, this, RemoteDebug::kObjectMask));
}

// Copies the pointers only, so both interactions refer to the same two elements.
ElementInteraction::ElementInteraction(const ElementInteraction& other)
    : Interaction(other)
    , m_element1(other.m_element1)
    , m_element2(other.m_element2)
{
}

ElementInteraction& ElementInteraction::operator=(const ElementInteraction& other)
{
    Interaction::operator=(other);
    m_element1 = other.m_element1;
    m_element2 = other.m_element2;
    return *this;
}

void ElementInteraction::announceElementInteraction()
{
    announce(RemoteDebug::kInteraction, className());
    KVR_REMOTE_PUBLISH(this, "Element 1", static_cast<const void*>(m_element1));
    KVR_REMOTE_PUBLISH(this, "Element 2", static_cast<const void*>(m_element2));
}

// Read straight from the elements: the step asks for them for every contact.
Entity* ElementInteraction::getEntity1() const { return m_element1 ? m_element1->getBoundedEntity() : nullptr; }

Entity* ElementInteraction::getEntity2() const { return m_element2 ? m_element2->getBoundedEntity() : nullptr; }

// Same lookup as getEntity1(), but keeps the more specific type; null while the side is empty.
BoundedEntity* ElementInteraction::getBoundedEntity1() const
{
    return m_element1 ? m_element1->getBoundedEntity() : nullptr;
}

BoundedEntity* ElementInteraction::getBoundedEntity2() const
{
    return m_element2 ? m_element2->getBoundedEntity() : nullptr;
}

void ElementInteraction::setElement1(Element* element) { replaceElement(m_element1, element, "Element 1"); }

void ElementInteraction::setElement2(Element* element) { replaceElement(m_element2, element, "Element 2"); }

// The side is a reference to the member pointer, so assigning it changes the interaction itself.
// Either the old or the new element may be null.
void ElementInteraction::replaceElement(Element*& side, Element* element, const char* label)
{
    // Must come before the assignment, which overwrites the only pointer to the old parent held
    // here.
    if (side)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(side, this, RemoteDebug::kObjectMask));
    side = element;
    if (side)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(side, this, RemoteDebug::kObjectMask));
    KVR_REMOTE_REPUBLISH(this, label, static_cast<const void*>(side));
}

// The entity getters follow the exchange, since nothing about the entities is cached.
void ElementInteraction::swapElements()
{
    Element* element1 = m_element1;
    m_element1 = m_element2;
    m_element2 = element1;
}

} // namespace kvr
