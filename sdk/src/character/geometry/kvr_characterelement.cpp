/*
 * Keeps the list of capsules that give a character its shape, each spanned between two bones, and
 * answers raycasts, bounds and storage from it. The element owns its capsules: they are created on
 * insertion or loading, go through appendGeometry into m_geometries, and are deleted through
 * deleteGeometryAt. Edits to the list or to a capsule's mask finish with invalidatePairs, which
 * tells the character, if one holds the element, to drop its candidate pairs. End points come from
 * the bones at the time of the call, so queries follow the current pose without any update here.
 */
#include "character/kvr_characterelement.h"

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_mathutil.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

namespace kvr {

namespace {

/// The least a stored capsule takes: two references (a word at least), a real and a mask.
constexpr unsigned int kStoredGeometryBytes = 2 * 4 + 4 + 4;

Vector lowerOf(const Tuple& a, const Tuple& b)
{
    return Vector(kvr::min(a.getX(), b.getX()), kvr::min(a.getY(), b.getY()), kvr::min(a.getZ(), b.getZ()));
}

Vector upperOf(const Tuple& a, const Tuple& b)
{
    return Vector(kvr::max(a.getX(), b.getX()), kvr::max(a.getY(), b.getY()), kvr::max(a.getZ(), b.getZ()));
}

} // namespace

CharacterElement::CharacterElement() { announceElement(); }

CharacterElement::CharacterElement(RBMaterial* material)
    : m_material(material)
{
    announceElement();
    if (m_material)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, m_material, RemoteDebug::kObjectMask));
}

void CharacterElement::announceElement() { announce(RemoteDebug::kPlainObject, className()); }

CharacterElement::~CharacterElement()
{
    // Fetched before leaveBoundedEntity, because getCharacter finds the character through the
    // entity that the element is about to leave.
    Character* character = getCharacter();
    leaveBoundedEntity();
    // The character's own element, deleted while the character held it, leaves it without one.
    if (character && character->m_element == this)
        character->m_element = nullptr;
    while (m_geometries.getSize() > 0)
        deleteGeometryAt(m_geometries.getSize() - 1);
}

void CharacterElement::setMaterial(RBMaterial* material)
{
    // The debug link to the old material has to go while m_material still names it; after the
    // assignment there would be nothing left to unlink. Either material may be null, which simply
    // skips its half.
    if (m_material)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, m_material, RemoteDebug::kObjectMask));
    m_material = material;
    if (m_material)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, m_material, RemoteDebug::kObjectMask));
}

Character* CharacterElement::getCharacter() const
{
    BoundedEntity* entity = getBoundedEntity();
    // The capability test is what makes the static_cast valid, so an element held by another kind
    // of entity, or by none, gives null and callers must check.
    return entity && entity->hasCapability(Character::classID()) ? static_cast<Character*>(entity) : nullptr;
}

void CharacterElement::invalidatePairs() const
{
    if (Character* character = getCharacter())
        character->invalidateCandidatePairs();
}

// --- The list of capsules ----------------------------------------------------------------------

void CharacterElement::insertGeometry(Bone* bone1, Bone* bone2, float radius, unsigned int collisionGroupMask)
{
    if (!bone1 || !bone2) {
        KVR_ERROR("Cannot insert a character geometry with a NULL bone.");
        return;
    }
    // No search for an existing capsule is made, so the same pair of bones can be inserted twice.
    // The lookups by pair then find only the first of them.
    CharacterGeometry* geometry = KVR_NEW CharacterGeometry(bone1, bone2, radius, collisionGroupMask);
    if (!geometry)
        return;
    appendGeometry(geometry);
    invalidatePairs();
}

void CharacterElement::appendGeometry(CharacterGeometry* geometry)
{
    // Leaves the candidate pairs alone, so that loading can append many capsules and invalidate
    // once at the end; whoever calls this must do that.
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, geometry, RemoteDebug::kObjectMask));
    m_geometries.add(geometry);
}

void CharacterElement::deleteGeometryAt(unsigned int index)
{
    // Removal moves the last capsule into the freed index, so indices kept from before the call
    // may name another capsule. Like appendGeometry it leaves invalidatePairs to the caller.
    CharacterGeometry* geometry = m_geometries.removeIndex(index);
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, geometry, RemoteDebug::kObjectMask));
    delete geometry;
}

int CharacterElement::findGeometry(const Bone* bone1, const Bone* bone2) const
{
    // A capsule has no direction here: (A, B) and (B, A) match the same one. The result is the
    // first match, or -1, which callers must test before the cast to unsigned.
    for (unsigned int i = 0; i < m_geometries.getSize(); ++i) {
        const CharacterGeometry* geometry = m_geometries[i];
        if ((geometry->getBone1() == bone1 && geometry->getBone2() == bone2)
            || (geometry->getBone1() == bone2 && geometry->getBone2() == bone1))
            return static_cast<int>(i);
    }
    return -1;
}

