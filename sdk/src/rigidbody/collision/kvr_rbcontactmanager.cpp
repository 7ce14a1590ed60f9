/*
 * Keeps the contact rows of one pair of bodies alive from step to step. begin() carries the kept
 * points along with the bodies and gives back rows whose points slid or parted too far;
 * insertContact() then merges a new point into a kept one, reuses a row or asks the module for
 * another. Both apply the same distance test, which reads the time step stored by begin(), so
 * begin() has to run first in a step. Rows belong to the module that created them and return to it
 * through m_module.
 */
#include "rigidbody/kvr_rbcontactmanager.h"

#include "kvr_debug.h"
#include "kvr_direction.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "rigidbody/collision/kvr_rowdebug.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

namespace kvr {

namespace {

/// Room for the rows of one normal's patch at the default maximum contact count and one more.
constexpr unsigned int kFirstContacts = 4;

} // namespace

RBContactManager::RBContactManager() { KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kPlainObject, "RBContactManager"); }

// Takes over the settings but none of the rows: two managers holding the same row would both give
// it back to the module.
RBContactManager::RBContactManager(const RBContactManager& other)
    : m_maximumContactCount(other.m_maximumContactCount)
    , m_timeStep(other.m_timeStep)
    , m_epsilon(other.m_epsilon)
    , m_velocityScaling(other.m_velocityScaling)
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kPlainObject, "RBContactManager");
}

RBContactManager& RBContactManager::operator=(const RBContactManager& other)
{
    // Without this test, assigning a manager to itself would throw away its rows.
    if (this != &other) {
        clear();
        m_maximumContactCount = other.m_maximumContactCount;
        m_timeStep = other.m_timeStep;
        m_epsilon = other.m_epsilon;
        m_velocityScaling = other.m_velocityScaling;
    }
    return *this;
}

RBContactManager::~RBContactManager()
{
    // Comes before removeObject() because giving back a row still detaches it as a child of this
    // object.
    clear();
    RemoteDebug::removeObject(this, RemoteDebug::kObjectMask);
}

void RBContactManager::begin(float dt)
{
    ProfilerSection section(Profiler::kDetectorContactManager);
    // Stored before the loop, since hasContact() multiplies the closing speed by it.
    m_timeStep = dt;
    // Squared because tangentialDrift is a squared length: an epsilon of 0.01 gives a limit of
    // 0.0001.
    const float driftLimit = m_epsilon * m_epsilon;
    for (unsigned int i = 0; i < m_contacts.getSize();) {
        RBManagedContact& contact = m_contacts[i];
        // Refreshes the point, the error and the drift that the test below reads; otherwise it
        // would judge last step's positions.
        updateContact(&contact);
        const RBContactConstraint* row = contact.constraint;
        if (contact.tangentialDrift <= driftLimit
            && hasContact(row->getBody1(), row->getBody2(), row->getPoint(), row->getAxis(), row->getConstraintError()))
            ++i;
        else
            dropContact(i); // the last record moves into slot i, which is examined next
    }
}

