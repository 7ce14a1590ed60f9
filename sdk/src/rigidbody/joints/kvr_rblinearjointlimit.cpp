/*
 * Keeps a point on one body within a maximum distance of a point on another, like a rope that can
 * go slack. Each step measures the distance between the two points; only near or beyond the
 * maximum is the single row filled and handed over, pulling along the line between them. The
 * employed flag records that choice for collectConstraints. The row's magnitude is compared with
 * its bound at the start of the next step to decide whether the limit broke.
 */
#include "rigidbody/kvr_rblinearjointlimit.h"

#include "kvr_jointgeometry.h"
#include "kvr_jointvalues.h"
#include "kvr_remotedebug.h"

namespace kvr {

namespace {

/// The share of the maximum beyond which a limit hands over its row, so that the row is
/// already in place when the measure reaches the maximum.
constexpr float kEmployedShare = 0.99f;

} // namespace

RBLinearJointLimit::RBLinearJointLimit() { construct(); }

// Both points come in world space and are stored in the local space of their own body; they may
// lie apart, as the limit concerns only their distance.
RBLinearJointLimit::RBLinearJointLimit(
    RigidBody* body1, const Point& point1, RigidBody* body2, const Point& point2, float maximumDistance)
    : RBJointLimit(body1, body2)
    , m_localPoint1(frameOf(body1).transformToLocal(point1))
    , m_localPoint2(frameOf(body2).transformToLocal(point2))
    , m_maximumDistance(maximumDistance)
{
    construct();
}

RBLinearJointLimit::~RBLinearJointLimit() = default;

void RBLinearJointLimit::construct()
{
    keepUsable(m_localPoint1, Point(), className(), "Point 1");
    keepUsable(m_localPoint2, Point(), className(), "Point 2");
    keepUsableReach(m_maximumDistance, 0.0f, className(), "Maximum distance");
    announce(RemoteDebug::kJoint, className());
    announceRow(m_constraint);
    KVR_REMOTE_PUBLISH(this, "Break threshold", m_breakThreshold);
    KVR_REMOTE_PUBLISH(this, "Maximum distance", m_maximumDistance);
    KVR_REMOTE_PUBLISH(this, "Employed", m_employed);
    KVR_REMOTE_PUBLISH(this, "Point 1", m_localPoint1);
    KVR_REMOTE_PUBLISH(this, "Point 2", m_localPoint2);
}

void RBLinearJointLimit::setMaximumDistance(float distance)
{
    // A refused distance leaves the old maximum in force, and nothing is republished.
    if (!jointTakesReach(distance, className(), "Maximum distance"))
        return;
    m_maximumDistance = distance;
    KVR_REMOTE_REPUBLISH(this, "Maximum distance", m_maximumDistance);
}

void RBLinearJointLimit::setLocalPoint1(const Point& point)
{
    if (!jointTakes(point, className(), "Point 1"))
        return;
    m_localPoint1 = point;
    KVR_REMOTE_REPUBLISH(this, "Point 1", m_localPoint1);
}

void RBLinearJointLimit::setLocalPoint2(const Point& point)
{
    if (!jointTakes(point, className(), "Point 2"))
        return;
    m_localPoint2 = point;
    KVR_REMOTE_REPUBLISH(this, "Point 2", m_localPoint2);
}

void RBLinearJointLimit::collectOwnRows(Array<RBConstraint*>* rows) { rows->add(&m_constraint); }

void RBLinearJointLimit::onInsert()
{
    bindRows();
    m_constraint.setMinimumMagnitude(0.0f);
    // Cleared so that collectConstraints reports no row left from an earlier insertion before the
    // first step has measured the distance.
    m_employed = false;
    RBJoint::onInsert();
}

void RBLinearJointLimit::onInteract(float)
{
    if (m_broken || !canHandOverRows())
        return;
    // The bound is the threshold of the row's last employment.
    if (m_constraint.getMagnitude() == m_constraint.getMaximumMagnitude())
        setBroken(true);

    const JointAnchors anchors(*getRigidBody1(), m_localPoint1, *getRigidBody2(), m_localPoint2);
    const float distance = anchors.p1.getDistanceTo(anchors.p2);
    // With a maximum of 2 the row comes in above 1.98. With a maximum of 0 any gap employs it, but
    // coinciding points don't, so the axis below is never drawn from a zero distance.
    m_employed = distance > kEmployedShare * m_maximumDistance;
    if (m_employed) {
        // Points from body 2's point to body 1's: a positive impulse pulls them together.
        m_constraint.setPoint(anchors.mid);
        m_constraint.setAxis(Direction(anchors.p2.getVectorTo(anchors.p1), false));
        // Negative once the limit is exceeded: a maximum of 2 at distance 2.5 gives -0.5, while at
        // 1.99 the error is 0.01, slack that is still left.
        m_constraint.setConstraintError(m_maximumDistance - distance);
        // Stays in the row for the next step's breakage test. With a threshold of 5, a solved
        // magnitude of 5 breaks the limit even if the threshold has since been raised to 8.
        m_constraint.setMaximumMagnitude(m_breakThreshold);
        // Zero as the lower bound lets the row pull the points together but never push them apart.
        m_constraint.setMinimumMagnitude(0.0f);
        insertRow(m_constraint);
    }
    KVR_REMOTE_REPUBLISH(this, "Employed", m_employed);
}

void RBLinearJointLimit::serialize(SerializeOutputAdapter* out)
{
    RBJointLimit::serialize(out);
    out->writePoint(m_localPoint1);
    out->writePoint(m_localPoint2);
    out->writeReal(m_maximumDistance);
    out->writeReal(m_breakThreshold);
}

void RBLinearJointLimit::serialize(SerializeInputAdapter* in)
{
    RBJointLimit::serialize(in);
    takeFinite(m_localPoint1, in->readPoint(), className(), "Point 1");
    takeFinite(m_localPoint2, in->readPoint(), className(), "Point 2");
    takeReach(m_maximumDistance, in->readReal(), className(), "Maximum distance");
    takeReach(m_breakThreshold, in->readReal(), className(), "Break threshold");
    KVR_REMOTE_REPUBLISH(this, "Break threshold", m_breakThreshold);
    KVR_REMOTE_REPUBLISH(this, "Maximum distance", m_maximumDistance);
    // Not part of the stream; this shows the object's present flag, which the next completed step
    // works out again.
    KVR_REMOTE_REPUBLISH(this, "Employed", m_employed);
    KVR_REMOTE_REPUBLISH(this, "Point 1", m_localPoint1);
    KVR_REMOTE_REPUBLISH(this, "Point 2", m_localPoint2);
}

} // namespace kvr