void CharacterElement::removeGeometry(const Bone* bone1, const Bone* bone2)
{
    const int index = findGeometry(bone1, bone2);
    if (index < 0)
        return;
    deleteGeometryAt(static_cast<unsigned int>(index));
    invalidatePairs();
}

void CharacterElement::removeBoneGeometries(const Bone* bone)
{
    // Gathers the removals into one flag so that the pairs are invalidated once, after the loop,
    // and not at all when no capsule used the bone.
    bool removed = false;
    // The list fills a hole with its last capsule, which is examined in its turn.
    unsigned int i = 0;
    while (i < m_geometries.getSize()) {
        const CharacterGeometry* geometry = m_geometries[i];
        if (geometry->getBone1() == bone || geometry->getBone2() == bone) {
            deleteGeometryAt(i);
            removed = true;
        } else {
            // Advances only when nothing was deleted. With capsules [A, B, C] and A removed, C
            // moves to index 0 and would be missed if i went on to 1.
            ++i;
        }
    }
    if (removed)
        invalidatePairs();
}

void CharacterElement::setGeometryCollisionGroupMask(const Bone* bone1, const Bone* bone2, unsigned int mask)
{
    const int index = findGeometry(bone1, bone2);
    if (index < 0)
        return;
    m_geometries[static_cast<unsigned int>(index)]->setCollisionGroupMask(mask);
    invalidatePairs();
}

unsigned int CharacterElement::getGeometryCollisionGroupMask(const Bone* bone1, const Bone* bone2) const
{
    const int index = findGeometry(bone1, bone2);
    // Zero also stands for "no such capsule", so the result alone does not tell a missing capsule
    // from one whose mask is 0.
    return index < 0 ? 0 : m_geometries[static_cast<unsigned int>(index)]->getCollisionGroupMask();
}

// --- Queries -----------------------------------------------------------------------------------

bool CharacterElement::raycast(const Point& origin, const Direction& direction, CharacterGeometry** geometry,
    float* distance, Point* point, Direction* normal) const
{
    // Starts above any real hit, so the first valid crossing wins and later capsules replace it
    // only when strictly nearer; of two equal hits the earlier in the list stays.
    float best = kFloatMax;
    for (CharacterGeometry* candidate : m_geometries) {
        float t[2];
        const unsigned int count = candidate->findIntersections(origin, direction, t);
        if (count == 0)
            continue;
        // The two crossings come in no fixed order: findIntersections may report a cap before the
        // other cap, or a mantle crossing before a cap, so the smaller has to be picked here.
        const float nearer = count > 1 && t[1] < t[0] ? t[1] : t[0];
        // A capsule is judged by its nearer crossing alone. Crossings at -1 and 3 give -1 and the
        // capsule is skipped, so a ray that starts inside a capsule does not report its far side.
        if (!(nearer > 0.0f && nearer < best))
            continue;
        best = nearer;
        const Point hit = origin + direction.scale(best);
        if (geometry)
            *geometry = candidate;
        if (distance)
            *distance = best;
        if (point)
            *point = hit;
        if (normal) {
            // From the nearest point of the axis to the hit.
            const Point p1 = candidate->getPoint1();
            const Vector axis = candidate->getVector();
            const float lengthSquared = axis.getLengthSquared();
            Point centre = p1;
            if (lengthSquared > 0.0f) {
                // Position of the hit along the axis as a share of its length, clamped to the end
                // points. With axis (2, 0, 0) and a hit 0.5 along it, s = 1 / 4 = 0.25 and the
                // centre lies 0.5 from point 1. A zero-length axis skips the division and keeps
                // point 1, as for a sphere.
                const float s = p1.getVectorTo(hit).dot(axis) / lengthSquared;
                if (s > 1.0f)
                    centre = p1 + axis;
                else if (s >= 0.0f)
                    centre = p1 + axis.scale(s);
            }
            *normal = Direction(centre.getVectorTo(hit), false);
        }
    }
    // On a miss none of the output pointers has been written, so callers must not read them unless
    // this returns true.
    return best < kFloatMax;
}

