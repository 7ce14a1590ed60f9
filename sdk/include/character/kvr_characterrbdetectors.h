#pragma once

#include "character/kvr_characterrbcollisiondetector.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"

namespace kvr {

class RBTriangleContactManager;

// The detectors between a character's capsules and each rigid-body shape. All share the row
// handling and conventions of `CharacterRBCollisionDetector`: eps is the module's collision
// epsilon; a pair makes a contact while the measured gap is below eps, or below eps plus how
// far the two bodies close along the normal within the step; a row's error is the gap between
// the two surfaces less eps / 2, so that resting shapes settle half an epsilon apart.
//
// The character module registers the first six for their shapes; the last two test only the
// capsules' end points and are there for an application to register itself.

/// Capsules against a rigid-body sphere: one contact per capsule, halfway between the two
/// surfaces, its error capped at eps. A sphere whose centre has entered a capsule is pushed out
/// through the nearer side of the capsule.
class KVR_API CharacterRBSphereDetector : public CharacterRBCollisionDetector {
    KVR_ITEM(CharacterRBSphereDetector, CharacterRBCollisionDetector)

public:
    CharacterRBSphereDetector();
    ~CharacterRBSphereDetector() override;

protected:
    void onInteract(float dt) override;
};

/// Capsules against a rigid-body capsule: one contact per capsule at the closest points of the
/// two axes, halfway between the surfaces. Axes that touch or cross give no contact.
class KVR_API CharacterRBCapsuleDetector : public CharacterRBCollisionDetector {
    KVR_ITEM(CharacterRBCapsuleDetector, CharacterRBCollisionDetector)

public:
    CharacterRBCapsuleDetector();
    ~CharacterRBCapsuleDetector() override;

protected:
    void onInteract(float dt) override;
};

/// Capsules against a rigid-body box: up to three contacts per capsule, on the box surface, at
/// each end and at the axis point nearest to the box, its error capped at eps. An end inside the
/// box is pushed out through the nearest face.
class KVR_API CharacterRBBoxDetector : public CharacterRBCollisionDetector {
    KVR_ITEM(CharacterRBBoxDetector, CharacterRBCollisionDetector)

public:
    CharacterRBBoxDetector();
    ~CharacterRBBoxDetector() override;

protected:
    void onInteract(float dt) override;
};

/// Capsules against a rigid-body convex polyhedron. A distance query between the polyhedron and
/// the whole capsule filters; a capsule within reach gets contacts at its two ends and, when
/// those give fewer than two, against the polyhedron's edges, halfway between the surfaces. An
/// end inside the polyhedron is pushed out through the face whose plane lies nearest. The query
/// starts from the polyhedron vertex where the previous step's ended.
class KVR_API CharacterRBConvexPolyhedronDetector : public CharacterRBCollisionDetector {
    KVR_ITEM(CharacterRBConvexPolyhedronDetector, CharacterRBCollisionDetector)

public:
    CharacterRBConvexPolyhedronDetector();
    ~CharacterRBConvexPolyhedronDetector() override;

protected:
    /// Starts the search again from the polyhedron's first vertex.
    void onInsert() override;
    void onInteract(float dt) override;

private:
    RBConvexPolyhedronGeometry::Support m_supportHint;
};

/// Capsules against a triangle source: a custom triangle mesh, a triangle mesh or a height field.
/// Each capsule keeps a triangle contact manager of its own (by its index in the element's list)
/// that tracks the nearest feature of each nearby triangle, so that a contact on a border two
/// triangles share is made once, and keeps at most two rows. A bone segment that has passed
/// through a triangle is pushed back to its parent bone's side, and the capsules that hang from
/// its far end lose their contacts for that step.
class KVR_API CharacterRBCustomTriangleMeshDetector : public CharacterRBCollisionDetector {
    KVR_ITEM(CharacterRBCustomTriangleMeshDetector, CharacterRBCollisionDetector)

public:
    CharacterRBCustomTriangleMeshDetector();
    /// A copy holds no managers: their rows have one holder each.
    CharacterRBCustomTriangleMeshDetector(const CharacterRBCustomTriangleMeshDetector& other);
    CharacterRBCustomTriangleMeshDetector& operator=(const CharacterRBCustomTriangleMeshDetector& other);
    ~CharacterRBCustomTriangleMeshDetector() override;

    /// Gives back the rows and releases the cached triangles of every manager, and deletes them.
    void clear();
    /// True while a manager holds a row.
    bool hasContact() const override;

protected:
    void onRemove() override;
    void onInteract(float dt) override;
    void onDeactivate() override;

private:
    /// The manager of capsule `index`, made when first needed; null when memory is refused.
    RBTriangleContactManager* getManager(unsigned int index);

    Array<RBTriangleContactManager*> m_managers;
};

/// Capsules against a height field, by the two end points of each capsule only: an end whose
/// signed distance to the surface (negative below it) is within reach gets a contact on the
/// capsule's surface under it. Not registered by the character module.
class KVR_API CharacterRBHeightFieldDetector : public CharacterRBCollisionDetector {
    KVR_ITEM(CharacterRBHeightFieldDetector, CharacterRBCollisionDetector)

public:
    CharacterRBHeightFieldDetector();
    ~CharacterRBHeightFieldDetector() override;

protected:
    void onInteract(float dt) override;
};

/// Capsules against any rigid-body shape, by the two end points of each capsule and the shape's
/// own closest-point query: an end within the radius of the surface, or inside the shape, gets
/// a contact, with no epsilon margin and no approach margin. Not registered by the character
/// module; register it for a pair of element ids to use it.
class KVR_API CharacterRBInteraction : public CharacterRBCollisionDetector {
    KVR_ITEM(CharacterRBInteraction, CharacterRBCollisionDetector)

public:
    CharacterRBInteraction();
    ~CharacterRBInteraction() override;

protected:
    void onInteract(float dt) override;
};

} // namespace kvr
