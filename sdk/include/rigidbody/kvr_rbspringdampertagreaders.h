#pragma once

#include "kvr_string.h"
#include "rigidbody/kvr_rbjointtagreader.h"

namespace kvr {

class RBAngularSpringDamper;
class RBSpringDamper;

// Springs with dampers between two rigid bodies (see `RBJointTagReader` for the attributes they
// share). "k" and "d" default to 0; "mode" "fast" selects the fast simulation mode, and any other
// value, case included, leaves the stable one. They never block interactions.

/// "rbspringdamper": "point1" and "point2" (default the world origin), "restlength" (default 0),
/// "breaklength" (not given: the spring's own, the largest float).
class KVR_API RBSpringDamperTagReader : public RBJointTagReader {
public:
    RBSpringDamperTagReader() = default;
    RBSpringDamperTagReader(const RBSpringDamperTagReader&) = default;
    RBSpringDamperTagReader& operator=(const RBSpringDamperTagReader&) = default;
    ~RBSpringDamperTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    void onAttribute(String name, int count, float* values) override;
    void onAttribute(String name, float value) override;
    void onAttribute(String name, String value) override;
    using RBJointTagReader::onAttribute;
    Item* getItem() override;

private:
    Point m_point1;
    Point m_point2;
    float m_k = 0.0f;
    float m_d = 0.0f;
    float m_restLength = 0.0f;
    float m_breakLength = 3.4028235e38f;
    String m_mode;
    RBSpringDamper* m_spring = nullptr;
};

/// "rbangularspringdamper": "axis1" and "axis2", kept at the length given (a zero or missing axis
/// is reported, and the spring is built with it); "breakangle" in radians, applied only below pi.
class KVR_API RBAngularSpringDamperTagReader : public RBJointTagReader {
public:
    RBAngularSpringDamperTagReader() = default;
    RBAngularSpringDamperTagReader(const RBAngularSpringDamperTagReader&) = default;
    RBAngularSpringDamperTagReader& operator=(const RBAngularSpringDamperTagReader&) = default;
    ~RBAngularSpringDamperTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    void onAttribute(String name, int count, float* values) override;
    void onAttribute(String name, float value) override;
    void onAttribute(String name, String value) override;
    using RBJointTagReader::onAttribute;
    Item* getItem() override;

private:
    Vector m_axis1;
    Vector m_axis2;
    float m_k = 0.0f;
    float m_d = 0.0f;
    float m_breakAngle = 3.4028235e38f;
    String m_mode;
    RBAngularSpringDamper* m_spring = nullptr;
};

} // namespace kvr
