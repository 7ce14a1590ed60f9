#pragma once

#include "vehicle/kvr_vcomponent.h"

namespace kvr {

class VAxle;

/// Pulls two shafts towards the same speed with at most its maximum torque: per step it moves
/// no more than that torque times the step between them, and it starts each step afresh. A
/// missing shaft counts as one standing still. The shafts are not owned; the application makes,
/// inserts and wires a clutch itself. Stores nothing and is not recreated when a stored vehicle
/// is read.
class KVR_API VClutch : public VComponent {
    KVR_COMPONENT(VClutch, VComponent)

public:
    /// Maximum torque 0: it transmits nothing.
    VClutch();
    ~VClutch() override;

    /// N m. A torque that is not a finite number is reported and not taken.
    float getMaxTorque() const { return m_maxTorque; }
    void setMaxTorque(float torque);
    VAxle* getAxle1() const { return m_axle1; }
    void setAxle1(VAxle* axle) { m_axle1 = axle; }
    VAxle* getAxle2() const { return m_axle2; }
    void setAxle2(VAxle* axle) { m_axle2 = axle; }
    /// The impulse of this step, in N m s.
    float getMagnitude() const { return m_magnitude; }

protected:
    void beforeSolve(float dt) override;
    void onSolve(float dt) override;
    bool isSolved() const override { return m_solved; }
    void onComponentRemoved(VComponent* component) override;

private:
    float m_maxTorque = 0.0f;
    float m_upperBound = 0.0f;
    float m_lowerBound = 0.0f;
    float m_magnitude = 0.0f;
    float m_inverseInertia = 0.0f;
    bool m_solved = false;
    VAxle* m_axle1 = nullptr;
    VAxle* m_axle2 = nullptr;
};

} // namespace kvr
