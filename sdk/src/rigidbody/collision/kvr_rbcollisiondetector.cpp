/*
 * Turns the contacts found by pair detectors into constraint rows and hands them to the rigid body
 * module, which the common base looks up on insertion. One kind of detector owns a single row and
 * refills it; the other keeps a list of rows obtained from the module, recognises them by hash
 * code and drops those no longer refreshed. In both, onInteract has to run before the step's
 * contacts are inserted, because it withdraws the previous step's results. Afterwards
 * collectConstraints gives out only what the current step produced.
 */
#include "rigidbody/kvr_rbcollisiondetector.h"

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_remotedebug.h"
#include "rigidbody/collision/kvr_rowdebug.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbmultiplecontactcollisiondetector.h"
#include "rigidbody/kvr_rbsinglecontactcollisiondetector.h"
#include "rigidbody/kvr_rigidbodymodule.h"

namespace kvr {

// --- RBCollisionDetector ----------------------------------------------------------------------

RBCollisionDetector::RBCollisionDetector() = default;

RBCollisionDetector::RBCollisionDetector(const RBCollisionDetector& other)
    : ElementInteraction(other)
    , m_module(other.m_module)
    , m_velocityTest(other.m_velocityTest)
{
}

RBCollisionDetector& RBCollisionDetector::operator=(const RBCollisionDetector& other)
{
    ElementInteraction::operator=(other);
    m_module = other.m_module;
    m_velocityTest = other.m_velocityTest;
    return *this;
}

RBCollisionDetector::~RBCollisionDetector() = default;

void RBCollisionDetector::onInsert()
{
    if (!getElement1()->hasCapability(ClassId::kRBElement))
        KVR_ERROR("getElement1()->hasCapability(RBElementCap)");
    if (!getElement2()->hasCapability(ClassId::kRBElement))
        KVR_ERROR("getElement2()->hasCapability(RBElementCap)");
    Engine* engine = getEngine();
    // Stays null without an engine or without the module in it. Contacts reported then reach no
    // solver, and the multiple-contact detector makes no rows at all.
    m_module = engine ? static_cast<RigidBodyModule*>(engine->findModule(ClassId::kRigidBodyModule)) : nullptr;
}

// The base holds no rows; detectors that do add theirs here.
void RBCollisionDetector::collectConstraints(Array<RBConstraint*>*) { }

void RBCollisionDetector::setVelocityTest(bool on) { m_velocityTest = on; }

// False when neither body is dynamic, which lets a detector leave before the costly geometry
// tests.
bool RBCollisionDetector::hasDynamicBody() const
{
    return getRigidBody1()->isDynamic() || getRigidBody2()->isDynamic();
}

// --- RBSingleContactCollisionDetector ---------------------------------------------------------

RBSingleContactCollisionDetector::RBSingleContactCollisionDetector()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className());
    KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, addChild(this, &m_contact, RemoteDebug::kRowMask));
}

RBSingleContactCollisionDetector::RBSingleContactCollisionDetector(const RBSingleContactCollisionDetector& other)
    : RBCollisionDetector(other)
    , m_contact(other.m_contact)
    , m_hasContact(other.m_hasContact)
{
}

RBSingleContactCollisionDetector& RBSingleContactCollisionDetector::operator=(
    const RBSingleContactCollisionDetector& other)
{
    RBCollisionDetector::operator=(other);
    m_contact = other.m_contact;
    m_hasContact = other.m_hasContact;
    return *this;
}

RBSingleContactCollisionDetector::~RBSingleContactCollisionDetector()
{
    // The destructor's body runs before the members are destroyed, so the row still exists while
    // it is being withdrawn.
    KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, removeChild(this, &m_contact, RemoteDebug::kRowMask));
}

void RBSingleContactCollisionDetector::onInsert()
{
    // The base call comes first because fillFromPair asks the module it looks up for the material
    // values.
    RBCollisionDetector::onInsert();
    fillFromPair();
    m_hasContact = false;
}

// Sets what stays the same for the pair from step to step, so that insertContactConstraint need
// only write the point, axis, error and geometry data. Without a module the friction and
// restitution remain 0.
void RBSingleContactCollisionDetector::fillFromPair()
{
    float dynamicFriction = 0.0f;
    float staticFriction = 0.0f;
    float restitution = 0.0f;
    if (RigidBodyModule* module = getRigidBodyModule())
        module->getMaterialProperties(getRBElement1()->getMaterial(), getRBElement2()->getMaterial(), &dynamicFriction,
            &staticFriction, &restitution);
    m_contact.setBody1(getRigidBody1());
    m_contact.setBody2(getRigidBody2());
    m_contact.setElement1(getRBElement1());
    m_contact.setElement2(getRBElement2());
    m_contact.setStaticFriction(staticFriction);
    m_contact.setDynamicFriction(dynamicFriction);
    m_contact.setRestitution(restitution);
    m_contact.reset();
}

