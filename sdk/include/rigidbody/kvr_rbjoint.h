#pragma once

#include "kvr_array.h"
#include "kvr_entityinteraction.h"
#include "rigidbody/kvr_rbclassids.h"
#include "rigidbody/kvr_rigidbody.h"

namespace kvr {

class Engine;
class InteractionBlock;
class RBConstraint;
class RigidBodyModule;

/// Ties two rigid bodies together: the base of every joint, limit, motor and spring-damper.
///
/// A joint is a persistent interaction that the application constructs and inserts. In each
/// step in which it is active it refills the constraint rows it owns from the bodies' current
/// frames and hands them to the engine's rigid-body module, whose solver writes each row's
/// impulse back into it; that impulse warm-starts the next solve and tells a breakable joint
/// that it has broken. Body 1 of every row is entity 1, body 2 is entity 2. The bodies are
/// not owned.
///
/// With blocking on, an inserted joint keeps its two bodies from colliding with each other
/// through an interaction block it owns, whether it is inserted before its bodies or after them,
/// and while its bodies leave the engine and come back. A joint inserted into an engine without a
/// rigid-body module, or between entities that are not both rigid bodies, hands over no rows. One
/// whose two sides are one body holds nothing, and is reported when it is inserted.
///
/// Joints are not copyable (a copy would share the block); `clone` makes copies through the
/// stored form, which holds the settings and not the rows, so a copy starts from fresh rows.
class KVR_API RBJoint : public EntityInteraction {
    KVR_ITEM(RBJoint, EntityInteraction)
    KVR_SERIALIZED

public:
    /// How a spring-damper acts; stored as one byte.
    enum SimulationMode : unsigned char {
        /// Through constraint rows that the solver solves with everything else.
        STABLE = 0,
        /// Through forces and torques the joint applies to the bodies before the solve.
        FAST = 1,
    };

    /// Directions in the axis frame that hinge, sliding and prismatic joints keep in each body:
    /// the joint axis (element 0) and two perpendiculars worked out from it.
    static constexpr unsigned int kAxisFrameSize = 3;

    RBJoint(const RBJoint&) = delete;
    RBJoint& operator=(const RBJoint&) = delete;
    ~RBJoint() override;

    /// Entity 1 and entity 2; a joint works only between rigid bodies.
    RigidBody* getRigidBody1() const { return static_cast<RigidBody*>(getEntity1()); }
    RigidBody* getRigidBody2() const { return static_cast<RigidBody*>(getEntity2()); }
    bool getBlockInteractions() const { return m_blockInteractions; }
    /// The sum of |magnitude| over the rows that `collectConstraints` reports now: impulses of
    /// the last solve.
    float getConstraintMagnitude();

    /// Appends the rows that the joint contributes to the solver; none for `RBJoint` itself.
    virtual void collectConstraints(Array<RBConstraint*>* rows);
    /// An inserted joint links its bodies, so that they wake and sleep together.
    bool hasContact() const override { return true; }

protected:
    friend class RigidBodyModule;

    RBJoint();
    RBJoint(RigidBody* body1, RigidBody* body2, bool blockInteractions);

    /// Creates and inserts the interaction block when blocking is on, then finds the module.
    /// A concrete joint binds its rows to the bodies first and then calls this. A joint inserted
    /// while neither body is in an engine gets its block and the module once a body enters the
    /// joint's engine (`completeInsertion`).
    void onInsert() override;
    /// Called by the rigid-body module of the joint's engine as a body enters it, and as the
    /// module enters it: finishes the insertion of a joint that came ahead of its bodies, when a
    /// body is in that engine and neither is in another.
    void completeInsertion(RigidBodyModule* module);
    /// Destroys the block (waking the dynamic bodies, which may now collide), takes every row
    /// the joint owns out of the module and forgets the module.
    void onRemove() override;

    /// Every row the joint owns, whatever its state; removal and repair go through them.
    virtual void collectOwnRows(Array<RBConstraint*>* rows);

    /// Binds every row the joint owns to the two bodies.
    void bindRows();
    /// The process-wide list of one joint's rows, empty, with room for them all; null when
    /// memory for it ran out.
    static Array<RBConstraint*>* emptyRowList();
    /// Hands a row to the module for this step.
    void insertRow(RBConstraint& row);
    /// Announces a row as a part of the joint on the remote-debugging stream.
    void announceRow(const RBConstraint& row) const;
    /// True between insertion and removal while both bodies are in the joint's engine: a body
    /// removed from the engine while the joint stays is neither moved nor pulled by it, and a
    /// body deleted meanwhile leaves its side null.
    bool canHandOverRows() const;
    /// Makes and inserts the block when blocking is on and the joint holds none.
    void createInteractionBlock();
    /// Destroys the block, if any, through the engine; true when there was one.
    bool destroyInteractionBlock();
    /// Deletes a block that the joint kept from an engine deleted before it left that engine.
    void dropForgottenBlock();

    /// Owned; present while the joint is in an engine with blocking on (and not broken). An
    /// engine deleted before the joint left it leaves the block here until the joint goes or
    /// enters another engine, which gets a block of its own.
    InteractionBlock* m_interactionBlock = nullptr;
    /// The engine that lists the block. The bodies may have left it before the joint does, and
    /// then they no longer lead to it.
    Engine* m_blockEngine = nullptr;
    bool m_blockInteractions = false;
    /// Not owned; the engine's rigid-body module while the joint is inserted.
    RigidBodyModule* m_rigidBodyModule = nullptr;
    /// Inserted while neither body was in an engine: the block and the module are still to come.
    bool m_awaitingBodies = false;
};

} // namespace kvr
