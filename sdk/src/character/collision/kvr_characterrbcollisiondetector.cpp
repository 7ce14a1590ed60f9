#include "character/kvr_characterrbcollisiondetector.h"

#include "character/kvr_character.h"
#include "character/kvr_characterelement.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_direction.h"
#include "kvr_engine.h"
#include "kvr_remotedebug.h"
#include "rigidbody/collision/kvr_rowdebug.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <cstdint>

namespace kvr {

namespace {

/// A new contact this close (the collision epsilon) to a row made in the same step, with a
/// normal this well aligned (the cosine of about 18 degrees), is that row seen again.
constexpr float kSameContactNormal = 0.95f;

} // namespace

CharacterRBCollisionDetector::CharacterRBCollisionDetector()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, "CharacterRBCollisionDetector");
}

CharacterRBCollisionDetector::CharacterRBCollisionDetector(const CharacterRBCollisionDetector& other)
    : ElementInteraction(other)
    , m_stepCounter(other.m_stepCounter)
    , m_module(other.m_module)
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, "CharacterRBCollisionDetector");
}

CharacterRBCollisionDetector& CharacterRBCollisionDetector::operator=(const CharacterRBCollisionDetector& other)
{
    if (this != &other) {
        clear();
        ElementInteraction::operator=(other);
        m_stepCounter = other.m_stepCounter;
        m_module = other.m_module;
    }
    return *this;
}

CharacterRBCollisionDetector::~CharacterRBCollisionDetector() { clear(); }

RBElement* CharacterRBCollisionDetector::getRBElement() const { return static_cast<RBElement*>(getElement1()); }

CharacterElement* CharacterRBCollisionDetector::getCharacterElement() const
{
    return static_cast<CharacterElement*>(getElement2());
}

RigidBody* CharacterRBCollisionDetector::getRigidBody() const
{
    RBElement* element = getRBElement();
    return element ? element->getRigidBody() : nullptr;
}

Character* CharacterRBCollisionDetector::getCharacter() const
{
    CharacterElement* element = getCharacterElement();
    return element ? element->getCharacter() : nullptr;
}

RBGeometry* CharacterRBCollisionDetector::rbGeometry() const
{
    RBElement* element = getRBElement();
    return element ? element->getGeometry() : nullptr;
}

float CharacterRBCollisionDetector::getCollisionEpsilon() const
{
    return m_module ? m_module->getCollisionEpsilon() : 0.0f;
}

bool CharacterRBCollisionDetector::isReady() const
{
    const Element* element1 = getElement1();
    const Element* element2 = getElement2();
    return m_module && element1 && element2 && element1->hasCapability(ClassId::kRBElement)
        && element2->hasCapability(ClassId::kCharacterElement) && getRigidBody();
}

bool CharacterRBCollisionDetector::hasContact() const
{
    // The rows of the last step the detector ran; one kept only for renewal touches nothing.
    for (const RBContactConstraint* row : m_contacts)
        if (row->getDetectorCounter() == m_stepCounter)
            return true;
    return false;
}

void CharacterRBCollisionDetector::onInsert()
{
    if (getElement1() && getElement1()->hasCapability(ClassId::kCharacterElement))
        swapElements();
    ElementInteraction::onInsert();
    m_stepCounter = 0;
    Engine* engine = getEngine();
    m_module = engine ? static_cast<RigidBodyModule*>(engine->findModule(ClassId::kRigidBodyModule)) : nullptr;
}

void CharacterRBCollisionDetector::onRemove()
{
    ElementInteraction::onRemove();
    clear();
}

void CharacterRBCollisionDetector::onDeactivate()
{
    ElementInteraction::onDeactivate();
    if (!m_module || m_module->getDeactivationFlushing()) {
        clear();
        m_contacts.compact();
    }
}

void CharacterRBCollisionDetector::onInteract(float dt)
{
    ElementInteraction::onInteract(dt);
    ++m_stepCounter;
    // A row that the previous step left unrenewed goes. The previous step's own rows stay for
    // this step's contacts to renew by their hash codes: a renewed row keeps the impulses it was
    // given, from which the solver starts, so that a body resting on the ground is held as it
    // was rather than caught afresh every step. Those not renewed are handed to no solve and go
    // at the next step.
    unsigned int i = 0;
    while (i < m_contacts.getSize()) {
        if (m_contacts[i]->getDetectorCounter() < m_stepCounter - 1) {
            destroyRow(i);
        } else {
            // Out of the step until renewed.
            publishRowEnabled(m_contacts[i], false);
            ++i;
        }
    }
}

