#pragma once

#include "rigidbody/kvr_rbcollisiondetector.h"
#include "rigidbody/kvr_rbcontactconstraint.h"

#include <cstdint>

namespace kvr {

class Direction;

/// The strategy of pairs that touch in at most one point (a sphere against another shape): one
/// contact row held inside the detector, filled with the pair's bodies, elements, friction and
/// restitution on insertion and refilled in every step in which the shapes touch. The row never
/// goes to the module's pool.
class KVR_API RBSingleContactCollisionDetector : public RBCollisionDetector {
    KVR_ITEM(RBSingleContactCollisionDetector, RBCollisionDetector)

public:
    RBSingleContactCollisionDetector();
    /// Copies the row as it stands; rows held by value cannot be shared.
    RBSingleContactCollisionDetector(const RBSingleContactCollisionDetector& other);
    RBSingleContactCollisionDetector& operator=(const RBSingleContactCollisionDetector& other);
    ~RBSingleContactCollisionDetector() override;

    /// True once the row went to the module in the current step.
    bool hasContact() const override { return m_hasContact; }
    void collectConstraints(Array<RBConstraint*>* constraints) override;
    const RBContactConstraint& getContact() const { return m_contact; }

protected:
    void onInsert() override;
    void onRemove() override;
    /// Forgets the last step's contact. A pair detector calls it first, then looks for the contact.
    void onInteract(float dt) override;

    /// Fills the row and hands it to the module: `point` in world space, `normal` from element 1
    /// towards element 2, `error` the separation less half the epsilon (m). At most once a step.
    void insertContactConstraint(const Point& point, const Direction& normal, float error, std::intptr_t geometryData1,
        std::intptr_t geometryData2);

private:
    void fillFromPair();

    RBContactConstraint m_contact;
    bool m_hasContact = false;
};

} // namespace kvr
