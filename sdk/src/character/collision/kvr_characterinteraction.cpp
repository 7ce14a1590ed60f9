/*
 * Turns touching capsules of two characters into contact rows for the solver. Each step discards
 * the rows of the step before, boxes the capsules of element 2 once, and tests every capsule of
 * element 1 against those boxes. Pairs whose boxes come within the collision epsilon get the exact
 * capsule test, and a hit becomes a row in m_contacts. The rows belong to the rigid body module
 * and have to go back to it, so the list is emptied before the module pointer changes.
 */
#include "character/kvr_characterinteraction.h"

#include "character/kvr_characterelement.h"
#include "character/kvr_charactergeometry.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_capsulecontact.h"
#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_flushableobjectagent.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rigidbodymodule.h"

namespace kvr {

namespace {

/// The boxes of element 2's capsules, worked out once per step; shared by every pair of every
/// engine, one step at a time.
ScratchContainer<Array<Point>> s_centres;
// Runs parallel to s_centres: index j in both is capsule j of element 2.
ScratchContainer<Array<Vector>> s_extents;

// Null for a missing element as well as for one of another kind, so callers need a single test
// after the checked cast.
const CharacterElement* characterElement(const Element* element)
{
    return element && element->hasCapability(ClassId::kCharacterElement) ? static_cast<const CharacterElement*>(element)
                                                                         : nullptr;
}

} // namespace

CharacterInteraction::CharacterInteraction() = default;

CharacterInteraction::~CharacterInteraction() = default;

void CharacterInteraction::onInsert()
{
    ElementInteraction::onInsert();
    Engine* engine = getEngine();
    m_rigidBodyModule = engine ? static_cast<RigidBodyModule*>(engine->findModule(ClassId::kRigidBodyModule)) : nullptr;
    if (!m_rigidBodyModule)
        KVR_ERROR("Could not find RigidBodyModule.");
}

void CharacterInteraction::onRemove()
{
    ElementInteraction::onRemove();
    // Has to come before the pointer is nulled, since clear() returns rows only through a module
    // that is still set.
    clear();
    m_rigidBodyModule = nullptr;
}

void CharacterInteraction::onDeactivate()
{
    ElementInteraction::onDeactivate();
    if (m_rigidBodyModule && m_rigidBodyModule->getDeactivationFlushing()) {
        clear();
        m_contacts.compact(0);
    }
}

void CharacterInteraction::clear()
{
    for (RBContactConstraint* row : m_contacts) {
        KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, removeChild(this, row, RemoteDebug::kRowMask));
        if (m_rigidBodyModule)
            m_rigidBodyModule->destroyContactConstraint(row);
    }
    m_contacts.clear();
}

void CharacterInteraction::changeRigidBodyModule(RigidBodyModule* from, RigidBodyModule* to)
{
    // Only an interaction that uses `from` follows the change; its rows go back to `from` before
    // `to` takes over.
    if (m_rigidBodyModule != from)
        return;
    clear();
    m_rigidBodyModule = to;
}

void CharacterInteraction::onInteract(float dt)
{
    ElementInteraction::onInteract(dt);
    ProfilerSection section(Profiler::kCharacterCollision);
    // Comes before the early returns, so that a pair that can no longer collide keeps no rows from
    // the last step.
    clear();
    const CharacterElement* element1 = characterElement(getElement1());
    const CharacterElement* element2 = characterElement(getElement2());
    if (!m_rigidBodyModule || !element1 || !element2)
        return;
    const Array<CharacterGeometry*>& capsules1 = element1->getGeometries();
    const Array<CharacterGeometry*>& capsules2 = element2->getGeometries();
    if (capsules1.getSize() == 0 || capsules2.getSize() == 0)
        return;

    Array<Point>& centres = s_centres.get();
    Array<Vector>& extents = s_extents.get();
    for (const CharacterGeometry* capsule : capsules2) {
        const CapsuleBox box(*capsule, 0.0f);
        centres.add(box.centre);
        extents.add(box.extent);
    }
    const float epsilon = m_rigidBodyModule->getCollisionEpsilon();
    for (CharacterGeometry* capsule1 : capsules1) {
        const CapsuleBox box1(*capsule1, 0.0f);
        // The boxes carry no margin, so the epsilon is added here, once per pair. With half sizes
        // 0.2 and 0.3 on an axis and an epsilon of 0.01, centres up to 0.51 apart on that axis
        // pass.
        for (unsigned int j = 0; j < capsules2.getSize(); ++j)
            if (CapsuleBox::overlap(box1.centre, box1.extent, centres[j], extents[j], epsilon))
                checkCollision(capsule1, capsules2[j]);
    }
    for (RBContactConstraint* row : m_contacts)
        m_rigidBodyModule->insertConstraint(row);
    // The arrays are shared and filled by appending; leftovers would shift the indices of the next
    // pair.
    centres.clear();
    extents.clear();
}

void CharacterInteraction::checkCollision(CharacterGeometry* g1, CharacterGeometry* g2)
{
    CapsuleContact contact;
    if (contact.find(*g1, *g2, m_rigidBodyModule->getCollisionEpsilon()))
        insertContactConstraint(g1, g2, contact.point, contact.normal, contact.error);
}

void CharacterInteraction::insertContactConstraint(
    CharacterGeometry* g1, CharacterGeometry* g2, const Point& point, const Direction& normal, float error)
{
    // Every row of the pair carries what the first one took from the two elements' materials.
    CapsuleRowMaterial material;
    // Relies on onInteract having checked both elements. The dynamic friction is passed ahead of
    // the static one. If the first row could not be made, the list is still empty and the next
    // contact asks again.
    if (m_contacts.getSize() == 0) {
        m_rigidBodyModule->getMaterialProperties(characterElement(getElement1())->getMaterial(),
            characterElement(getElement2())->getMaterial(), &material.dynamicFriction, &material.staticFriction,
            &material.restitution);
    } else {
        const RBContactConstraint* first = m_contacts[0];
        material.staticFriction = first->getStaticFriction();
        material.dynamicFriction = first->getDynamicFriction();
        material.restitution = first->getRestitution();
    }
    CapsuleContact contact;
    contact.point = point;
    contact.normal = normal;
    contact.error = error;
    if (RBContactConstraint* row = appendCapsuleRow(*m_rigidBodyModule, m_contacts, g1, g2, contact, material))
        KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, addChild(this, row, RemoteDebug::kRowMask));
}

} // namespace kvr
