#pragma once

// What the joints work out from the bodies' frames in every step, and the axis frames that
// hinge, sliding and prismatic joints keep in each body.

#include "kvr_direction.h"
#include "kvr_frame.h"
#include "rigidbody/kvr_rbconstraint.h"
#include "rigidbody/kvr_rbjoint.h"
#include "rigidbody/kvr_rigidbody.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

namespace kvr {

/// The anchors of both bodies in world space this step, and the point halfway between them.
struct JointAnchors {
    JointAnchors(const RigidBody& body1, const Point& localPoint1, const RigidBody& body2, const Point& localPoint2)
        : p1(body1.getFrame().transformToParent(localPoint1))
        , p2(body2.getFrame().transformToParent(localPoint2))
        , half(p1.getVectorTo(p2).scale(0.5f))
        , mid(p1 + half)
    {
    }

    Point p1;
    Point p2;
    /// (p2 - p1) / 2: the error of a row that meets in the middle.
    Vector half;
    Point mid;
};

constexpr unsigned int kAxisFrameSize = RBJoint::kAxisFrameSize;

/// Fills elements 1 and 2 of an axis frame from element 0: its perpendicular, then the cross
/// product of the two, so that the frame is right-handed.
inline void completeAxisFrame(Direction* frame)
{
    frame[1] = frame[0].getPerpendicular();
    frame[2] = Direction(frame[0].cross(frame[1]), false);
}

/// An axis frame carried through a body's frame.
inline void worldAxisFrame(const Frame& bodyFrame, const Direction* local, Direction* world)
{
    for (unsigned int i = 0; i < kAxisFrameSize; ++i)
        world[i] = bodyFrame.transformToParent(local[i]);
}

inline void writeAxisFrame(SerializeOutputAdapter* out, const Direction* frame)
{
    for (unsigned int i = 0; i < kAxisFrameSize; ++i)
        out->writeVector(frame[i]);
}

/// Each stored vector is normalised into its direction.
inline void readAxisFrame(SerializeInputAdapter* in, Direction* frame)
{
    for (unsigned int i = 0; i < kAxisFrameSize; ++i)
        frame[i].set(in->readVector(), false);
}

/// The frame in which a constructor takes a body's anchor and axes: the body's own, or the world
/// for a body left null, so that the joint is made and then refused, with a report, when it is
/// inserted without its two bodies.
inline Frame frameOf(const RigidBody* body) { return body ? body->getFrame() : Frame(); }

/// Body 1's frame in body 2's frame: what a joint that keeps the relative orientation holds.
inline Frame relativeFrameOf(const RigidBody* body1, const RigidBody* body2)
{
    return frameOf(body2).transformToLocal(frameOf(body1));
}

/// The rotation vector (rad, world space) that would carry body 1's orientation to the one the
/// relative frame gives it from body 2's: the orientation error of the step.
inline Vector orientationError(const RigidBody& body1, const RigidBody& body2, const Frame& relativeFrame)
{
    const Frame target = body2.getFrame().transformToParent(relativeFrame);
    return body1.getBase().getRotationVectorTo(target.getBase());
}

/// The fixed world axes of the three rows that hold an orientation or a point, x, y, z.
inline Vector worldAxis(unsigned int i)
{
    return Vector(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f);
}

/// A row's impulse may reach the break threshold either way.
inline void setSymmetricBounds(RBConstraint& row, float threshold)
{
    row.setMaximumMagnitude(threshold);
    row.setMinimumMagnitude(-threshold);
}

/// How far (rad) body 2's joint axis leans away from body 1's about the direction `about`,
/// given `misalignment`, the cross product of body 1's axis with body 2's: the arcsine of its
/// component along `about`.
inline float alignmentError(const Vector& about, const Vector& misalignment)
{
    return kvr::asin(about.dot(misalignment));
}

} // namespace kvr
