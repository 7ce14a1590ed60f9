#include "kvr_aabbproximitydetector.h"

#include "kvr_aabb.h"
#include "kvr_boundedentity.h"
#include "kvr_element.h"
#include "kvr_engine.h"

#include <algorithm>

namespace kvr {

void AABBProximityDetector::onBoundedEntityInserted(BoundedEntity* entity) { m_boundedEntities.add(entity); }

void AABBProximityDetector::onBoundedEntityRemoved(BoundedEntity* entity)
{
    while (m_boundedEntities.remove(entity)) { }
}

void AABBProximityDetector::onElementRemoved(Element* element)
{
    if (m_depth > 0)
        m_gone.insert(element);
}

// Every overlapping pair of a given element with an element of another registered entity that
// may interact, before any engine call runs code that could change the world.
void AABBProximityDetector::findCandidates(const Array<Element*>& elements, Array<Candidate>& candidates) const
{
    for (Element* a : elements) {
        if (!a)
            continue;
        const AABB bounds = a->getBounds();
        for (BoundedEntity* entity : m_boundedEntities) {
            if (entity == a->getBoundedEntity())
                continue;
            for (Element* b = entity->getElements().getFirst(); b; b = b->getNextInList()) {
                if (bounds.intersects(b->getBounds()) && a->canInteractWith(b))
                    candidates.add(Candidate {a, b});
            }
        }
    }
}

void AABBProximityDetector::createInteractions(const Array<Candidate>& candidates, Set<ElementInteraction*>* toKeep)
{
    Engine* engine = getEngine();
    for (unsigned int i = 0; i < candidates.getSize(); ++i) {
        const Candidate pair = candidates[i];
        if (isGone(pair.a) || isGone(pair.b))
            continue;
        ElementInteraction* interaction = engine->findVolatileInteractionBetween(pair.a, pair.b);
        if (!interaction)
            interaction = engine->createVolatileInteractionBetween(pair.a, pair.b);
        // What was just made is kept too: it may be a recycled interaction that a changed element
        // held at the start, handed back meanwhile by code the engine ran.
        if (interaction && toKeep)
            toKeep->insert(interaction);
    }
}

void AABBProximityDetector::run(const Array<Element*>& elements, Scratch& scratch, bool destroySeparated)
{
    scratch.candidates.clear();
    scratch.toCheck.clear();
    scratch.toKeep.clear();
    if (destroySeparated) {
        for (Element* element : elements) {
            if (!element)
                continue;
            for (ElementInteraction* interaction : element->getVolatileInteractions())
                scratch.toCheck.add(HeldInteraction {interaction, element});
        }
    }
    findCandidates(elements, scratch.candidates);

    if (m_depth++ == 0)
        m_gone.clear();
    createInteractions(scratch.candidates, destroySeparated ? &scratch.toKeep : nullptr);
    if (destroySeparated) {
        HeldInteraction* held = scratch.toCheck.getData();
        std::sort(held, held + scratch.toCheck.getSize(),
            [](const HeldInteraction& x, const HeldInteraction& y) { return x.interaction < y.interaction; });
        Engine* engine = getEngine();
        for (unsigned int i = 0; i < scratch.toCheck.getSize(); ++i) {
            const HeldInteraction entry = scratch.toCheck[i];
            if (i > 0 && scratch.toCheck[i - 1].interaction == entry.interaction)
                continue;
            if (scratch.toKeep.contains(entry.interaction))
                continue;
            // Code run by an earlier destruction may have removed the element or ended the
            // interaction already.
            if (isGone(entry.element) || !entry.element->getVolatileInteractions().contains(entry.interaction))
                continue;
            engine->destroyVolatileInteraction(entry.interaction);
        }
    }
    --m_depth;
}

void AABBProximityDetector::update(const Array<Element*>* elements)
{
    if (!elements || elements->isEmpty() || !getEngine())
        return;
    if (m_depth == 0) {
        run(*elements, m_scratch, true);
        return;
    }
    // Called again from inside an update, by code the engine ran: the scratch is in use.
    Scratch nested;
    run(*elements, nested, true);
}

void AABBProximityDetector::synchronize(const Array<Element*>* elements)
{
    if (!elements || elements->isEmpty() || !getEngine())
        return;
    if (m_depth == 0) {
        run(*elements, m_scratch, false);
        return;
    }
    Scratch nested;
    run(*elements, nested, false);
}

} // namespace kvr
