#pragma once

#include "kvr_event.h"
#include "shapecast/kvr_shapecastclassids.h"

namespace kvr {

class ShapeCast;

/// Queued for a shape cast's handler after each step whose cast hit something; the engine hands
/// it over at the end of the step and deletes it. The results are read from the source. The
/// events of a cast that leaves the engine before then are dropped undelivered.
class KVR_API ShapeCastEvent : public Event {
    KVR_ITEM(ShapeCastEvent, Event)

public:
    ShapeCastEvent();
    /// Not owned.
    explicit ShapeCastEvent(ShapeCast* source);
    ShapeCastEvent(const ShapeCastEvent& other) = default;
    ShapeCastEvent& operator=(const ShapeCastEvent& other) = default;
    ~ShapeCastEvent() override;

    ShapeCast* getSource() const { return m_source; }
    Item* getSourceItem() const override;

private:
    void announceEvent() const;

    ShapeCast* m_source = nullptr;
};

} // namespace kvr
