// The collisions between the capsules of one character: a pass before the interaction phase
// that makes a contact row for every two touching capsules that may collide.

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterelement.h"
#include "character/kvr_charactergeometry.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_capsulecontact.h"
#include "kvr_flushableobjectagent.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rigidbodymodule.h"

namespace kvr {

namespace {

/// The capsules of the character in the pass, with their boxes; shared by every character of
/// every engine, one pass at a time.
ScratchContainer<Array<CharacterGeometry*>> s_capsules;
ScratchContainer<Array<Vector>> s_extents;
ScratchContainer<Array<Point>> s_centres;

/// Ends the partners of one capsule in the candidate list.
constexpr int kEndOfPartners = -1;

const Bone* carrierOf(const CharacterGeometry* capsule) { return capsule->getBone1()->getParentSimulatedBone(); }

/// Capsules collide with each other when their masks share a bit, they share no bone (joined
/// limbs overlap by design) and different bodies carry them.
bool mayCollide(const CharacterGeometry* a, const CharacterGeometry* b)
{
    if ((a->getCollisionGroupMask() & b->getCollisionGroupMask()) == 0)
        return false;
    if (a->getBone1() == b->getBone1() || a->getBone1() == b->getBone2() || a->getBone2() == b->getBone1()
        || a->getBone2() == b->getBone2())
        return false;
    return carrierOf(a) != carrierOf(b);
}

/// Whether the list holds the partners of exactly `count` capsules, each a later capsule.
bool isCandidateListFor(const Array<int>& candidates, unsigned int count)
{
    unsigned int capsule = 0;
    for (const int partner : candidates) {
        if (partner == kEndOfPartners)
            ++capsule;
        else if (capsule >= count || partner <= static_cast<int>(capsule) || partner >= static_cast<int>(count))
            return false;
    }
    return capsule == count;
}

} // namespace

void Character::resolveInternalCollisions()
{
    ProfilerSection section(Profiler::kCharacterInternalCollision);
    for (RBContactConstraint* row : m_internalContacts) {
        KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, removeChild(this, row, RemoteDebug::kRowMask));
        if (m_rigidBodyModule)
            m_rigidBodyModule->destroyContactConstraint(row);
    }
    m_internalContacts.clear();
    if (!m_rigidBodyModule)
        return;

    // The boxes enclose each capsule grown by half the epsilon, so that two boxes meet whenever
    // the capsules come within the epsilon of each other.
    const float margin = m_rigidBodyModule->getCollisionEpsilon() * 0.5f;
    Array<CharacterGeometry*>& capsules = s_capsules.get();
    Array<Vector>& extents = s_extents.get();
    Array<Point>& centres = s_centres.get();
    for (Element* element = getElements().getFirst(); element; element = element->getNextInList())
        if (element->hasCapability(ClassId::kCharacterElement))
            for (CharacterGeometry* capsule : static_cast<CharacterElement*>(element)->getGeometries())
                capsules.add(capsule);
    const unsigned int count = capsules.getSize();
    for (const CharacterGeometry* capsule : capsules) {
        const CapsuleBox box(*capsule, margin);
        extents.add(box.extent);
        centres.add(box.centre);
    }

    // The list is rebuilt only after the capsules changed; one that no longer fits them is stale
    // whatever the flag says.
    if (!m_candidatePairsValid || !isCandidateListFor(m_candidatePairs, count)) {
        m_candidatePairs.clear();
        for (unsigned int i = 0; i < count; ++i) {
            for (unsigned int j = i + 1; j < count; ++j)
                if (mayCollide(capsules[i], capsules[j]))
                    m_candidatePairs.add(static_cast<int>(j));
            m_candidatePairs.add(kEndOfPartners);
        }
        m_candidatePairsValid = isCandidateListFor(m_candidatePairs, count);
    }

    if (m_candidatePairsValid) {
        unsigned int i = 0;
        for (const int partner : m_candidatePairs) {
            if (partner == kEndOfPartners) {
                ++i;
                continue;
            }
            const unsigned int j = static_cast<unsigned int>(partner);
            // Bone types may have changed since the list was built.
            if (carrierOf(capsules[i]) == carrierOf(capsules[j]))
                continue;
            if (CapsuleBox::overlap(centres[i], extents[i], centres[j], extents[j], 0.0f))
                checkCollision(capsules[i], capsules[j]);
        }
    }

    for (RBContactConstraint* row : m_internalContacts)
        m_rigidBodyModule->insertConstraint(row);
    capsules.clear();
    extents.clear();
    centres.clear();
}

void Character::checkCollision(CharacterGeometry* g1, CharacterGeometry* g2)
{
    CapsuleContact contact;
    if (contact.find(*g1, *g2, m_rigidBodyModule->getCollisionEpsilon()))
        insertContactConstraint(g1, g2, contact.point, contact.normal, contact.error);
}

void Character::insertContactConstraint(
    CharacterGeometry* g1, CharacterGeometry* g2, const Point& point, const Direction& normal, float error)
{
    // Capsules of one character meet with the character's own material.
    CapsuleRowMaterial material;
    if (const RBMaterial* own = getMaterial()) {
        material.staticFriction = own->getNominalStaticFriction();
        material.dynamicFriction = own->getNominalDynamicFriction();
        material.restitution = own->getNominalRestitution();
    }
    CapsuleContact contact;
    contact.point = point;
    contact.normal = normal;
    contact.error = error;
    if (RBContactConstraint* row = appendCapsuleRow(*m_rigidBodyModule, m_internalContacts, g1, g2, contact, material))
        KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, addChild(this, row, RemoteDebug::kRowMask));
}

} // namespace kvr
