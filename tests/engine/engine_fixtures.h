#pragma once

// Small objects that engine tests build worlds from: boxes as elements, bodies that can be told
// to refuse sleep or waking, a contact interaction that counts its runs, a detector that tests
// every pair, and a handler that keeps what it is given.

#include "kvr_boundedentity.h"
#include "kvr_elementinteraction.h"
#include "kvr_engine.h"
#include "kvr_engineevents.h"
#include "kvr_entityinteraction.h"
#include "kvr_eventhandler.h"
#include "kvr_module.h"
#include "kvr_proximitydetector.h"

#include <algorithm>
#include <map>
#include <vector>

namespace kvr::test {

/// An axis-aligned box of a given element id.
class BoxElement : public Element {
public:
    explicit BoxElement(
        const Point& centre = Point(), const Vector& halfExtent = Vector(0.5f, 0.5f, 0.5f), unsigned int id = kBoxId)
        : m_box(centre, halfExtent)
        , m_id(id)
    {
    }
    unsigned int getElementId() const override { return m_id; }
    void place(const Point& centre) { m_box.setOrigin(centre); }
    void resize(const Point& centre, float half)
    {
        m_box.setOrigin(centre);
        m_box.setExtent(half, half, half);
    }

    static constexpr unsigned int kBoxId = 7;

protected:
    void computeBounds(AABB& bounds) override { bounds = m_box; }

private:
    AABB m_box;
    unsigned int m_id;
};

/// A bounded entity whose consent to wake and sleep the test sets.
class Body : public BoundedEntity {
public:
    explicit Body(bool active = true, bool mayActivate = true, bool maySleep = true)
        : m_mayActivate(mayActivate)
        , m_maySleep(maySleep)
    {
        setActive(active);
    }
    /// A body of one box at `centre`.
    static Body* box(const Point& centre, bool active = true, bool mayActivate = true, bool maySleep = true)
    {
        Body* body = new Body(active, mayActivate, maySleep);
        body->insertElement(new BoxElement(centre));
        return body;
    }
    BoxElement* firstBox() const { return static_cast<BoxElement*>(getElements().getFirst()); }
    /// Moves every box and asks the engine to look at the bounds again.
    void moveTo(const Point& centre)
    {
        for (Element* e = getElements().getFirst(); e; e = e->getNextInList())
            static_cast<BoxElement*>(e)->place(centre);
        invalidateBounds();
    }
    void setMaySleep(bool maySleep) { m_maySleep = maySleep; }
    void invalidate() { invalidateBounds(); }

    int updates = 0;

protected:
    bool canActivate() const override { return m_mayActivate && BoundedEntity::canActivate(); }
    bool canDeactivate() const override { return m_maySleep && BoundedEntity::canDeactivate(); }
    void onUpdate(float) override { ++updates; }

private:
    bool m_mayActivate;
    bool m_maySleep;
};

/// A volatile interaction that reports contact and counts how often each object runs.
class Contact : public ElementInteraction {
public:
    Item* createNewInstance() const override { return new Contact; }
    bool hasContact() const override { return m_contact; }

    static std::map<const Interaction*, int>& runs()
    {
        static std::map<const Interaction*, int> counts;
        return counts;
    }
    static bool& contactReported()
    {
        static bool reported = true;
        return reported;
    }

protected:
    void onInteract(float) override { ++runs()[this]; }
    void onInsert() override { m_contact = contactReported(); }

private:
    bool m_contact = true;
};

/// A persistent interaction that reports contact.
class Tie : public EntityInteraction {
public:
    Tie(Entity* a, Entity* b)
        : EntityInteraction(a, b)
    {
    }
    bool hasContact() const override { return true; }
};

/// Tests every tracked element against a changed one: slow, obvious, and independent of the
/// library's own detectors.
class PairDetector : public ProximityDetector {
public:
    void update(const Array<Element*>* elements) override
    {
        for (Element* a : *elements)
            for (Element* b : m_tracked) {
                if (a == b || a->getBoundedEntity() == b->getBoundedEntity())
                    continue;
                ElementInteraction* existing = getEngine()->findVolatileInteractionBetween(a, b);
                const bool overlapping = a->getBounds().intersects(b->getBounds());
                if (overlapping && !existing && a->canInteractWith(b))
                    getEngine()->createVolatileInteractionBetween(a, b);
                else if (!overlapping && existing)
                    getEngine()->destroyVolatileInteraction(existing);
            }
    }
    void synchronize(const Array<Element*>* elements) override
    {
        for (Element* a : *elements)
            for (Element* b : m_tracked)
                if (a != b && a->getBoundedEntity() != b->getBoundedEntity()
                    && a->getBounds().intersects(b->getBounds()) && a->canInteractWith(b)
                    && !getEngine()->findVolatileInteractionBetween(a, b))
                    getEngine()->createVolatileInteractionBetween(a, b);
    }

protected:
    void onElementInserted(Element* e) override { m_tracked.push_back(e); }
    void onElementRemoved(Element* e) override { m_tracked.erase(std::find(m_tracked.begin(), m_tracked.end(), e)); }

private:
    std::vector<Element*> m_tracked;
};

/// Keeps the class id and the source of every event it receives, reading the source through.
class EventLog : public EventHandler {
public:
    struct Entry {
        unsigned int classId;
        const Item* source;
        /// The source's own class, read as the event arrives: a freed item's address may be
        /// given to a new one.
        unsigned int sourceClassId;
    };
    std::vector<Entry> entries;

    void handleEvent(Event* event) override
    {
        const Item* source = event->getSourceItem();
        // Reading the source proves it is alive (the sanitizers watch).
        const unsigned int sourceClassId = source ? source->getClassID() : 0u;
        entries.push_back({event->getClassID(), source, sourceClassId});
    }
    int count(unsigned int classId) const
    {
        return int(
            std::count_if(entries.begin(), entries.end(), [classId](const Entry& e) { return e.classId == classId; }));
    }
};

/// A module that registers `Contact` for two boxes.
class ContactModule : public Module {
protected:
    void onInsert() override
    {
        getEngine()->registerVolatileInteraction(BoxElement::kBoxId, BoxElement::kBoxId, Contact());
    }
    void onRemove() override { getEngine()->unregisterVolatileInteraction(BoxElement::kBoxId, BoxElement::kBoxId); }
};

/// An engine with the pair detector and the contact module, emptied on destruction.
class World {
public:
    explicit World(ProximityDetector* detector = new PairDetector)
        : engine(detector)
    {
        engine.insert(module);
        Contact::runs().clear();
        Contact::contactReported() = true;
    }
    ~World() { engine.destroyAll(); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    Body* add(Body* body)
    {
        engine.insert(body);
        return body;
    }

    Engine engine;
    ContactModule* module = new ContactModule;
};

} // namespace kvr::test
