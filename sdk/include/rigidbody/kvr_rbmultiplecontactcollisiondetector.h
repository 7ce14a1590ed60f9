#pragma once

#include "kvr_list.h"
#include "rigidbody/kvr_rbcollisiondetector.h"
#include "rigidbody/kvr_rbcontactconstraint.h"

#include <cstdint>

namespace kvr {

class Direction;

/// The strategy of pairs that touch in several points: rows from the module's pool, each named
/// by the hash code of the feature that made it, so that a feature touching again in the next
/// step refreshes its old row and keeps what the solver accumulated in it.
///
/// Rows are stamped with the step in which they were last refreshed. A row not refreshed in a
/// step stays one more step, neither solved nor collected but still there to be found by its
/// hash code, and goes back to the pool at the start of the step after. Hash code 0 names no
/// feature: such a contact always gets a new row.
class KVR_API RBMultipleContactCollisionDetector : public RBCollisionDetector {
    KVR_ITEM(RBMultipleContactCollisionDetector, RBCollisionDetector)

public:
    RBMultipleContactCollisionDetector();
    /// A copy starts without rows: pooled rows have one holder, which gives them back once.
    RBMultipleContactCollisionDetector(const RBMultipleContactCollisionDetector& other);
    RBMultipleContactCollisionDetector& operator=(const RBMultipleContactCollisionDetector& other);
    /// Gives every row back.
    ~RBMultipleContactCollisionDetector() override;

    /// True when the step made a new row, or refreshed one that pushed in the last solve.
    bool hasContact() const override { return m_hasContact; }
    /// The rows refreshed in the current step, in the order they were made.
    void collectConstraints(Array<RBConstraint*>* constraints) override;
    /// Every row held, the one-step-old ones included.
    const List<RBContactConstraint>& getContacts() const { return m_contacts; }

protected:
    void onInsert() override;
    void onRemove() override;
    /// Gives back the rows that the last step did not refresh and starts a new step. A pair
    /// detector calls it first, then inserts the contacts it finds.
    void onInteract(float dt) override;
    /// Gives the rows back, unless the module keeps rows of sleeping pairs.
    void onDeactivate() override;

    /// Refreshes the row of `hashCode`, or makes one, fills it and hands it to the module:
    /// `point` in world space, `normal` from element 1 towards element 2, `error` the
    /// separation less half the epsilon (m). A named feature's contact within the epsilon of a
    /// row already refreshed in this step, with a normal less than about 18 degrees off, is that
    /// row: it is returned unchanged. Null when the pool refuses memory or there is no module.
    RBContactConstraint* insertContactConstraint(const Point& point, const Direction& normal, float error, int hashCode,
        std::intptr_t geometryData1, std::intptr_t geometryData2);
    /// Gives every row back to the module's pool.
    void clear();

private:
    RBContactConstraint* findRow(const Point& point, const Direction& normal, int hashCode, bool* fresh);
    RBContactConstraint* makeRow();
    void giveBack(RBContactConstraint* row);

    List<RBContactConstraint> m_contacts;
    int m_counter = 0;
    bool m_hasContact = false;
};

} // namespace kvr