// Points and normal are in world space, the normal running from body 1 to body 2. Neither body may
// be null. Kept rows are matched by normal and position, not by body, so one manager must be fed a
// single pair, in the same order.
void RBContactManager::insertContact(const Point& point1, const Point& point2, const Direction& normal,
    std::intptr_t geometryData1, std::intptr_t geometryData2, RigidBody* body1, RigidBody* body2, RBMaterial* material1,
    RBMaterial* material2, std::intptr_t extraGeometryData1, std::intptr_t extraGeometryData2)
{
    const Vector gap = point1.getVectorTo(point2);
    // Positive when apart, negative when overlapping. With normal (0, 1, 0), point1 at height 1
    // and point2 at 0.98, the error is -0.02 and the midpoint lies at 0.99.
    const float error = normal.dot(gap);
    const Point midpoint = point1 + gap * 0.5f;
    if (!hasContact(body1, body2, midpoint, normal, error))
        return;

    // The first kept point within the epsilon takes the new one; failing that, once the points
    // of this normal are at the maximum, the nearest of them is reused.
    const float mergeLimit = m_epsilon * m_epsilon;
    int target = -1;
    int nearest = -1;
    unsigned int aligned = 0;
    float nearestDistance = kFloatMax;
    for (unsigned int i = 0; i < m_contacts.getSize(); ++i) {
        const RBContactConstraint* row = m_contacts[i].constraint;
        // Rows with another normal neither merge nor count, so the maximum holds per normal and
        // not for the whole manager. The negated comparison also skips a dot product that is not a
        // number.
        if (!(normal.dot(row->getAxis()) > kAlignedNormal))
            continue;
        ++aligned;
        const float distance = row->getPoint().getSquaredDistanceTo(midpoint);
        if (distance < mergeLimit) {
            target = static_cast<int>(i);
            // Leaves aligned incomplete, which does no harm: it is read only while target is still
            // -1.
            break;
        }
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = static_cast<int>(i);
        }
    }
    if (target < 0 && aligned == m_maximumContactCount) {
        if (nearest < 0) {
            // Only a maximum of 0 gets here: there is no point to reuse, so the pair is left out.
            KVR_ERROR("logical error");
            return;
        }
        target = nearest;
        // A row reused for a point at least an epsilon away starts afresh; a merged row skips the
        // reset and carries on.
        m_contacts[static_cast<unsigned int>(target)].constraint->reset();
    }

    if (target < 0) {
        RigidBodyModule* module = body1->getRigidBodyModule();
        RBContactConstraint* row = module ? module->createContactConstraint() : nullptr;
        if (!row)
            return;
        // Must be set before applyMaterials(), which asks this module for the friction values.
        m_module = module;
        row->reset();
        row->setBody1(body1);
        row->setBody2(body2);
        row->setElement1(nullptr);
        row->setElement2(nullptr);
        applyMaterials(row, material1, material2);
        KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, addChild(this, row, RemoteDebug::kRowMask));
        publishRowEnabled(row, true);
        // The first row takes the room that an array is given at once.
        if (m_contacts.getCapacity() == 0)
            m_contacts.reserve(kFirstContacts);
        unsigned int index = 0;
        // The zero points are placeholders filled in below. The materials are stored at once, so
        // the comparison further down does not apply them a second time.
        m_contacts.add({Point(), Point(), 0.0f, row, material1, material2}, &index);
        target = static_cast<int>(index);
        // Takes effect from the next test on; the distance and merge checks of this call have
        // already used the earlier value.
        m_epsilon = module->getCollisionEpsilon();
    }

    // Looked up only now, because adding a record can move the array and leave an earlier
    // reference dangling.
    RBManagedContact& contact = m_contacts[static_cast<unsigned int>(target)];
    RBContactConstraint* row = contact.constraint;
    // The points of a mesh's triangles may have materials of their own: a kept row takes the
    // friction and restitution of the surface it now stands for.
    if (contact.material1 != material1 || contact.material2 != material2) {
        applyMaterials(row, material1, material2);
        contact.material1 = material1;
        contact.material2 = material2;
    }
    row->setGeometryData1(geometryData1);
    row->setGeometryData2(geometryData2);
    row->setExtraGeometryData1(extraGeometryData1);
    row->setExtraGeometryData2(extraGeometryData2);
    // Each point is anchored in its own body's frame, so updateContact() can later see how far the
    // two have moved apart.
    contact.pointOnBody1 = body1->getFrame().transformToLocal(point1);
    contact.pointOnBody2 = body2->getFrame().transformToLocal(point2);
    contact.tangentialDrift = 0.0f;
    row->setPoint(midpoint);
    row->setAxis(normal);
    row->setConstraintError(error);
}

void RBContactManager::applyMaterials(
    RBContactConstraint* row, const RBMaterial* material1, const RBMaterial* material2) const
{
    float dynamicFriction = 0.0f;
    float staticFriction = 0.0f;
    float restitution = 0.0f;
    m_module->getMaterialProperties(material1, material2, &dynamicFriction, &staticFriction, &restitution);
    row->setDynamicFriction(dynamicFriction);
    row->setStaticFriction(staticFriction);
    row->setRestitution(restitution);
}

void RBContactManager::clear()
{
    for (const RBManagedContact& contact : m_contacts)
        giveBack(contact.constraint, false);
    m_contacts.clear();
}

void RBContactManager::flush() { m_contacts.compact(); }

bool RBContactManager::hasContact(
    const RigidBody* body1, const RigidBody* body2, const Point& point, const Vector& normal, float error) const
{
    // Widens the limit by the distance the bodies close within the step. With epsilon 0.01, a
    // closing speed of 2, a step of 0.01 and a scaling of 1, errors below 0.03 pass. Separating
    // bodies add nothing, thanks to the clamp at 0.
    float approach = 0.0f;
    if (m_velocityScaling > 0.0f) {
        const Vector closing = body1->getGlobalPointVelocity(point) - body2->getGlobalPointVelocity(point);
        approach = kvr::max(0.0f, normal.dot(closing)) * m_timeStep * m_velocityScaling;
    }
    // Written so that a separation that is not a number keeps nothing.
    return m_epsilon + approach > error;
}

// Brings both anchors back to the world and splits the gap into a part along the normal, the new
// error, and a part across it, the drift. The axis stays as inserted and does not turn with the
// bodies. A gap of (0.003, -0.02, 0) with normal (0, 1, 0) gives an error of -0.02 and a drift of
// 0.000009.
void RBContactManager::updateContact(RBManagedContact* contact) const
{
    RBContactConstraint* row = contact->constraint;
    const Point point1 = row->getBody1()->getFrame().transformToParent(contact->pointOnBody1);
    const Point point2 = row->getBody2()->getFrame().transformToParent(contact->pointOnBody2);
    const Vector gap = point1.getVectorTo(point2);
    const Vector& normal = row->getAxis();
    const float separation = normal.dot(gap);
    row->setPoint(point1 + gap * 0.5f);
    row->setConstraintError(separation);
    contact->tangentialDrift = (gap - normal * separation).getLengthSquared();
}

void RBContactManager::dropContact(unsigned int i)
{
    // The row goes back first, as its pointer is lost once the record is removed.
    giveBack(m_contacts[i].constraint, true);
    m_contacts.removeIndex(i);
}

// The row is destroyed last, since both debug calls still use it.
void RBContactManager::giveBack(RBContactConstraint* row, bool enabled)
{
    publishRowEnabled(row, enabled);
    KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, removeChild(this, row, RemoteDebug::kRowMask));
    m_module->destroyContactConstraint(row);
}

} // namespace kvr