void RBSingleContactCollisionDetector::onRemove()
{
    Interaction::onRemove();
    m_contact.reset();
    m_hasContact = false;
}

void RBSingleContactCollisionDetector::onInteract(float dt)
{
    Interaction::onInteract(dt);
    publishRowEnabled(&m_contact, false);
    // Keeps collectConstraints from giving out the last step's row when this step finds no
    // contact.
    m_hasContact = false;
}

// There is one row, so a second call within a step overwrites the first contact. The error is a
// signed gap: for a sphere of radius 1 whose centre is 1.02 from a box, with an epsilon of 0.01,
// the box-sphere detector passes 1.02 - 1.005 = 0.015. Without a module the row is filled but not
// counted as a contact.
void RBSingleContactCollisionDetector::insertContactConstraint(
    const Point& point, const Direction& normal, float error, std::intptr_t geometryData1, std::intptr_t geometryData2)
{
    m_contact.setGeometryData1(geometryData1);
    m_contact.setGeometryData2(geometryData2);
    m_contact.setPoint(point);
    m_contact.setAxis(normal);
    m_contact.setConstraintError(error);
    RigidBodyModule* module = getRigidBodyModule();
    if (!module)
        return;
    module->insertConstraint(&m_contact);
    publishRowEnabled(&m_contact, true);
    m_hasContact = true;
}

void RBSingleContactCollisionDetector::collectConstraints(Array<RBConstraint*>* constraints)
{
    if (m_hasContact)
        constraints->add(&m_contact);
}

// --- RBMultipleContactCollisionDetector -------------------------------------------------------

namespace {

/// A new contact this close to a row refreshed in the same step, with a normal this well
/// aligned (cos of about 18 degrees), is that row seen through another feature.
constexpr float kSameContactNormal = 0.95f;

} // namespace

RBMultipleContactCollisionDetector::RBMultipleContactCollisionDetector()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className());
}

// The rows are not copied: they belong to the detector that obtained them and are given back by
// it. The copy starts with an empty list.
RBMultipleContactCollisionDetector::RBMultipleContactCollisionDetector(const RBMultipleContactCollisionDetector& other)
    : RBCollisionDetector(other)
    , m_counter(other.m_counter)
{
}

RBMultipleContactCollisionDetector& RBMultipleContactCollisionDetector::operator=(
    const RBMultipleContactCollisionDetector& other)
{
    // Assigning a detector to itself must not reach clear, which would give its rows away. For a
    // real assignment clear comes before the base's, since that replaces the module pointer
    // through which the old rows are returned.
    if (this != &other) {
        clear();
        RBCollisionDetector::operator=(other);
        m_counter = other.m_counter;
        m_hasContact = false;
    }
    return *this;
}

RBMultipleContactCollisionDetector::~RBMultipleContactCollisionDetector() { clear(); }

void RBMultipleContactCollisionDetector::onInsert()
{
    RBCollisionDetector::onInsert();
    m_counter = 0;
    m_hasContact = false;
}

void RBMultipleContactCollisionDetector::onRemove()
{
    Interaction::onRemove();
    clear();
}

void RBMultipleContactCollisionDetector::onDeactivate()
{
    Interaction::onDeactivate();
    RigidBodyModule* module = getRigidBodyModule();
    // Otherwise the rows stay in the list while the detector is inactive.
    if (!module || module->getDeactivationFlushing())
        clear();
}

void RBMultipleContactCollisionDetector::onInteract(float dt)
{
    Interaction::onInteract(dt);
    // Rows the last step refreshed carry the counter as it stands and stay one more step, to be
    // found again by their hash codes; older ones go.
    for (RBContactConstraint* row = m_contacts.getFirst(); row;) {
        // Read before the row may be unlinked and destroyed, after which its link can no longer be
        // used.
        RBContactConstraint* next = row->getNextInList();
        publishRowEnabled(row, false);
        // A row stamped 5 passes the sweep while the counter is 5, and the counter then becomes 6.
        // If nothing refreshes the row in that step, the next sweep finds 5 < 6 and gives it back.
        if (row->getDetectorCounter() < m_counter) {
            m_contacts.remove(row);
            giveBack(row);
        }
        row = next;
    }
    // Advancing before the sweep would make the last step's rows look old and drop them before
    // they could be matched.
    ++m_counter;
    m_hasContact = false;
}

