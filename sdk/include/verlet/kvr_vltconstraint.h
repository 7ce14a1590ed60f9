#pragma once

#include "kvr_tuple.h"

namespace kvr {

class VLTObject;

/// Base of the constraints that tie particles of one `VLTObject`. A constraint is a plain object,
/// not an item: it is never stored or announced. Make it for an object, then insert it into that
/// object, which owns it from then on (insert each constraint once, into one object).
///
/// The kind says which class of the family the constraint is: a stiff constraint keeps the value
/// its particles had when it was made, a soft one carries a rest value and a stiffness, a min-max
/// one keeps its value inside a range and damps it there. A class of your own derives from the
/// library's class of its kind.
class KVR_API VLTConstraint {
    KVR_ALLOCATION_OPERATORS("VLTConstraint")

public:
    enum ConstraintType { kStiff = 0, kSoft = 1, kMinMax = 2 };

    /// What `getParticle` answers for a slot that does not exist: no object holds that many.
    static constexpr unsigned int kNoParticle = 0xFFFFFFFFu;

    virtual ~VLTConstraint();

    ConstraintType getType() const { return m_type; }
    /// The object whose particles the indices name; not owned.
    VLTObject* getVLTObject() const { return m_object; }
    void setVLTObject(VLTObject* object) { m_object = object; }
    /// An inactive constraint is skipped by the solver unless its object treats all constraints
    /// as active.
    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }

protected:
    VLTConstraint(ConstraintType type, VLTObject* object);
    VLTConstraint(const VLTConstraint&) = default;
    VLTConstraint& operator=(const VLTConstraint&) = default;

    /// True when the constraint has an object that holds each of the `count` particles; otherwise
    /// reports the first fault on the error stream.
    bool checkParticles(const unsigned int* particles, unsigned int count) const;
    /// The particle's position in the object; a missing object or particle is reported and
    /// reads as the origin.
    Point getPosition(unsigned int particle) const;

private:
    ConstraintType m_type;
    VLTObject* m_object;
    bool m_active = true;
};

} // namespace kvr
