#pragma once

#include "kvr_direction.h"
#include "kvr_elementinteraction.h"
#include "kvr_frame.h"
#include "shapecast/kvr_shapecastclassids.h"

namespace kvr {

class ShapeCast;
class ShapeCastElement;

/// The pair of a shape-cast element (always element 1) and one element its sweep may meet
/// (element 2): it answers how far along the sweep the pair first touches. Each pair of shapes
/// derives its own class and computes the answer in `forceCast`.
///
/// A pair remembers a miss: it is not recomputed until the limit grows beyond that of the miss,
/// the cast is forced or dirty, the target's entity is awake, or the target was moved. A pair
/// reports contact while the target's entity is awake, which keeps the cast awake beside moving
/// bodies; it never wakes a sleeping target.
class KVR_API ShapeCastInteraction : public ElementInteraction {
    KVR_ABSTRACT_ITEM(ShapeCastInteraction, ElementInteraction)

public:
    ~ShapeCastInteraction() override;

    /// The first touch along the sweep within `limit` (m from the start). On true the given places
    /// receive the length, the world point and unit normal, and the data words (what they hold
    /// depends on the pair); on false nothing is written. `force` recomputes in any case.
    bool cast(float limit, float* length, Point* point, Direction* normal, int* remoteData, int* localData,
        int* extraRemoteData, bool force);
    /// While the target's entity is awake.
    bool hasContact() const override;
    /// False only after a recomputation found nothing and nothing has changed since.
    bool hasPotentialContact() const { return m_potentialContact; }

    /// Element 1 as a shape-cast element, and its shape cast; null while pooled or when element 1
    /// is of another kind.
    ShapeCastElement* getShapeCastElement() const;
    ShapeCast* getShapeCast() const;

protected:
    ShapeCastInteraction();
    ShapeCastInteraction(const ShapeCastInteraction& other);
    ShapeCastInteraction& operator=(const ShapeCastInteraction& other);

    /// Puts the shape-cast element first and starts afresh.
    void onInsert() override;
    void onInteract(float dt) override;

    /// Recomputes the pair, as `cast` describes; each place may be null.
    virtual bool forceCast(float limit, float* length, Point* point, Direction* normal, int* remoteData, int* localData,
        int* extraRemoteData)
        = 0;

private:
    /// The target's world frame, for the targets that have one (rigid-body elements); the
    /// identity otherwise.
    Frame getTargetFrame() const;

    bool m_potentialContact = true;
    float m_lastLimit = 0.0f;
    /// Where the target stood at the last recomputation: a static body moved by hand is not
    /// awake, and its pair must still look again.
    Frame m_targetFrame;
};

} // namespace kvr
