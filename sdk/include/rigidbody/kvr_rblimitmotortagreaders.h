#pragma once

#include "rigidbody/kvr_rbjointtagreader.h"

namespace kvr {

class RBAngularJointLimit;
class RBAngularMotor;
class RBLinearJointLimit;
class RBLinearMotor;

// Limits and motors between two rigid bodies (see `RBJointTagReader` for the attributes they
// share). They never block interactions. A zero or missing axis is reported and leaves the item
// about the x axis.

/// "rblinearjointlimit": "point1" and "point2" (default the world origin), "maxdistance" (default
/// the largest float), "breakthreshold" (negative or not given: the limit's own).
class KVR_API RBLinearJointLimitTagReader : public RBJointTagReader {
public:
    RBLinearJointLimitTagReader() = default;
    RBLinearJointLimitTagReader(const RBLinearJointLimitTagReader&) = default;
    RBLinearJointLimitTagReader& operator=(const RBLinearJointLimitTagReader&) = default;
    ~RBLinearJointLimitTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    void onAttribute(String name, int count, float* values) override;
    void onAttribute(String name, float value) override;
    using RBJointTagReader::onAttribute;
    Item* getItem() override;

private:
    Point m_point1;
    Point m_point2;
    float m_maxDistance = 3.4028235e38f;
    float m_breakThreshold = -1.0f;
    RBLinearJointLimit* m_limit = nullptr;
};

/// "rbangularjointlimit": "axis1" and "axis2", "maxangle" in radians (default pi),
/// "breakthreshold".
class KVR_API RBAngularJointLimitTagReader : public RBJointTagReader {
public:
    RBAngularJointLimitTagReader() = default;
    RBAngularJointLimitTagReader(const RBAngularJointLimitTagReader&) = default;
    RBAngularJointLimitTagReader& operator=(const RBAngularJointLimitTagReader&) = default;
    ~RBAngularJointLimitTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    void onAttribute(String name, int count, float* values) override;
    void onAttribute(String name, float value) override;
    using RBJointTagReader::onAttribute;
    Item* getItem() override;

private:
    Direction m_axis1;
    Direction m_axis2;
    float m_maxAngle = 3.1415927f;
    float m_breakThreshold = -1.0f;
    RBAngularJointLimit* m_limit = nullptr;
};

/// "rblinearmotor": "axis", "velocity" (the target relative speed along it), "maxforce" (negative
/// or not given: the largest float).
class KVR_API RBLinearMotorTagReader : public RBJointTagReader {
public:
    RBLinearMotorTagReader() = default;
    RBLinearMotorTagReader(const RBLinearMotorTagReader&) = default;
    RBLinearMotorTagReader& operator=(const RBLinearMotorTagReader&) = default;
    ~RBLinearMotorTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    void onAttribute(String name, int count, float* values) override;
    void onAttribute(String name, float value) override;
    using RBJointTagReader::onAttribute;
    Item* getItem() override;

private:
    Direction m_axis;
    float m_velocity = 0.0f;
    float m_maxForce = 3.4028235e38f;
    RBLinearMotor* m_motor = nullptr;
};

/// "rbangularmotor": "axis", "angularvelocity" (the target relative rate about it, rad/s),
/// "maxtorque" (negative or not given: the largest float).
class KVR_API RBAngularMotorTagReader : public RBJointTagReader {
public:
    RBAngularMotorTagReader() = default;
    RBAngularMotorTagReader(const RBAngularMotorTagReader&) = default;
    RBAngularMotorTagReader& operator=(const RBAngularMotorTagReader&) = default;
    ~RBAngularMotorTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    void onAttribute(String name, int count, float* values) override;
    void onAttribute(String name, float value) override;
    using RBJointTagReader::onAttribute;
    Item* getItem() override;

private:
    Direction m_axis;
    float m_angularVelocity = 0.0f;
    float m_maxTorque = 3.4028235e38f;
    RBAngularMotor* m_motor = nullptr;
};

} // namespace kvr