void CharacterRBCollisionDetector::changeRigidBodyModule(RigidBodyModule* from, RigidBodyModule* to)
{
    if (m_module != from)
        return;
    clear();
    m_module = to;
}

void CharacterRBCollisionDetector::destroyRow(unsigned int index)
{
    RBContactConstraint* row = m_contacts.removeIndex(index);
    KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, removeChild(this, row, RemoteDebug::kRowMask));
    if (m_module)
        m_module->destroyContactConstraint(row);
}

void CharacterRBCollisionDetector::clear()
{
    while (m_contacts.getSize() > 0)
        destroyRow(m_contacts.getSize() - 1);
}

void CharacterRBCollisionDetector::insertContactConstraint(
    const Point& point, const Direction& normal, float error, int hash, int data, CharacterGeometry* geometry)
{
    CharacterRigidBody* characterBody = geometry ? geometry->getRigidBody() : nullptr;
    // An element hung on the capsule's own bone rides on the same body, which cannot push itself.
    if (!m_module || !characterBody || static_cast<RigidBody*>(characterBody) == getRigidBody())
        return;

    RBContactConstraint* row = nullptr;
    if (hash != 0) {
        const float epsilon = getCollisionEpsilon();
        for (RBContactConstraint* candidate : m_contacts) {
            if (candidate->getDetectorHashCode() == hash) {
                row = candidate;
                // Last step's row of another geometry (the geometries were changed in between)
                // is no contact of this one, and does not hand it its impulses.
                if (row->getDetectorCounter() < m_stepCounter
                    && row->getGeometryData2() != reinterpret_cast<std::intptr_t>(geometry)) {
                    row->reset();
                    row->setDetectorHashCode(hash);
                }
                break;
            }
            // The same place of the same body seen through another feature in this step: the
            // first row stands. A row on another bone's body holds that body, not this one.
            if (candidate->getDetectorCounter() == m_stepCounter && candidate->getBody2() == characterBody
                && candidate->getPoint().getSquaredDistanceTo(point) < epsilon * epsilon
                && normal.dot(candidate->getAxis()) > kSameContactNormal)
                return;
        }
    }

    if (!row) {
        row = m_module->createContactConstraint();
        if (!row)
            return;
        // The pair's friction and restitution are worked out for its first row; later rows copy
        // them.
        float dynamicFriction = 0.0f;
        float staticFriction = 0.0f;
        float restitution = 0.0f;
        if (m_contacts.getSize() == 0) {
            m_module->getMaterialProperties(getRBElement()->getMaterial(), getCharacterElement()->getMaterial(),
                &dynamicFriction, &staticFriction, &restitution);
        } else {
            const RBContactConstraint* first = m_contacts[0];
            staticFriction = first->getStaticFriction();
            dynamicFriction = first->getDynamicFriction();
            restitution = first->getRestitution();
        }
        row->setStaticFriction(staticFriction);
        row->setDynamicFriction(dynamicFriction);
        row->setRestitution(restitution);
        row->reset();
        row->setDetectorHashCode(hash);
        m_contacts.add(row);
        KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, addChild(this, row, RemoteDebug::kRowMask));
    }

    row->setBody1(getRigidBody());
    row->setBody2(characterBody);
    row->setElement1(getRBElement());
    row->setElement2(nullptr);
    row->setGeometryData1(data);
    row->setGeometryData2(reinterpret_cast<std::intptr_t>(geometry));
    row->setExtraGeometryData1(0);
    row->setExtraGeometryData2(0);
    row->setPoint(point);
    row->setAxis(normal);
    row->setConstraintError(error);
    row->setDetectorCounter(m_stepCounter);
    // Side 1's surface velocity less side 2's: the rigid body's surface is at rest on its body.
    row->setRelativeSurfaceVelocity(-geometry->getVirtualVelocity(point));
    m_module->insertConstraint(row);
    publishRowEnabled(row, true);
}

} // namespace kvr
