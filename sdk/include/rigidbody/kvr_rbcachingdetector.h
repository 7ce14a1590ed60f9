#pragma once

#include "kvr_mathutil.h"
#include "rigidbody/kvr_rbcollisiondetector.h"
#include "rigidbody/kvr_rbcontactmanager.h"

namespace kvr {

/// The strategy of pairs whose narrow phase is costly and finds one closest point a step: a
/// contact manager turns those points into several persistent rows, and a cached separation with
/// a bound on how far the shapes may have approached since lets a pair detector skip the
/// narrow phase while they cannot yet touch.
///
/// A pair detector's step: `RBCachingDetector::onInteract(dt)`; its own test when `isClose()`
/// (or always), reporting what it finds with `reportClosestPoint` or `reportPenetration`; then
/// `finish()`, also when it found nothing.
class KVR_API RBCachingDetector : public RBCollisionDetector {
    KVR_ITEM(RBCachingDetector, RBCollisionDetector)

public:
    RBCachingDetector();
    /// A copy starts without rows, as its contact manager does.
    RBCachingDetector(const RBCachingDetector& other);
    RBCachingDetector& operator=(const RBCachingDetector& other);
    ~RBCachingDetector() override;

    /// True once a row went to the module in the current step.
    bool hasContact() const override { return m_hasContact; }
    void collectConstraints(Array<RBConstraint*>* constraints) override;
    /// Also switches the contact manager's approach-speed term on (weight 1) or off.
    void setVelocityTest(bool on) override;

    /// The separation (m) found at the last measurement; negative before the first one or
    /// after a penetration.
    float getCachedDistance() const { return m_distance; }
    /// How far (m) the shapes may have approached each other since that measurement.
    float getMovement() const { return m_movement; }

protected:
    /// Starts the measurement afresh: a detector from the engine's pool must not trust the
    /// distance its last pair left.
    void onInsert() override;
    void onRemove() override;
    /// Carries the kept rows along and bounds this step's approach.
    void onInteract(float dt) override;
    /// Gives the rows back and the storage too, unless the module keeps rows of sleeping pairs.
    void onDeactivate() override;

    /// True while the shapes may have closed the last measured gap.
    bool isClose() const { return m_distance < m_movement; }
    /// One closest-point pair in world space: `point1` on element 1, `point2` on element 2,
    /// `normal` from element 1 towards element 2.
    void reportClosestPoint(const Point& point1, const Point& point2, const Direction& normal);
    /// The shapes overlap: measure again next step.
    void reportPenetration() { m_distance = 0.0f; }
    /// Hands the kept rows to the module. Ends every step of a pair detector.
    void finish();

    RBContactManager& getContactManager() { return m_contactManager; }
    const RBContactManager& getContactManager() const { return m_contactManager; }

    /// The bound on this step's approach (m), set by the `onInteract` of the caching detector
    /// now running: the epsilon, plus what both bodies can cover in the step unless the last
    /// measured gap already lies within the epsilon.
    static float s_maximumMovement;

private:
    static constexpr float kNotMeasured = -1.0f;

    float m_distance = kNotMeasured;
    float m_movement = kFloatMax;
    RBContactManager m_contactManager;
    bool m_hasContact = false;
};

} // namespace kvr
