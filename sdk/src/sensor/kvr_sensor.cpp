/*
 * Implements a volume that reports which elements overlap it, without computing any overlap
 * itself. The first element of a sensor holds one interaction for each nearby element, and
 * queries, updates and handler changes all walk these pairs through visitInteractions. Each pair
 * caches its overlap and remembers what it last reported. A change of frame marks the pairs dirty
 * and schedules their events, so handlers are called later, from the pair's notification, and not
 * from inside the setter.
 */
#include "sensor/kvr_sensor.h"

#include "kvr_debug.h"
#include "kvr_remotedebug.h"
#include "math/kvr_valuecheck.h"
#include "sensor/kvr_sensorinteraction.h"

namespace kvr {

// --- Sensor ----------------------------------------------------------------------------------

Sensor::Sensor()
    : Sensor(Frame())
{
}

// A frame with a non-finite number is replaced by the default frame, so m_frame starts out finite
// whatever the caller passes.
Sensor::Sensor(const Frame& frame)
    : m_frame(acceptsFinite(isFinite(frame), "Sensor", "Frame") ? frame : Frame())
{
    announceSensor();
    setActive(false);
}

Sensor::Sensor(const Sensor& other)
    : BoundedEntity(other)
    , m_eventHandler(other.m_eventHandler)
    , m_frame(other.m_frame)
{
    announceSensor();
}

// Leaves the engines in this destructor's body, while the object is still a Sensor and its members
// are alive.
Sensor::~Sensor() { leaveEngines(); }

void Sensor::announceSensor()
{
    announce(RemoteDebug::kPlainObject, className());
    KVR_REMOTE_PUBLISH(this, "Frame", m_frame);
}

void Sensor::setFrame(const Frame& frame)
{
    // Such a frame would leave the sensor's bounds and every overlap test without a number.
    if (!acceptsFinite(isFinite(frame), "Sensor", "Frame"))
        return;
    KVR_REMOTE_REPUBLISH(this, "Frame", frame);
    m_frame = frame;
    onVolumeChanged();
}

// Each pair must drop its cached overlap, since it tracks the version of the other entity and
// would not notice a change of the sensor's own volume. The bounds are invalidated even when there
// are no pairs.
void Sensor::onVolumeChanged()
{
    visitInteractions([](SensorInteraction* pair) {
        pair->setDirty();
        pair->scheduleEvents();
        return false;
    });
    invalidateBounds();
}

void Sensor::setSensorEventHandler(EventHandler* handler)
{
    m_eventHandler = handler;
    // While no handler is set, pairs leave their reported state alone. Scheduling them here lets a
    // new handler get an enter event for a body that is already inside.
    visitInteractions([](SensorInteraction* pair) {
        pair->scheduleEvents();
        return false;
    });
}

SensorElement* Sensor::getSensorElement() const
{
    Element* first = getElements().getFirst();
    return first && first->hasCapability(ClassId::kSensorElement) ? static_cast<SensorElement*>(first) : nullptr;
}

// Calls visit for each sensor pair until one call returns true, and returns whether that happened.
// Visitors that want every pair return false. The set is walked live by index, so a visitor must
// not add or remove pairs.
template <class Visit> bool Sensor::visitInteractions(Visit visit) const
{
    // A sensor without an element has no pairs and overlaps nothing.
    const Element* element = getElements().getFirst();
    if (!element)
        return false;
    if (!element->hasCapability(ClassId::kSensorElement))
        KVR_ERROR("First element not sensor element");
    const Set<ElementInteraction*>& interactions = element->getVolatileInteractions();
    for (unsigned int i = 0; i < interactions.getSize(); ++i) {
        ElementInteraction* interaction = interactions[i];
        if (!interaction->hasCapability(ClassId::kSensorInteraction)) {
            KVR_ERROR("Not sensor interaction on sensor element");
            continue;
        }
        if (visit(static_cast<SensorInteraction*>(interaction)))
            return true;
    }
    return false;
}

// One overlapping element of the entity is enough. The pair recomputes its overlap first if it is
// out of date.
bool Sensor::isOverlapping(const BoundedEntity* entity) const
{
    const Element* own = getElements().getFirst();
    return visitInteractions([own, entity](SensorInteraction* pair) {
        const Element* other = pair->getOtherElement(own);
        return other && other->getBoundedEntity() == entity && pair->isOverlapping();
    });
}

bool Sensor::isOverlapping(const Element* element) const
{
    const Element* own = getElements().getFirst();
    return visitInteractions([own, element](SensorInteraction* pair) {
        return pair->getOtherElement(own) == element && pair->isOverlapping();
    });
}

void Sensor::reportOverlaps(Array<Element*>& elements) const
{
    const Element* own = getElements().getFirst();
    visitInteractions([own, &elements](SensorInteraction* pair) {
        if (pair->isOverlapping())
            elements.add(pair->getOtherElement(own));
        return false;
    });
}

// Appends without clearing the array. An entity with two overlapping elements is added twice, once
// for each pair.
void Sensor::reportOverlaps(Array<BoundedEntity*>& entities) const
{
    const Element* own = getElements().getFirst();
    visitInteractions([own, &entities](SensorInteraction* pair) {
        if (pair->isOverlapping())
            entities.add(pair->getOtherElement(own)->getBoundedEntity());
        return false;
    });
}

// Recomputes each pair and also takes the result as already reported, so a body that has just
// entered causes no enter event, though its later leave is still sent.
void Sensor::forceUpdate()
{
    visitInteractions([](SensorInteraction* pair) {
        pair->forceUpdate();
        return false;
    });
}

// Keeps the first match, which then is the first element, the one the other methods use. If none
// matches, the sensor ends up empty.
void Sensor::keepOnlyElementOf(unsigned int elementClassId)
{
    bool kept = false;
    Element* element = getElements().getFirst();
    while (element) {
        // Read before the element is deleted, since its link goes with it.
        Element* next = element->getNextInList();
        if (!kept && element->hasCapability(elementClassId)) {
            kept = true;
        } else {
            removeElement(element);
            delete element;
        }
        element = next;
    }
}

// --- Sensor element --------------------------------------------------------------------------

SensorElement::SensorElement() { announce(RemoteDebug::kPlainObject, className()); }

SensorElement::SensorElement(const SensorElement& other) = default;

SensorElement::~SensorElement() = default;

} // namespace kvr
