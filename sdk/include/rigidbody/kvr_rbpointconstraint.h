#pragma once

#include "rigidbody/kvr_rbconstraint.h"

namespace kvr {

/// A row that acts at one world point of both bodies.
class KVR_API RBPointConstraint : public RBConstraint {
    KVR_ITEM(RBPointConstraint, RBConstraint)

public:
    RBPointConstraint();
    RBPointConstraint(const RBPointConstraint& other) = default;
    RBPointConstraint& operator=(const RBPointConstraint& other) = default;
    ~RBPointConstraint() override;

    bool isPointConstraint() const override { return true; }

    /// World space.
    const Point& getPoint() const { return m_point; }
    void setPoint(const Point& point);
    /// Axis 1.
    const Vector& getAxis() const { return getAxis1(); }
    /// Both axes.
    void setAxis(const Vector& axis);
    /// The point midway between p1 and p2, and as error half their separation along axis 1.
    void setMidPoint(const Point& p1, const Point& p2);
    /// Body 2's velocity at the point minus body 1's.
    Vector getRelativeVelocity() const;
    /// Along the normalized axes.
    float getRelativeConstraintVelocity() const;

private:
    Point m_point;
};

} // namespace kvr
