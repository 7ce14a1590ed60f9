#include "rigidbody/kvr_rbcachingdetector.h"

#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rigidbodymodule.h"

namespace kvr {

float RBCachingDetector::s_maximumMovement = 0.0f;

namespace {

/// How far any point of the element may lie from its body's origin, about which the body turns:
/// the distance to the centre of the element's bounds plus the length of their half extent.
/// Measured from the body, not from the world origin, so that an element hung far from its
/// body's origin is not taken for one that barely moves.
float reach(const Element* element, const RigidBody* body)
{
    const AABB& bounds = element->getBounds();
    return body->getOrigin().getDistanceTo(bounds.getOrigin()) + bounds.getExtent().getLength();
}

/// How far `body` can move a point within `reach` of it in `dt` seconds.
float travel(const RigidBody* body, float reach, float dt)
{
    return (body->getVelocity().getLength() + body->getAngularVelocity().getLength() * reach) * dt;
}

} // namespace

RBCachingDetector::RBCachingDetector()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kPlainObject, className());
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, &m_contactManager, RemoteDebug::kObjectMask));
}

RBCachingDetector::RBCachingDetector(const RBCachingDetector& other)
    : RBCollisionDetector(other)
    , m_distance(other.m_distance)
    , m_movement(other.m_movement)
    , m_contactManager(other.m_contactManager)
{
}

RBCachingDetector& RBCachingDetector::operator=(const RBCachingDetector& other)
{
    RBCollisionDetector::operator=(other);
    m_distance = other.m_distance;
    m_movement = other.m_movement;
    m_contactManager = other.m_contactManager;
    m_hasContact = false;
    return *this;
}

RBCachingDetector::~RBCachingDetector()
{
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, &m_contactManager, RemoteDebug::kObjectMask));
}

void RBCachingDetector::onInsert()
{
    RBCollisionDetector::onInsert();
    m_distance = kNotMeasured;
    m_movement = kFloatMax;
    m_hasContact = false;
}

void RBCachingDetector::onRemove()
{
    Interaction::onRemove();
    m_contactManager.clear();
}

void RBCachingDetector::onDeactivate()
{
    RigidBodyModule* module = getRigidBodyModule();
    if (!module || module->getDeactivationFlushing()) {
        m_contactManager.clear();
        m_contactManager.flush();
    }
    Interaction::onDeactivate();
}

void RBCachingDetector::onInteract(float dt)
{
    Interaction::onInteract(dt);
    m_contactManager.begin(dt);
    const float epsilon = getCollisionEpsilon();
    s_maximumMovement = epsilon;
    // A gap already within the epsilon is measured every step anyway; a larger or unknown one
    // may close by as much as both bodies can travel.
    if (m_distance < 0.0f || m_distance > epsilon)
        s_maximumMovement += travel(getRigidBody1(), reach(getElement1(), getRigidBody1()), dt)
            + travel(getRigidBody2(), reach(getElement2(), getRigidBody2()), dt);
    m_movement += s_maximumMovement;
    m_hasContact = false;
}

void RBCachingDetector::reportClosestPoint(const Point& point1, const Point& point2, const Direction& normal)
{
    const float separation = normal.dot(point1.getVectorTo(point2));
    if (m_distance + m_movement > separation) {
        m_distance = separation;
        m_movement = s_maximumMovement;
    }
    if (separation < s_maximumMovement)
        m_contactManager.insertContact(point1, point2, normal, 0, 0, getRigidBody1(), getRigidBody2(),
            getRBElement1()->getMaterial(), getRBElement2()->getMaterial(), 0, 0);
}

void RBCachingDetector::finish()
{
    m_contactManager.finish();
    RigidBodyModule* module = getRigidBodyModule();
    for (unsigned int i = 0; i < m_contactManager.getContactCount(); ++i) {
        RBContactConstraint* row = m_contactManager.getContact(i);
        row->setElement1(getRBElement1());
        row->setElement2(getRBElement2());
        if (module) {
            module->insertConstraint(row);
            m_hasContact = true;
        }
    }
}

void RBCachingDetector::collectConstraints(Array<RBConstraint*>* constraints)
{
    for (unsigned int i = 0; i < m_contactManager.getContactCount(); ++i)
        constraints->add(m_contactManager.getContact(i));
}

void RBCachingDetector::setVelocityTest(bool on)
{
    RBCollisionDetector::setVelocityTest(on);
    m_contactManager.setVelocityScaling(on ? 1.0f : 0.0f);
}

} // namespace kvr
