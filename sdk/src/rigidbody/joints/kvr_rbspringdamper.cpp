/*
 * Draws two anchor points towards a rest distance and damps the speed at which their distance
 * changes. Each step measures the line between the anchors, then either applies forces to the
 * bodies directly (FAST) or fills a damper row and a spring row for the solver (STABLE).
 * m_insertedRows notes which rows went in, and collectConstraints() reports by it. Breaking
 * depends on the length alone, not on how hard the rows work.
 */
#include "rigidbody/kvr_rbspringdamper.h"

#include "kvr_jointgeometry.h"
#include "kvr_jointvalues.h"
#include "kvr_remotedebug.h"
#include "kvr_springdamperrows.h"

#include <cmath>

namespace kvr {

RBSpringDamper::RBSpringDamper() { construct(); }

// The points arrive in world coordinates and are kept in each body's own, so they follow the
// bodies; setLocalPoint1() and setLocalPoint2() take local coordinates straight away.
RBSpringDamper::RBSpringDamper(
    RigidBody* body1, const Point& point1, RigidBody* body2, const Point& point2, float k, float d, float restLength)
    : RBSpringDamperJoint(body1, body2, k, d)
    , m_localPoint1(frameOf(body1).transformToLocal(point1))
    , m_localPoint2(frameOf(body2).transformToLocal(point2))
    , m_restLength(restLength)
{
    construct();
}

RBSpringDamper::~RBSpringDamper() { leaveEngines(); }

void RBSpringDamper::construct()
{
    // The checks precede the announcements and publishing, as the constructor stores its arguments
    // untested.
    keepUsable(m_k, 0.0f, className(), "K");
    keepUsable(m_d, 0.0f, className(), "D");
    keepUsable(m_localPoint1, Point(), className(), "Point 1");
    keepUsable(m_localPoint2, Point(), className(), "Point 2");
    keepUsable(m_restLength, 0.0f, className(), "Rest length");
    announce(RemoteDebug::kJoint, className());
    announceRow(m_damperRow);
    announceRow(m_springRow);
    KVR_REMOTE_PUBLISH(this, "K", m_k);
    KVR_REMOTE_PUBLISH(this, "D", m_d);
    KVR_REMOTE_PUBLISH(this, "Point 1", m_localPoint1);
    KVR_REMOTE_PUBLISH(this, "Point 2", m_localPoint2);
    KVR_REMOTE_PUBLISH(this, "Rest length", m_restLength);
    KVR_REMOTE_PUBLISH(this, "Break length", m_breakLength);
    KVR_REMOTE_PUBLISH(this, "Simulation mode", simulationModeText(m_simulationMode));
}

void RBSpringDamper::setLocalPoint1(const Point& point)
{
    if (!jointTakes(point, className(), "Point 1"))
        return;
    m_localPoint1 = point;
    KVR_REMOTE_REPUBLISH(this, "Point 1", m_localPoint1);
}

void RBSpringDamper::setLocalPoint2(const Point& point)
{
    if (!jointTakes(point, className(), "Point 2"))
        return;
    m_localPoint2 = point;
    KVR_REMOTE_REPUBLISH(this, "Point 2", m_localPoint2);
}

void RBSpringDamper::setLength(float length)
{
    if (!jointTakes(length, className(), "Rest length"))
        return;
    m_restLength = length;
    KVR_REMOTE_REPUBLISH(this, "Rest length", m_restLength);
}

void RBSpringDamper::setBreakLength(float length)
{
    if (!jointTakesBound(length, className(), "Break length"))
        return;
    m_breakLength = length;
    KVR_REMOTE_REPUBLISH(this, "Break length", m_breakLength);
}

void RBSpringDamper::collectConstraints(Array<RBConstraint*>* rows)
{
    // Gives the rows of the last step, which may be none, one or both, while collectOwnRows()
    // gives both regardless. In FAST mode there are none.
    collectInsertedRows(m_insertedRows, &m_damperRow, &m_springRow, rows);
}

void RBSpringDamper::collectOwnRows(Array<RBConstraint*>* rows)
{
    rows->add(&m_damperRow);
    rows->add(&m_springRow);
}

void RBSpringDamper::onInteract(float dt)
{
    // Cleared ahead of every early return, so that a step without rows does not go on reporting
    // those of the step before.
    m_insertedRows = 0;
    if (m_broken || !canHandOverRows())
        return;
    RigidBody* body1 = getRigidBody1();
    RigidBody* body2 = getRigidBody2();
    const JointAnchors anchors(*body1, m_localPoint1, *body2, m_localPoint2);
    const Vector line = anchors.p1.getVectorTo(anchors.p2);
    const float length = line.getLength();
    // A spring of no length has no direction, and no step has no rate.
    if (!(length > 0.0f) || !(dt > 0.0f))
        return;
    // Compares the whole length, not the stretch: with a rest length of 1 and a break length of 3,
    // it breaks once the stretch passes 2. There is no return here, so the spring still acts in
    // this step and stops at the next.
    if (length > m_breakLength)
        setBroken(true);

    // The unit direction from anchor 1 to anchor 2; the division relies on the length test above.
    const Vector n = line.scale(1.0f / length);
    const Vector relativeVelocity
        = body2->getGlobalPointVelocity(anchors.p2) - body1->getGlobalPointVelocity(anchors.p1);
    // Positive while the points move apart: body 2 at 2 along n and body 1 at 0.5 give 1.5.
    const float lengthening = n.dot(relativeVelocity);
    const float stretch = length - m_restLength;

    if (m_simulationMode == FAST) {
        // A positive force pulls body 1 along n and body 2 against it, equal and opposite. A
        // stretch of 0.5 with K 100 gives 50, a lengthening of 2 with D 10 adds 20, so 70 in all.
        // A compressed spring turns the sign of its part and pushes the points apart.
        const Vector force = n.scale(stretch * m_k + lengthening * m_d);
        body1->applyForce(anchors.p1, force, false);
        body2->applyForce(anchors.p2, -force, false);
        return;
    }
    if (m_simulationMode != STABLE)
        return;
    if (m_d > 0.0f) {
        // Asks for no lengthening at all, with no more impulse than the damping force gives.
        m_damperRow.setPoint(anchors.p1.getMidpointTo(anchors.p2));
        m_damperRow.setAxis(n);
        // The damping force times the step: a lengthening of 2, D 10 and dt 0.01 allow an impulse
        // of 0.2 either way. Without the absolute value, a shortening spring would swap minimum
        // and maximum.
        const float bound = std::fabs(lengthening * m_d * dt);
        m_damperRow.setMaximumMagnitude(bound);
        m_damperRow.setMinimumMagnitude(-bound);
        insertRow(m_damperRow);
        m_insertedRows |= kDamperRowInserted;
    }
    if (m_k > 0.0f) {
        // Asks to close half the stretch within the step, with no more impulse than the spring
        // force gives; a stretched spring draws the points together.
        m_springRow.setPoint(anchors.mid);
        // A speed that opposes the stretch: 0.1 at dt 0.01 asks for -5, which covers 0.05 in the
        // step.
        m_springRow.setTarget(-kSpringShareClosedPerStep * stretch / dt);
        m_springRow.setAxis(n);
        // Taken at the same point and axis as the row, as boundSpringImpulse() uses it to judge
        // whether the step resolves the spring. With a mobility of 2 and dt 0.01, K 1000 gives
        // 0.2, below the share of 0.5, so the impulse is exact; K 5000 gives 1.0 and only limits
        // it.
        const float mobility = pointMobility(*body1, anchors.mid, n) + pointMobility(*body2, anchors.mid, n);
        boundSpringImpulse(m_springRow, -stretch * m_k * dt, m_k, mobility, dt);
        insertRow(m_springRow);
        m_insertedRows |= kSpringRowInserted;
    }
}

void RBSpringDamper::serialize(SerializeOutputAdapter* out)
{
    RBSpringDamperJoint::serialize(out);
    out->writePoint(m_localPoint1);
    out->writePoint(m_localPoint2);
    out->writeReal(m_k);
    out->writeReal(m_d);
    out->writeReal(m_restLength);
    out->writeReal(m_breakLength);
    out->writeUInt8(static_cast<unsigned char>(m_simulationMode));
}

void RBSpringDamper::serialize(SerializeInputAdapter* in)
{
    RBSpringDamperJoint::serialize(in);
    takeFinite(m_localPoint1, in->readPoint(), className(), "Point 1");
    takeFinite(m_localPoint2, in->readPoint(), className(), "Point 2");
    takeFinite(m_k, in->readReal(), className(), "K");
    takeFinite(m_d, in->readReal(), className(), "D");
    takeFinite(m_restLength, in->readReal(), className(), "Rest length");
    takeBound(m_breakLength, in->readReal(), className(), "Break length");
    m_simulationMode = static_cast<SimulationMode>(in->readUInt8());
    // Loading writes the members without the setters, so the published values have to be refreshed
    // here.
    KVR_REMOTE_REPUBLISH(this, "K", m_k);
    KVR_REMOTE_REPUBLISH(this, "D", m_d);
    KVR_REMOTE_REPUBLISH(this, "Point 1", m_localPoint1);
    KVR_REMOTE_REPUBLISH(this, "Point 2", m_localPoint2);
    KVR_REMOTE_REPUBLISH(this, "Rest length", m_restLength);
    KVR_REMOTE_REPUBLISH(this, "Break length", m_breakLength);
    KVR_REMOTE_REPUBLISH(this, "Simulation mode", simulationModeText(m_simulationMode));
}

} // namespace kvr