// Refreshes the row known by the hash code or makes a new one, then passes it to the module. A
// hash code of 0 skips the search, so such a contact is neither matched nor merged. Returns null
// when no row can be made.
RBContactConstraint* RBMultipleContactCollisionDetector::insertContactConstraint(const Point& point,
    const Direction& normal, float error, int hashCode, std::intptr_t geometryData1, std::intptr_t geometryData2)
{
    bool fresh = false;
    RBContactConstraint* row = hashCode != 0 ? findRow(point, normal, hashCode, &fresh) : nullptr;
    // Another feature has already filled this row and handed it over in the same step, so it is
    // left as it is and not inserted twice.
    if (fresh)
        return row;
    if (row) {
        // A row found again raises the flag only if it still carries a magnitude above 0, whereas
        // a new row raises it at once.
        if (row->getMagnitude() > 0.0f)
            m_hasContact = true;
    } else {
        row = makeRow();
        if (!row)
            return nullptr;
        row->setDetectorHashCode(hashCode);
        m_hasContact = true;
    }
    row->setGeometryData1(geometryData1);
    row->setGeometryData2(geometryData2);
    row->setPoint(point);
    row->setAxis(normal);
    row->setConstraintError(error);
    // The stamp carries the row through the next sweep and lets collectConstraints count it among
    // this step's rows.
    row->setDetectorCounter(m_counter);
    // No null test is needed here, since a row exists only if a module created it.
    getRigidBodyModule()->insertConstraint(row);
    publishRowEnabled(row, true);
    return row;
}

RBContactConstraint* RBMultipleContactCollisionDetector::findRow(
    const Point& point, const Direction& normal, int hashCode, bool* fresh)
{
    const float epsilon = getCollisionEpsilon();
    for (RBContactConstraint* row = m_contacts.getFirst(); row; row = row->getNextInList()) {
        // A match by hash code leaves `fresh` false, so the caller writes the new point and axis
        // into the existing row. This is the only way to meet a row from the previous step again:
        // the position test below accepts just those already stamped in this step, as older ones
        // hold outdated points.
        if (row->getDetectorHashCode() == hashCode)
            return row;
        // Another feature may meet the same point: an end of one capsule against the end of a
        // parallel one. The row made for the first stands for both.
        if (row->getDetectorCounter() == m_counter && row->getPoint().getSquaredDistanceTo(point) < epsilon * epsilon
            && normal.dot(row->getAxis()) > kSameContactNormal) {
            if (row->getMagnitude() > 0.0f)
                m_hasContact = true;
            *fresh = true;
            return row;
        }
    }
    return nullptr;
}

RBContactConstraint* RBMultipleContactCollisionDetector::makeRow()
{
    RigidBodyModule* module = getRigidBodyModule();
    RBContactConstraint* row = module ? module->createContactConstraint() : nullptr;
    if (!row)
        return nullptr;
    // The pair's friction and restitution are worked out once, for the first row; later rows
    // copy them from it.
    float dynamicFriction = 0.0f;
    float staticFriction = 0.0f;
    float restitution = 0.0f;
    // The first row may well be one kept from the step before. The values are therefore asked for
    // again only once the list has run empty.
    if (m_contacts.getSize() == 0) {
        module->getMaterialProperties(getRBElement1()->getMaterial(), getRBElement2()->getMaterial(), &dynamicFriction,
            &staticFriction, &restitution);
    } else {
        const RBContactConstraint* first = m_contacts.getFirst();
        dynamicFriction = first->getDynamicFriction();
        staticFriction = first->getStaticFriction();
        restitution = first->getRestitution();
    }
    row->setBody1(getRigidBody1());
    row->setBody2(getRigidBody2());
    row->setElement1(getRBElement1());
    row->setElement2(getRBElement2());
    row->setStaticFriction(staticFriction);
    row->setDynamicFriction(dynamicFriction);
    row->setRestitution(restitution);
    row->reset();
    m_contacts.insert(row);
    KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, addChild(this, row, RemoteDebug::kRowMask));
    return row;
}

// The caller must have unlinked the row from the list, and must not use it afterwards. The debug
// entry is withdrawn first, while the row still exists.
void RBMultipleContactCollisionDetector::giveBack(RBContactConstraint* row)
{
    KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, removeChild(this, row, RemoteDebug::kRowMask));
    getRigidBodyModule()->destroyContactConstraint(row);
}

void RBMultipleContactCollisionDetector::clear()
{
    // Each pass unlinks the first row, so the loop takes the new first one instead of following
    // links of rows already given back.
    while (RBContactConstraint* row = m_contacts.getFirst()) {
        m_contacts.remove(row);
        giveBack(row);
    }
}

void RBMultipleContactCollisionDetector::collectConstraints(Array<RBConstraint*>* constraints)
{
    // The list can also hold rows kept from the previous step that nothing has refreshed; their
    // stamp is one behind, and they are passed over.
    for (RBContactConstraint* row = m_contacts.getFirst(); row; row = row->getNextInList())
        if (row->getDetectorCounter() == m_counter)
            constraints->add(row);
}

} // namespace kvr
