#pragma once

#include "vehicle/kvr_vcomponent.h"

namespace kvr {

class VAxle;

/// Ties an input shaft to two output shafts: the input turns at the outputs' mean speed, each
/// weighted by its share of the drive (`ratio` for out axle 1, 1 - `ratio` for out axle 2),
/// and the outputs take the input's torque in the same shares. So the differential passes
/// power on unchanged, and with equal output speeds the input turns at their speed: the
/// motor's speed stands to the wheels' as the gear's ratio says. With a single output, that
/// output takes the whole drive at the input's speed. The lock holds the outputs together:
/// each correction removes the fraction `lock` of their speed difference. Both impulses of the
/// last step start the next one; a lock that is off carries nothing over. The shafts are not
/// owned. A ratio or lock that is not a finite number, given to a setter or the constructor or
/// read from a stored differential, is reported and not taken.
class KVR_API VDifferential : public VComponent {
    KVR_COMPONENT(VDifferential, VComponent)

public:
    /// Ratio 0.5, lock 0.
    VDifferential();
    /// Stored as given, unclamped; one that is not a finite number leaves the default.
    VDifferential(float ratio, float lock);
    ~VDifferential() override;

    void serialize(SerializeOutputAdapter* out) override;
    void serialize(SerializeInputAdapter* in) override;

    VAxle* getInAxle() const { return m_inAxle; }
    void setInAxle(VAxle* axle) { m_inAxle = axle; }
    VAxle* getOutAxle1() const { return m_outAxle1; }
    void setOutAxle1(VAxle* axle) { m_outAxle1 = axle; }
    VAxle* getOutAxle2() const { return m_outAxle2; }
    void setOutAxle2(VAxle* axle) { m_outAxle2 = axle; }
    /// The share of the drive that goes to out axle 1, clamped to [0, 1].
    float getRatio() const { return m_ratio; }
    void setRatio(float ratio);
    /// Clamped to [0, 1]: 0 leaves the outputs free, 1 holds them at one speed.
    float getLock() const { return m_lock; }
    void setLock(float lock);
    /// Accumulated impulses, in N m s.
    float getDifferentialMagnitude() const { return m_differentialMagnitude; }
    float getLockMagnitude() const { return m_lockMagnitude; }

protected:
    void beforeSolve(float dt) override;
    void onSolve(float dt) override;
    bool isSolved() const override { return m_differentialSolved && m_lockSolved; }
    void onComponentRemoved(VComponent* component) override;

private:
    void announceDifferential() const;
    bool lockRuns() const;
    /// The outputs' weights in the input's mean speed and their shares of its torque.
    void outputWeights(float& weight1, float& weight2) const;
    /// The rows' velocity errors, a missing shaft standing still.
    float meanError() const;
    float lockError() const;
    bool differentialActs(float tolerance) const;
    bool lockActs(float tolerance) const;

    VAxle* m_inAxle = nullptr;
    VAxle* m_outAxle1 = nullptr;
    VAxle* m_outAxle2 = nullptr;
    float m_ratio = 0.5f;
    float m_lock = 0.0f;
    bool m_differentialSolved = false;
    bool m_lockSolved = false;
    float m_differentialInverseInertia = 0.0f;
    float m_differentialMagnitude = 0.0f;
    float m_outputFactor1 = 1.0f;
    float m_outputFactor2 = 1.0f;
    float m_lockInverseInertia = 0.0f;
    float m_lockMagnitude = 0.0f;
};

} // namespace kvr
