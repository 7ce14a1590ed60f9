// The collisions between the capsules of one character: once per step, before the interaction
// pass, a contact row for every two touching capsules that may collide.

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterelement.h"
#include "character/kvr_charactergeometry.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_flushableobjectagent.h"
#include "kvr_linesegment.h"
#include "kvr_mathutil.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <cstdint>

namespace kvr {

namespace {

// The capsules of the pass with the centres and half extents of their boxes; shared by every
// character of every engine, one pass at a time.
ScratchContainer<Array<CharacterGeometry*>> s_capsules;
ScratchContainer<Array<Vector>> s_extents;
ScratchContainer<Array<Point>> s_centres;

/// Closes the partners of one capsule in the candidate list.
constexpr int kEndOfPartners = -1;
/// Segments closer than this cross, and no direction parts them.
constexpr float kCrossingDistance = 1.17549435e-38f;

const Bone* carrierOf(const CharacterGeometry* capsule) { return capsule->getBone1()->getParentSimulatedBone(); }

/// Masks that share a bit, no shared bone (joined limbs overlap by design) and different bodies.
bool mayCollide(const CharacterGeometry* a, const CharacterGeometry* b)
{
    if ((a->getCollisionGroupMask() & b->getCollisionGroupMask()) == 0)
        return false;
    if (a->getBone1() == b->getBone1() || a->getBone1() == b->getBone2() || a->getBone2() == b->getBone1()
        || a->getBone2() == b->getBone2())
        return false;
    return carrierOf(a) != carrierOf(b);
}

bool boxesApart(unsigned int i, unsigned int j)
{
    const Vector gap = s_centres.get()[i].getVectorTo(s_centres.get()[j]).abs();
    const Vector reach = s_extents.get()[i] + s_extents.get()[j];
    return gap.getX() > reach.getX() || gap.getY() > reach.getY() || gap.getZ() > reach.getZ();
}

} // namespace

void Character::resolveInternalCollisions()
{
    ProfilerSection section(Profiler::kCharacterInternalCollision);
    releaseInternalContacts();
    if (!m_rigidBodyModule)
        return;
    const float epsilon = m_rigidBodyModule->getCollisionEpsilon() * 0.5f;

    Array<CharacterGeometry*>& capsules = s_capsules.get();
    Array<Vector>& extents = s_extents.get();
    Array<Point>& centres = s_centres.get();
    for (const Element* element = getElements().getFirst(); element; element = element->getNextInList())
        if (element->hasCapability(ClassId::kCharacterElement))
            for (CharacterGeometry* capsule : static_cast<const CharacterElement*>(element)->getGeometries())
                capsules.add(capsule);
    for (const CharacterGeometry* capsule : capsules) {
        const Point p1 = capsule->getPoint1();
        const Vector half = p1.getVectorTo(capsule->getPoint2()) * 0.5f;
        const float reach = capsule->getRadius() + epsilon;
        extents.add(half.abs() + Vector(reach, reach, reach));
        centres.add(p1 + half);
    }

    const unsigned int count = capsules.getSize();
    if (!m_candidatePairsValid) {
        m_candidatePairs.clear();
        for (unsigned int i = 0; i < count; ++i) {
            for (unsigned int j = i + 1; j < count; ++j)
                if (mayCollide(capsules[i], capsules[j]))
                    m_candidatePairs.add(static_cast<int>(j));
            m_candidatePairs.add(kEndOfPartners);
        }
        m_candidatePairsValid = true;
    }

    // The list names positions of the capsules as they were when it was built; a list for another
    // number of capsules is rebuilt at the next pass.
    unsigned int entry = 0;
    for (unsigned int i = 0; i < count && entry < m_candidatePairs.getSize(); ++i) {
        for (; entry < m_candidatePairs.getSize() && m_candidatePairs[entry] != kEndOfPartners; ++entry) {
            const unsigned int j = static_cast<unsigned int>(m_candidatePairs[entry]);
            if (j >= count) {
                m_candidatePairsValid = false;
                continue;
            }
            // Bone types may have changed since the list was built.
            if (carrierOf(capsules[i]) == carrierOf(capsules[j]) || boxesApart(i, j))
                continue;
            checkCollision(capsules[i], capsules[j]);
        }
        ++entry;
    }

    for (RBContactConstraint* row : m_internalContacts)
        m_rigidBodyModule->insertConstraint(row);
    capsules.clear();
    extents.clear();
    centres.clear();
}

void Character::checkCollision(CharacterGeometry* g1, CharacterGeometry* g2)
{
    const LineSegment s1(g1->getPoint1(), g1->getPoint2());
    const LineSegment s2(g2->getPoint1(), g2->getPoint2());
    float t1 = 0.0f, t2 = 0.0f;
    const float distance = sqrt(s1.getSquaredDistanceTo(s2, &t1, &t2));
    const Point q1 = s1.getPointAt(t1);
    const Point q2 = s2.getPointAt(t2);
    const float radii = g1->getRadius() + g2->getRadius();
    const float epsilon = m_rigidBodyModule->getCollisionEpsilon();
    if (!(radii + epsilon > distance) || !(distance > kCrossingDistance))
        return;
    // Negative while the capsules overlap; the point lies midway between the two surfaces and
    // the normal points from g1 towards g2.
    const float depth = distance - radii;
    const Direction apart(q2.getVectorTo(q1), false);
    const Point point = q1 - apart.scale(depth * 0.5f + g1->getRadius());
    insertContactConstraint(g1, g2, point, -apart, depth - 0.5f * epsilon);
}

void Character::insertContactConstraint(
    CharacterGeometry* g1, CharacterGeometry* g2, const Point& point, const Direction& normal, float error)
{
    RBContactConstraint* row = m_rigidBodyModule->createContactConstraint();
    if (!row)
        return;
    row->reset();
    row->setBody1(g1->getRigidBody());
    row->setBody2(g2->getRigidBody());
    row->setElement1(nullptr);
    row->setElement2(nullptr);
    const RBMaterial* material = getMaterial();
    row->setStaticFriction(material ? material->getNominalStaticFriction() : 0.0f);
    row->setDynamicFriction(material ? material->getNominalDynamicFriction() : 0.0f);
    row->setRestitution(material ? material->getNominalRestitution() : 0.0f);
    row->setGeometryData1(reinterpret_cast<std::intptr_t>(g1));
    row->setGeometryData2(reinterpret_cast<std::intptr_t>(g2));
    row->setExtraGeometryData1(0);
    row->setExtraGeometryData2(0);
    row->setPoint(point);
    row->setAxis(Vector(normal));
    row->setConstraintError(error);
    row->setRelativeSurfaceVelocity(g1->getVirtualVelocity(point) - g2->getVirtualVelocity(point));
    row->setDetectorCounter(0);
    KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, addChild(this, row, RemoteDebug::kRowMask));
    m_internalContacts.add(row);
}

} // namespace kvr
