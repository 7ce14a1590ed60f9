#pragma once

#include "kvr_array.h"
#include "vehicle/kvr_vcomponent.h"

namespace kvr {

class VAxle;

/// Holds the output shaft (axle 2) at the ratio of the current gear times the speed of the
/// input shaft (axle 1), with a torque bounded by the clutch: engagement times the maximum
/// clutch torque. The impulse on the output is that on the input divided by the ratio, so the
/// gearbox passes power on unchanged; a ratio of -1 reverses. The impulse of the last step
/// starts the next one. With the clutch at 0, or in a gear of ratio 0, it transmits nothing.
/// The shafts are not owned. A gear ratio that is not a finite number, given to a constructor or
/// `setRatio` or read from a stored gearbox, is reported and not taken: that gear keeps what it
/// had, 0 for a new one.
class KVR_API VGearbox : public VComponent {
    KVR_COMPONENT(VGearbox, VComponent)

public:
    /// All ratios 0.
    explicit VGearbox(unsigned int numberOfGears);
    /// `ratios` holds `numberOfGears` values, gear 0 first.
    VGearbox(unsigned int numberOfGears, const float* ratios);
    explicit VGearbox(const Array<float>& ratios);
    VGearbox(const VGearbox& other);
    VGearbox& operator=(const VGearbox& other);
    ~VGearbox() override;

    void serialize(SerializeOutputAdapter* out) override;
    void serialize(SerializeInputAdapter* in) override;

    unsigned int getNumberOfGears() const { return m_numberOfGears; }
    /// The ratio of the current gear; 0 when the gear is not below the number of gears.
    float getRatio() const { return getRatio(m_gear); }
    /// 0 for a gear that is not below the number of gears.
    float getRatio(unsigned int gear) const { return gear < m_numberOfGears ? m_ratios[gear] : 0.0f; }
    /// False, and nothing changes, for a gear that is not below the number of gears or a ratio
    /// that is not a finite number.
    bool setRatio(unsigned int gear, float ratio);
    unsigned int getGear() const { return m_gear; }
    /// False, and the gear stays, for a gear that is not below the number of gears. A new gear
    /// wakes a sleeping vehicle.
    bool setGear(unsigned int gear);
    bool shiftUp() { return setGear(m_gear + 1); }
    /// Fails in gear 0.
    bool shiftDown() { return setGear(m_gear - 1); }
    /// Engagement, clamped to [0, 1]; a change wakes a sleeping vehicle. "Not a number" is
    /// reported and not taken.
    float getClutch() const { return m_clutch; }
    void setClutch(float clutch);
    /// N m; the torque that a fully engaged clutch can pass. One that is not a finite number is
    /// reported and not taken, here and from a file.
    float getMaximumClutchTorque() const { return m_maximumClutchTorque; }
    void setMaximumClutchTorque(float torque);
    VAxle* getAxle1() const { return m_axle1; }
    void setAxle1(VAxle* axle) { m_axle1 = axle; }
    VAxle* getAxle2() const { return m_axle2; }
    void setAxle2(VAxle* axle) { m_axle2 = axle; }
    /// The accumulated impulse on the input shaft, in N m s.
    float getMagnitude() const { return m_magnitude; }

protected:
    /// No gears: the form a stored gearbox is read into.
    VGearbox();

    void beforeSolve(float dt) override;
    void onSolve(float dt) override;
    bool isSolved() const override { return m_solved; }
    void onComponentRemoved(VComponent* component) override;

private:
    friend class VehicleModule;

    /// Room for `count` ratios, all 0; false (and no gears) when memory is refused.
    bool allocateRatios(unsigned int count);
    void releaseRatios();
    void announceGearbox() const;
    /// Each ratio as "Gear ratio <gear>"; the labels in full for an announcement.
    void publishRatios(bool sendLabels) const;
    void publishRatio(unsigned int gear, bool sendLabel) const;
    /// The input turns by `impulse` / I1 and the output by -`impulse` / (I2 `ratio`).
    void applyImpulse(float impulse, float ratio);

    unsigned int m_numberOfGears = 0;
    float* m_ratios = nullptr;
    unsigned int m_gear = 0;
    float m_clutch = 0.0f;
    float m_maximumClutchTorque = 1e9f;
    VAxle* m_axle1 = nullptr;
    VAxle* m_axle2 = nullptr;
    float m_upperBound = 0.0f;
    float m_lowerBound = 0.0f;
    float m_magnitude = 0.0f;
    float m_inverseInertia = 0.0f;
    bool m_solved = false;
};

} // namespace kvr
