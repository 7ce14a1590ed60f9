#pragma once

#include "kvr_direction.h"
#include "kvr_memorymanager.h"
#include "kvr_tuple.h"

namespace kvr {

class Bone;
class CharacterElement;
class CharacterRigidBody;
class ElementInteraction;

/// One capsule of a character's collision volume: every point within `getRadius` of the segment
/// from P1, the origin of bone 1's absolute frame, to P2, that of bone 2. When both ends meet
/// (the same bone, or two bones at one place) it is a sphere around that point.
///
/// The capsule has no frame of its own: every query reads the bones' current absolute frames,
/// in world coordinates, so it follows its bones without being updated. Bone 1 is the end that
/// lends the capsule its body and its animated motion; the character stores the ancestor of the
/// two as bone 1.
///
/// Made and owned by a `CharacterElement`; the bones are not owned and must outlive it.
class KVR_API CharacterGeometry {
    KVR_ALLOCATION_OPERATORS("CharacterGeometry")

public:
    CharacterGeometry(const CharacterGeometry&) = delete;
    CharacterGeometry& operator=(const CharacterGeometry&) = delete;
    ~CharacterGeometry();

    Bone* getBone1() { return m_bone1; }
    const Bone* getBone1() const { return m_bone1; }
    Bone* getBone2() { return m_bone2; }
    const Bone* getBone2() const { return m_bone2; }
    /// Bone 1 unless `bone` is bone 1, then bone 2.
    Bone* getOtherBone(const Bone* bone) const { return bone == m_bone1 ? m_bone2 : m_bone1; }

    float getRadius() const { return m_radius; }
    /// Metres. The bounds of bone 1's character follow at its next bounds pass. A radius that is
    /// not a finite number of at least 0 is reported and kept.
    void setRadius(float radius);
    /// Two capsules of one character are tested against each other only when their masks share
    /// a bit. Plays no part against rigid bodies.
    unsigned int getCollisionGroupMask() const { return m_collisionGroupMask; }
    void setCollisionGroupMask(unsigned int mask) { m_collisionGroupMask = mask; }

    /// The world positions of the two ends.
    Point getPoint1() const;
    Point getPoint2() const;
    /// P2 - P1.
    Vector getVector() const;

    /// The body that carries the capsule and receives its contact rows: that of bone 1's nearest
    /// simulated bone (bone 1 itself when simulated). Null when no bone from bone 1 up to the
    /// root is simulated; such a capsule takes part in no contact.
    CharacterRigidBody* getRigidBody() const;
    /// The world velocity that animation gives the world point `point` through bone 1 and its
    /// virtual ancestors; zero for a point on a simulated bone.
    Vector getVirtualVelocity(const Point& point) const;

    /// The point of the capsule farthest along `direction` (not normalised), the radius
    /// included; the origin for a zero direction, the P2 end when the direction is at right
    /// angles to the axis. The hint is not read; it is there for the distance queries.
    Point support(const Vector& direction, const Point& hint) const;

    /// The point of the capsule's surface nearest to `point`, also for a point inside. `inside`
    /// receives whether the point lies strictly within the radius, `normal` the outward unit
    /// normal there (from the axis towards the point; for a point on the axis, a direction at
    /// right angles to it). The last three arguments are not read.
    Point getClosestPoint(const Point& point, bool* inside, Direction* normal, int*, int*, ElementInteraction*) const;

    /// The parameters t at which the line `origin` + t `direction` crosses the capsule's
    /// surface, written to `t` in the order found (not sorted); answers how many (0, 1 or 2).
    /// They are in units of `direction`, except for a line that runs along the axis, whose two
    /// crossings are measured along the unit direction.
    unsigned int findIntersections(const Point& origin, const Vector& direction, float t[2]) const;

private:
    friend class CharacterElement;

    CharacterGeometry(Bone* bone1, Bone* bone2, float radius, unsigned int collisionGroupMask);

    Bone* m_bone1;
    Bone* m_bone2;
    float m_radius;
    unsigned int m_collisionGroupMask;
};

} // namespace kvr
