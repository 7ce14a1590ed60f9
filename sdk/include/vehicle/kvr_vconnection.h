#pragma once

#include "vehicle/kvr_vcomponent.h"

namespace kvr {

class VAxle;

/// Holds two shafts at the same speed with whatever impulse that takes; the impulse of the last
/// step starts the next one. The shafts are not owned; an application that builds its own
/// drivetrain makes, inserts and wires it itself. Stores nothing and is not recreated when a
/// stored vehicle is read.
class KVR_API VConnection : public VComponent {
    KVR_COMPONENT(VConnection, VComponent)

public:
    VConnection();
    ~VConnection() override;

    VAxle* getAxle1() const { return m_axle1; }
    void setAxle1(VAxle* axle) { m_axle1 = axle; }
    VAxle* getAxle2() const { return m_axle2; }
    void setAxle2(VAxle* axle) { m_axle2 = axle; }
    /// The accumulated impulse, in N m s: what axle 1 received, and axle 2 gave.
    float getMagnitude() const { return m_magnitude; }

protected:
    void beforeSolve(float dt) override;
    void onSolve(float dt) override;
    bool isSolved() const override { return m_solved; }
    void onComponentRemoved(VComponent* component) override;

private:
    VAxle* m_axle1 = nullptr;
    VAxle* m_axle2 = nullptr;
    float m_magnitude = 0.0f;
    float m_inverseInertia = 0.0f;
    bool m_solved = false;
};

} // namespace kvr
