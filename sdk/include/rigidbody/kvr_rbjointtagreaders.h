#pragma once

#include "rigidbody/kvr_rbjointtagreader.h"

namespace kvr {

class RBBallJoint;
class RBFixedJoint;
class RBFixedOrientationJoint;
class RBHingeJoint;
class RBPrismaticJoint;
class RBSlidingJoint;

// The joints between two rigid bodies (see `RBJointTagReader` for the attributes they share).
// "point" is the anchor (default the world origin, which enclosing frames do not move); "axis"
// has no default, and a zero or missing axis is reported and leaves the joint about the x axis.
// A break threshold that is negative or not given leaves the joint's own, the largest float.

/// "rbballjoint": "point", "breakthreshold".
class KVR_API RBBallJointTagReader : public RBJointTagReader {
public:
    RBBallJointTagReader() = default;
    RBBallJointTagReader(const RBBallJointTagReader&) = default;
    RBBallJointTagReader& operator=(const RBBallJointTagReader&) = default;
    ~RBBallJointTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    void onAttribute(String name, int count, float* values) override;
    void onAttribute(String name, float value) override;
    using RBJointTagReader::onAttribute;
    Item* getItem() override;

private:
    float m_breakThreshold = -1.0f;
    Point m_point;
    RBBallJoint* m_joint = nullptr;
};

/// "rbfixedjoint": "point"; "breakthreshold" sets the linear and the angular threshold, which
/// "linearbreakthreshold" and "angularbreakthreshold" override.
class KVR_API RBFixedJointTagReader : public RBJointTagReader {
public:
    RBFixedJointTagReader() = default;
    RBFixedJointTagReader(const RBFixedJointTagReader&) = default;
    RBFixedJointTagReader& operator=(const RBFixedJointTagReader&) = default;
    ~RBFixedJointTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    void onAttribute(String name, int count, float* values) override;
    void onAttribute(String name, float value) override;
    using RBJointTagReader::onAttribute;
    Item* getItem() override;

private:
    Point m_point;
    BreakThresholds m_thresholds;
    RBFixedJoint* m_joint = nullptr;
};

/// "rbfixedorientationjoint": "breakthreshold".
class KVR_API RBFixedOrientationJointTagReader : public RBJointTagReader {
public:
    RBFixedOrientationJointTagReader() = default;
    RBFixedOrientationJointTagReader(const RBFixedOrientationJointTagReader&) = default;
    RBFixedOrientationJointTagReader& operator=(const RBFixedOrientationJointTagReader&) = default;
    ~RBFixedOrientationJointTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    void onAttribute(String name, float value) override;
    using RBJointTagReader::onAttribute;
    Item* getItem() override;

private:
    float m_breakThreshold = -1.0f;
    RBFixedOrientationJoint* m_joint = nullptr;
};

/// What the hinge, sliding and prismatic readers share: "point", "axis" and the three thresholds
/// of the fixed joint.
class KVR_API RBAxisJointTagReader : public RBJointTagReader {
public:
    RBAxisJointTagReader() = default;
    RBAxisJointTagReader(const RBAxisJointTagReader&) = default;
    RBAxisJointTagReader& operator=(const RBAxisJointTagReader&) = default;
    ~RBAxisJointTagReader() override;

    void onAttribute(String name, int count, float* values) override;
    void onAttribute(String name, float value) override;
    using RBJointTagReader::onAttribute;

protected:
    /// Looks the bodies up and reports a zero axis with `axisMessage`; true when both bodies
    /// were found.
    bool prepare(const char* readerName, const char* axisMessage, RigidBody** body1, RigidBody** body2) const;

    Point m_point;
    Direction m_axis;
    BreakThresholds m_thresholds;
};

/// "rbhingejoint": turns about "axis" through "point".
class KVR_API RBHingeJointTagReader : public RBAxisJointTagReader {
public:
    RBHingeJointTagReader() = default;
    RBHingeJointTagReader(const RBHingeJointTagReader&) = default;
    RBHingeJointTagReader& operator=(const RBHingeJointTagReader&) = default;
    ~RBHingeJointTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    Item* getItem() override;

private:
    RBHingeJoint* m_joint = nullptr;
};

/// "rbslidingjoint": slides along and turns about "axis" through "point".
class KVR_API RBSlidingJointTagReader : public RBAxisJointTagReader {
public:
    RBSlidingJointTagReader() = default;
    RBSlidingJointTagReader(const RBSlidingJointTagReader&) = default;
    RBSlidingJointTagReader& operator=(const RBSlidingJointTagReader&) = default;
    ~RBSlidingJointTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    Item* getItem() override;

private:
    RBSlidingJoint* m_joint = nullptr;
};

/// "rbprismaticjoint": slides along "axis" without turning.
class KVR_API RBPrismaticJointTagReader : public RBAxisJointTagReader {
public:
    RBPrismaticJointTagReader() = default;
    RBPrismaticJointTagReader(const RBPrismaticJointTagReader&) = default;
    RBPrismaticJointTagReader& operator=(const RBPrismaticJointTagReader&) = default;
    ~RBPrismaticJointTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    Item* getItem() override;

private:
    RBPrismaticJoint* m_joint = nullptr;
};

} // namespace kvr
