#pragma once

#include "character/kvr_charactergeometry.h"
#include "character/kvr_charclassids.h"
#include "kvr_array.h"
#include "kvr_element.h"

namespace kvr {

class Character;
class RBMaterial;

/// The element through which a character takes part in proximity detection and collision: a
/// list of capsules (`CharacterGeometry`) spanned between the character's bones, and the contact
/// material they share. A character holds one such element of its own and may hold more.
///
/// The element owns its capsules and deletes them with itself; it shares the material (the
/// character's) and never deletes it. Its bounds cover every capsule where it is now, grown by
/// the largest radius, the collision epsilon and the turn of the fastest body within one step,
/// and swept by the range of the bodies' motion over that step.
///
/// The list keeps insertion order, except that a removal moves the last capsule into the place
/// of the removed one. Capsules are looked up by their two bones, in either order.
class KVR_API CharacterElement : public Element {
    KVR_ITEM(CharacterElement, Element)
    KVR_SERIALIZED

public:
    /// No capsules, no material.
    CharacterElement();
    /// No capsules; `material` is not owned and may be null.
    explicit CharacterElement(RBMaterial* material);
    /// Capsules belong to one element, and no copy could share them soundly.
    CharacterElement(const CharacterElement&) = delete;
    CharacterElement& operator=(const CharacterElement&) = delete;
    ~CharacterElement() override;

    unsigned int getElementId() const override { return ElementId::kCharacter; }

    RBMaterial* getMaterial() const { return m_material; }
    /// Not owned; may be null.
    void setMaterial(RBMaterial* material);
    /// The element's entity as a character; null while it belongs to none.
    Character* getCharacter() const;

    const Array<CharacterGeometry*>& getGeometries() const { return m_geometries; }

    /// Appends a capsule between the two bones (not owned), also when one between them exists.
    /// Bone 1 is the end whose body carries the capsule. Null bones are reported and nothing is
    /// added.
    void insertGeometry(Bone* bone1, Bone* bone2, float radius, unsigned int collisionGroupMask);
    /// Deletes the first capsule between the two bones, in either order; nothing without one.
    void removeGeometry(const Bone* bone1, const Bone* bone2);
    /// Deletes every capsule that has `bone` at either end.
    void removeBoneGeometries(const Bone* bone);
    void setGeometryCollisionGroupMask(const Bone* bone1, const Bone* bone2, unsigned int mask);
    /// 0 when there is no capsule between the two bones.
    unsigned int getGeometryCollisionGroupMask(const Bone* bone1, const Bone* bone2) const;

    /// The nearest crossing of the ray from `origin` along the unit `direction` with a capsule's
    /// surface, at a distance above 0: a ray that starts inside a capsule passes out of it
    /// unseen. On a hit each output that is given receives the capsule, the distance (m), the
    /// world point and the outward unit normal; a miss answers false and writes nothing.
    bool raycast(const Point& origin, const Direction& direction, CharacterGeometry** geometry, float* distance,
        Point* point, Direction* normal) const;

protected:
    /// World bounds of every capsule, as the class describes. An element without capsules has
    /// empty bounds at the root bone's position, or at the origin with a warning when the
    /// character has no root bone.
    void computeBounds(AABB& bounds) override;

private:
    void announceElement();
    /// The index of the first capsule between the two bones, in either order, or -1.
    int findGeometry(const Bone* bone1, const Bone* bone2) const;
    void appendGeometry(CharacterGeometry* geometry);
    void deleteGeometryAt(unsigned int index);
    /// The character rebuilds its list of capsule pairs before its next internal-collision pass.
    void invalidatePairs() const;

    Array<CharacterGeometry*> m_geometries;
    RBMaterial* m_material = nullptr;
};

} // namespace kvr
