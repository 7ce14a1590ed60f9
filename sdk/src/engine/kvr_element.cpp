#include "kvr_element.h"

#include "kvr_boundedentity.h"
#include "kvr_engine.h"
#include "kvr_remotedebug.h"

namespace kvr {

Element::DeletionHook Element::s_deletionHook = nullptr;

Element::Element()
{
    announce(RemoteDebug::kPlainObject, "Element");
    KVR_REMOTE_ANNOUNCE(&m_bounds, RemoteDebug::kBounds, "AABB");
    KVR_REMOTE_PUBLISH(&m_bounds, "Origin", m_bounds.getOrigin());
    KVR_REMOTE_PUBLISH(&m_bounds, "Extent", m_bounds.getExtent());
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, &m_bounds, RemoteDebug::kObjectMask));
    KVR_REMOTE_PUBLISH(this, "Interaction Layer", m_interactionLayer);
}

// The list links are not copied: a copy belongs to no bounded entity yet.
Element::Element(const Element& other) // NOLINT(bugprone-copy-constructor-init)
    : Item(other)
    , ListLinks<Element>()
    , m_interactionLayer(other.m_interactionLayer)
    , m_bounds(other.m_bounds)
    , m_version(other.m_version)
{
}

Element& Element::operator=(const Element& other)
{
    Item::operator=(other);
    m_interactionLayer = other.m_interactionLayer;
    m_bounds = other.m_bounds;
    m_version = other.m_version;
    return *this;
}

Element::~Element()
{
    // Every element class leaves its entity in its own destructor (`leaveBoundedEntity`); here
    // only the list can still be left safely, since the pairs would read an element whose class
    // is gone.
    if (m_boundedEntity) {
        KVR_ERROR("Element deleted while its entity holds it: its class must leave the entity first");
        if (!m_boundedEntity->getEngine())
            m_boundedEntity->removeElement(this);
    }
    // Blocks that still name the element forget it (its entity's deletion has seen to those of
    // the elements it held).
    if (m_interactionBlockCount != 0) {
        Array<const void*> self(1u);
        self.add(this);
        Engine::forgetDeletedSides(self);
    }
    // Those that a deleted engine left behind no longer count it.
    if (Engine::blocksAreLeftBehind())
        Engine::forgetLeftBehindSide(this);
    if (m_namedElsewhere && s_deletionHook)
        s_deletionHook(this);
    RemoteDebug::removeObject(&m_bounds, RemoteDebug::kObjectMask);
}

void Element::leaveBoundedEntityNow() { m_boundedEntity->removeElement(this); }

bool Element::canInteractWith(Element* other)
{
    if (Engine* engine = getEngine())
        return engine->canInteract(this, other);
    return m_boundedEntity != other->m_boundedEntity || !m_boundedEntity;
}

void Element::onInsert() { }
void Element::onRemove() { }

Engine* Element::getEngine() const { return m_boundedEntity ? m_boundedEntity->getEngine() : nullptr; }

void Element::settleGatheredInteractions() const
{
    // Only the engine that holds the element gathers for it, and it lets them in before the
    // element leaves it.
    if (Engine* engine = getEngine())
        engine->settleGatheredInteractions();
}

void Element::removeHeldApart(ElementInteraction* interaction)
{
    Engine* engine = getEngine();
    if (engine && engine->takeDrainedInteraction(this, interaction))
        return;
    settleGatheredInteractions();
    m_volatileInteractions.remove(interaction);
}

void Element::setInteractionLayer(unsigned int mask)
{
    m_interactionLayer = mask;
    KVR_REMOTE_REPUBLISH(this, "Interaction Layer", m_interactionLayer);
}

void Element::addInteractionLayer(unsigned int bits) { setInteractionLayer(m_interactionLayer | bits); }

void Element::subInteractionLayer(unsigned int bits) { setInteractionLayer(m_interactionLayer & ~bits); }

bool Element::updateBounds()
{
    const Engine* engine = getEngine();
    const float factor = engine ? engine->getBoundsEnlargementFactor() : 0.0f;
    m_boundsComputed = true;
    if (factor == 0.0f) {
        computeBounds(m_bounds);
        return true;
    }

    AABB exact;
    computeBounds(exact);
    bool changed = !m_bounds.contains(exact);
    if (!m_boundedEntity->isActive()) {
        // A sleeping entity is re-fitted every time, so that it rests in tight bounds.
        changed = true;
    } else if (!changed) {
        // Re-fit a stored box whose half diagonal has become more than factor² times the exact
        // one, as after the shape shrank: |exact|² < |stored|² / factor⁴.
        const float factorSquared = factor * factor;
        changed = exact.getExtent().getLengthSquared()
            < m_bounds.getExtent().getLengthSquared() / (factorSquared * factorSquared);
    }
    if (changed) {
        m_bounds.setOrigin(exact.getOrigin());
        m_bounds.setExtent(exact.getExtent().scale(factor));
    }
    publishBounds();
    return changed;
}

void Element::publishBounds() const
{
    KVR_REMOTE_REPUBLISH(&m_bounds, "Origin", m_bounds.getOrigin());
    KVR_REMOTE_REPUBLISH(&m_bounds, "Extent", m_bounds.getExtent());
}

} // namespace kvr
