/*
 * Owns a list of elements and keeps the engine, the element's back pointer and the debug stream in
 * step as elements come and go. While the entity is in an engine, an insertion or removal also
 * invalidates the bounds and changes the version. Bounds are handled in two stages: the entity is
 * listed as invalid, then its elements are re-fitted and the changed ones marked dirty.
 */
#include "kvr_boundedentity.h"

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_remotedebug.h"

namespace kvr {

BoundedEntity::BoundedEntity() = default;

// Only the Entity part is copied; the elements stay with the original, since each belongs to one
// entity.
BoundedEntity::BoundedEntity(const BoundedEntity& other)
    : Entity(other)
{
}

BoundedEntity& BoundedEntity::operator=(const BoundedEntity& other)
{
    Entity::operator=(other);
    return *this;
}

BoundedEntity::~BoundedEntity()
{
    leaveEngines();
    // Blocks that still name the entity or one of its elements forget them while they are whole.
    Array<const void*> counted(0u);
    if (getInteractionBlockCount() != 0)
        counted.add(this);
    for (Element* element = m_elements.getFirst(); element; element = element->getNextInList())
        if (element->getInteractionBlockCount() != 0)
            counted.add(element);
    if (!counted.isEmpty())
        Engine::forgetDeletedSides(counted);
    // Blocks that a deleted engine left behind no longer count their sides; each element forgets
    // itself among them as it is deleted below.
    if (Engine::blocksAreLeftBehind())
        Engine::forgetLeftBehindSide(this);
    // removeElement unlinks the element before the delete, which moves the loop on and spares
    // Element's destructor from finding an entity that still holds it.
    while (Element* element = m_elements.getFirst()) {
        removeElement(element);
        delete element;
    }
}

void BoundedEntity::insertElement(Element* element)
{
    if (!element) {
        KVR_ERROR("Cannot insert NULL element");
        return;
    }
    if (element->getBoundedEntity()) {
        KVR_ERROR("Element already member of a BoundedEntity");
        return;
    }
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, element, RemoteDebug::kObjectMask));
    m_elements.insert(element);
    // Set before the engine is told, because proximity detection groups a new element by its
    // bounded entity.
    element->setBoundedEntity(this);
    if (Engine* engine = getEngine()) {
        engine->onElementInserted(element);
        invalidateBounds();
        onElementInserted();
        changeVersion();
    }
}

void BoundedEntity::removeElement(Element* element)
{
    if (!element) {
        KVR_ERROR("Cannot remove NULL element");
        return;
    }
    if (element->getBoundedEntity() != this) {
        KVR_ERROR("Element is not member of this BoundedEntity");
        return;
    }
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, element, RemoteDebug::kObjectMask));
    // The engine hears of the removal while the element still names this entity, as the element
    // finds its engine through it.
    if (Engine* engine = getEngine()) {
        engine->onElementRemoved(element);
        invalidateBounds();
        onElementRemoved();
        changeVersion();
    }
    m_elements.remove(element);
    element->setBoundedEntity(nullptr);
}

bool BoundedEntity::canInteractWith(BoundedEntity* other)
{
    Engine* engine = getEngine();
    return engine ? engine->canInteract(this, other) : true;
}

void BoundedEntity::onElementInserted() { }

void BoundedEntity::onElementRemoved() { }

bool BoundedEntity::isStoredElement(const Element*) const { return true; }

bool BoundedEntity::holdsElement(const Element*) const { return true; }

void BoundedEntity::listInvalidBounds()
{
    if (Engine* engine = getEngine()) {
        engine->invalidateBounds(this);
        m_boundsInvalid = true;
    }
}

// The entity must be in an engine here: updateBounds returns true for every element when there is
// none. With an enlargement factor, an active entity's element is marked dirty only if its exact
// box left the stored one or shrank far below it.
void BoundedEntity::reportChangedBounds()
{
    Engine* engine = getEngine();
    for (Element* element = m_elements.getFirst(); element; element = element->getNextInList())
        if (element->updateBounds())
            engine->makeElementDirty(element);
    m_boundsInvalid = false;
}

} // namespace kvr
