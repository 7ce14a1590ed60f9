#pragma once

#include "kvr_array.h"
#include "kvr_boundedentity.h"
#include "kvr_frame.h"
#include "sensor/kvr_sensorclassids.h"

namespace kvr {

class EventHandler;
class SensorElement;
class SensorInteraction;

/// A volume placed in the world that reports which rigid-body elements overlap it. It never moves
/// by itself and pushes nothing. A sensor starts inactive; its pairs with nearby elements are
/// volatile interactions that the engine makes from the sensor module's prototypes, one per
/// rigid-body element whose bounds meet the sensor's.
///
/// **Events.** The handler receives a `SensorEnterEvent` when an element begins to overlap and a
/// `SensorLeaveEvent` when it stops, at once and during `Engine::simulate`: while the pair is
/// active, in the interaction pass (so with the positions from before the solve); after the sensor
/// was moved, resized or given a handler, at the start of the next step, whatever the activity of
/// the two sides; and when a pair ends (the element or the sensor leaves, or their bounds part),
/// at that moment. Enter and leave alternate for each pair, and a pair that ends after an enter
/// always sends its leave; `forceUpdate` counts as a silent report, so a leave may follow it
/// without an enter. Without a handler no overlap is computed during the step.
///
/// **Queries** answer for the sensor's current frame and size and for the bodies' frames as they
/// are now, right after a step included; they evaluate each pair at most once between two
/// changes (of the sensor, a step that moved the body, or the body placed by hand) and send no
/// event. A body placed by hand far from where it was is found once a step has updated proximity. An element counts as
/// overlapping by its pair's own rule for touching (see the pair classes).
///
/// The base class has no element and overlaps nothing; the sensors to use are `BoxSensor`,
/// `LineSensor` and `SphereSensor`, each of which owns exactly one element of its own kind.
class KVR_API Sensor : public BoundedEntity {
    KVR_ITEM(Sensor, BoundedEntity)
    KVR_SERIALIZED

public:
    /// The identity frame, no handler, no element; inactive.
    Sensor();
    /// `frame` is in world coordinates. No handler, no element; inactive. A frame with a value that
    /// is not a finite number is reported and not taken, here and by `setFrame`.
    explicit Sensor(const Frame& frame);
    /// Copies the entity part, the frame and the handler (and so the activity). No element.
    Sensor(const Sensor& other);
    Sensor& operator=(const Sensor&) = delete;
    ~Sensor() override;

    Frame getFrame() const { return m_frame; }
    /// Queries follow the new frame at once; events follow at the start of the next step.
    void setFrame(const Frame& frame);
    /// Not owned. A new handler is told of the pairs that already overlap at the start of the next
    /// step.
    void setSensorEventHandler(EventHandler* handler);
    EventHandler* getSensorEventHandler() const { return m_eventHandler; }

    /// The sensor's element: its first element when that is a sensor element, else null.
    SensorElement* getSensorElement() const;

    /// True when any element of `entity` overlaps the sensor.
    bool isOverlapping(const BoundedEntity* entity) const;
    bool isOverlapping(const Element* element) const;
    /// Appends every overlapping element; the array is not cleared first. Order: that of the
    /// sensor element's interactions (by address).
    void reportOverlaps(Array<Element*>& elements) const;
    /// Appends the entity of every overlapping element: an entity with two overlapping elements is
    /// listed twice. The array is not cleared first.
    void reportOverlaps(Array<BoundedEntity*>& entities) const;
    /// Evaluates every pair now and takes the result as already reported: no event now, and none
    /// later for the transitions this found.
    void forceUpdate();

protected:
    /// For the concrete sensors' size setters: marks every pair for evaluation, so that queries
    /// and the next step see the new size.
    void onVolumeChanged();
    /// For the concrete sensors' reading: deletes every element other than the first one of
    /// class `elementClassId`, since stored data may hold anything.
    void keepOnlyElementOf(unsigned int elementClassId);
    /// Sensor elements only: the sensor pairs take the element's entity for a sensor.
    bool holdsElement(const Element* element) const override;

private:
    /// The pair interactions of the sensor element, each checked; calls `visit` for each until
    /// it answers true, and answers whether one did.
    template <class Visit> bool visitInteractions(Visit visit) const;
    void announceSensor();

    EventHandler* m_eventHandler = nullptr;
    Frame m_frame;
};

/// The element of a sensor: its volume in proximity detection. Each sensor class has its own
/// element class, whose bounds follow the sensor's frame and size; an element in an entity that is
/// not its sensor class has point bounds at the origin and no pair overlaps it.
class KVR_API SensorElement : public Element {
    KVR_ABSTRACT_ITEM(SensorElement, Element)

public:
    ~SensorElement() override;

protected:
    SensorElement();
    SensorElement(const SensorElement& other);
    SensorElement& operator=(const SensorElement& other) = default;

    /// The entity as a sensor of class `T`, or null when it is none.
    template <class T> const T* getSensorAs() const
    {
        const BoundedEntity* entity = getBoundedEntity();
        return entity && entity->hasCapability(T::classID()) ? static_cast<const T*>(entity) : nullptr;
    }
};

} // namespace kvr