void CharacterElement::computeBounds(AABB& bounds)
{
    Character* character = getCharacter();
    Engine* engine = getEngine();
    const float dt = engine ? engine->getTimeStep() : 0.0f;
    const RigidBodyModule* module = character ? character->getRigidBodyModule() : nullptr;
    const float epsilon = module ? module->getCollisionEpsilon() : 0.0f;

    // Without capsules there is nothing to enclose, and the extreme start values below would
    // survive into the box. A box of zero extent at the root bone keeps the element near its
    // character.
    if (m_geometries.getSize() == 0) {
        Bone* root = character ? character->getRootBone() : nullptr;
        if (root) {
            bounds.setOrigin(root->getAbsoluteFrame().getOrigin());
        } else {
            KVR_WARNING("Empty character element ended up at the origin");
            bounds.setOrigin(Point());
        }
        bounds.setExtent(Vector());
        return;
    }

    // Over every capsule: the box of its end points, the largest radius, the range of its body's
    // velocity (from zero) and the fastest turn.
    float largestRadius = 0.0f;
    // Inverted start values: the first end point replaces both corners.
    Vector lowest(kFloatMax, kFloatMax, kFloatMax);
    Vector highest(-kFloatMax, -kFloatMax, -kFloatMax);
    // These start at zero, unlike the corners, so the velocity range includes standing still and
    // the box covers the present pose as well as the one after the step.
    Vector slowest;
    Vector fastest;
    float largestSpinSquared = 0.0f;
    for (const CharacterGeometry* geometry : m_geometries) {
        largestRadius = kvr::max(largestRadius, geometry->getRadius());
        for (const Point& end : {geometry->getPoint1(), geometry->getPoint2()}) {
            lowest = lowerOf(lowest, end);
            highest = upperOf(highest, end);
        }
        if (const CharacterRigidBody* body = geometry->getRigidBody()) {
            slowest = lowerOf(slowest, body->getVelocity());
            fastest = upperOf(fastest, body->getVelocity());
            largestSpinSquared = kvr::max(largestSpinSquared, body->getAngularVelocity().getLengthSquared());
        }
    }

    // The box turns with the fastest body by at most its own size about any of its points.
    const float turn = largestSpinSquared > 0.0f ? kvr::sqrt(largestSpinSquared) * dt : 0.0f;
    const Vector halfExtent = (highest - lowest).scale(0.5f);
    const float reach = halfExtent.getLength() + largestRadius;
    // The allowance for turning grows with the angle of one step and is capped at reach: with
    // reach 2, a turn of 0.25 adds 0.5, and a turn of 1 or more adds 2. The radius and the
    // collision epsilon are added on top since the corners enclose only the axes.
    const float margin = kvr::min(reach, reach * turn) + largestRadius + epsilon;
    // Shifts the centre by the middle of the velocity range, while the extent grows by half its
    // width. One body at 4 along x with dt 0.5 gives a shift of 1 and a growth of 1, so the box
    // reaches 2 further ahead and no further back.
    bounds.setOrigin(Point(lowest + halfExtent + (slowest + fastest).scale(0.5f * dt)));
    bounds.setExtent(halfExtent + Vector(margin, margin, margin) + (fastest - slowest).scale(0.5f * dt));
}

// --- Stored form -------------------------------------------------------------------------------

void CharacterElement::serialize(SerializeOutputAdapter* out)
{
    // The order of these writes is the stored format; the reading overload must take the same
    // fields in the same order.
    Element::serialize(out);
    out->writeReference(m_material);
    out->writeUInt32(m_geometries.getSize());
    for (CharacterGeometry* geometry : m_geometries) {
        out->writeReference(geometry->getBone1());
        out->writeReference(geometry->getBone2());
        out->writeReal(geometry->getRadius());
        out->writeUInt32(geometry->getCollisionGroupMask());
    }
}

void CharacterElement::serialize(SerializeInputAdapter* in)
{
    Element::serialize(in);
    // Goes through setMaterial rather than the field, so that the debug links follow the loaded
    // material.
    setMaterial(in->readReferenceTo<RBMaterial>());
    const unsigned int count = in->readCount(kStoredGeometryBytes);
    for (unsigned int i = 0; i < count && !in->hasFailed(); ++i) {
        Bone* bone1 = in->readReferenceTo<Bone>();
        Bone* bone2 = in->readReferenceTo<Bone>();
        const float radius = in->readReal();
        const unsigned int mask = in->readUInt32();
        // Checked before the bones are looked at, so that a read that failed is not reported as a
        // capsule without bones.
        if (in->hasFailed())
            break;
        // A capsule needs both its bones; stored data may name none.
        if (!bone1 || !bone2) {
            KVR_ERROR("A stored character geometry names no bone");
            in->fail("a character geometry without its bones");
            break;
        }
        CharacterGeometry* geometry = KVR_NEW CharacterGeometry(bone1, bone2, radius, mask);
        if (!geometry) {
            in->fail("no memory for a character geometry");
            break;
        }
        appendGeometry(geometry);
    }
    // Runs after a failure too, because capsules appended before it stay in the list.
    invalidatePairs();
}

} // namespace kvr
