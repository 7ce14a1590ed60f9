#pragma once

#include "kvr_elementinteraction.h"
#include "sensor/kvr_sensorclassids.h"

namespace kvr {

class EventHandler;
class Sensor;

/// The pair of a sensor's element (always element 1) and one nearby rigid-body element (element
/// 2). It keeps three flags: the overlap as last computed, whether that may be out of date, and
/// the overlap as last reported to the sensor's handler. Queries recompute only an out-of-date
/// overlap: one from before a step's solve, from before the sensor changed, or from before the
/// body was placed anew (its version changed); an event goes out when a fresh overlap differs
/// from the reported one, and only
/// delivering an event or `forceUpdate` changes the reported flag. So a query between two steps
/// never swallows a transition, and a pair that ends sends a leave exactly when its last event
/// was an enter.
///
/// Each pair of shapes derives its own class and decides the overlap in `computeOverlap`.
class KVR_API SensorInteraction : public ElementInteraction {
    KVR_ABSTRACT_ITEM(SensorInteraction, ElementInteraction)

public:
    ~SensorInteraction() override;

    /// The overlap now, computed when out of date.
    bool isOverlapping();
    /// Computes the overlap now and takes it as reported, without an event.
    void forceUpdate();
    void setDirty() { m_dirty = true; }
    /// Asks for an evaluation with events at the start of the next step, for pairs that no
    /// interaction pass would visit (both sides asleep or static).
    void scheduleEvents();
    /// The sensor of element 1; null while pooled.
    Sensor* getSensor() const;
    /// Evaluates the pair and hands the handler an event when the overlap differs from the one
    /// last reported; without a handler nothing is computed.
    void doEvents();

    /// Whether the two elements' shapes overlap at this moment; reads only frames and sizes.
    virtual bool computeOverlap() = 0;

protected:
    SensorInteraction();
    SensorInteraction(const SensorInteraction& other);
    SensorInteraction& operator=(const SensorInteraction& other);

    /// Puts the sensor's element first, starts afresh and evaluates at once.
    void onInsert() override;
    /// Sends the leave that an earlier enter calls for.
    void onRemove() override;
    void onInteract(float dt) override;
    void onNotify() override;

private:
    void report(bool overlapping);
    void computeNow();
    /// The version of element 2's entity, which placing it by hand advances.
    unsigned int elementVersion() const;

    unsigned int m_computedVersion = 0;
    bool m_overlapping = false;
    bool m_dirty = true;
    bool m_reported = false;
};

} // namespace kvr
