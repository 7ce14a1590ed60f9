#pragma once

#include "kvr_array.h"
#include "kvr_batchedset.h"
#include "kvr_module.h"
#include "kvr_pool.h"
#include "kvr_set.h"
#include "rigidbody/kvr_rbclassids.h"

#include <cmath>

namespace kvr {

class Direction;
class EventHandler;
class MaterialInteractionTable;
class Point;
class RBConstraint;
class RBContactConstraint;
class RBElement;
class RBMaterial;
class RBSolver;
class RigidBody;

/// The rigid bodies' part of the engine's step, and the settings that bodies, detectors and
/// the solver read. Insert one into an engine before its rigid bodies (bodies inserted earlier
/// are adopted when it arrives).
///
/// During the interaction phase detectors and joints put their constraint rows into the module
/// (`insertConstraint`); contact rows come from the module's pool. After the interaction phase
/// the module hands every row of the step, the active bodies and the sleeping or static bodies
/// that a row touches to its solver, then hands an `RBContactEvent` for each solved contact
/// row to the contact handlers of body 1, body 2 and the module, and keeps the rows as the
/// solved rows of the step. Rows inserted after the solve wait for the next step's.
///
/// The module refers to rows and never owns them, except the free rows of its pool. Settings
/// accept any value and take effect when they are next read. Not copyable: the module owns its
/// solver, its material table and its pool.
class KVR_API RigidBodyModule : public Module {
    KVR_ITEM(RigidBodyModule, Module)

public:
    /// How two materials' values a and b combine into a contact's value.
    enum MaterialOperation : int {
        /// a + b
        SUM = 0,
        /// a b
        PRODUCT = 1,
        /// (a + b) / 2
        MEAN = 2,
        // Any other value gives 0.
    };

    static constexpr float kDefaultCollisionEpsilon = 0.02f;
    static constexpr float kDefaultLinearDamping = 0.1f;
    static constexpr float kDefaultAngularDamping = 0.1f;
    static constexpr float kDefaultDeactivationTimer = 0.5f;
    static constexpr float kDefaultDeactivationThreshold = 0.05f;
    static constexpr float kDefaultRestVelocity = 0.3f;

    /// Without a solver: rows are still handed on and their contact events delivered, but
    /// nothing moves.
    RigidBodyModule();
    /// Takes ownership of `solver` (may be null) and attaches itself to it.
    explicit RigidBodyModule(RBSolver* solver);
    RigidBodyModule(const RigidBodyModule&) = delete;
    RigidBodyModule& operator=(const RigidBodyModule&) = delete;
    /// Deletes the solver, the material table with its records and the free rows of the pool;
    /// rows that are out of the pool, and the world anchor, are left alone.
    ~RigidBodyModule() override;

    /// A setting that is not a finite number is reported on the error stream and not taken.
    ///
    /// Distance (m) within which shapes count as touching; resting shapes settle half of it
    /// apart, and the solver caps a contact's position error with it.
    float getCollisionEpsilon() const { return m_collisionEpsilon; }
    void setCollisionEpsilon(float epsilon);
    /// The share of velocity a moving body loses per second, before the sleep timer's own damping.
    /// A share of 1 or more stops a body within its step.
    float getLinearDamping() const { return m_linearDamping; }
    void setLinearDamping(float damping);
    float getAngularDamping() const { return m_angularDamping; }
    void setAngularDamping(float damping);
    /// Seconds a body must stay calm before it may sleep; also the full timer of a woken body.
    float getDeactivationTimer() const { return m_deactivationTimer; }
    void setDeactivationTimer(float seconds);
    /// Kinetic energy per unit mass (m^2/s^2) below which a body without a threshold of its own is calm.
    float getDeactivationThreshold() const { return m_deactivationThreshold; }
    void setDeactivationThreshold(float threshold);
    /// Sliding speed (m/s) up to which contacts use static friction and do not bounce.
    float getRestVelocity() const { return m_restVelocity; }
    void setRestVelocity(float velocity);
    MaterialOperation getFrictionOperation() const { return m_frictionOperation; }
    void setFrictionOperation(MaterialOperation operation);
    MaterialOperation getRestitutionOperation() const { return m_restitutionOperation; }
    void setRestitutionOperation(MaterialOperation operation);
    /// When true, a detector that falls asleep gives its contact rows back; when false it keeps them.
    bool getDeactivationFlushing() const { return m_deactivationFlushing; }
    void setDeactivationFlushing(bool flushing);

    /// Receives an `RBSolveConstraintsEvent` before every solve. Handlers are not owned.
    EventHandler* getConstraintEventHandler() const { return m_constraintEventHandler; }
    void setConstraintEventHandler(EventHandler* handler) { m_constraintEventHandler = handler; }
    /// Receives every contact event of the step, after the bodies' handlers.
    EventHandler* getContactEventHandler() const { return m_contactEventHandler; }
    void setContactEventHandler(EventHandler* handler) { m_contactEventHandler = handler; }
    /// Receives a motion event of every updated dynamic body, after the body's own handler.
    EventHandler* getMotionEventHandler() const { return m_motionEventHandler; }
    void setMotionEventHandler(EventHandler* handler) { m_motionEventHandler = handler; }

    /// Adds a row to the step; both its bodies must be set. Not checked: a row inserted twice
    /// is solved twice.
    void insertConstraint(RBConstraint* row);
    /// Takes every occurrence of the row out of the step and out of the solved rows; a producer
    /// calls it before it gives a row up in the middle of a step.
    void removeConstraint(RBConstraint* row);
    /// The rows of the step so far.
    Array<RBConstraint*>& getConstraints() { return m_rows; }
    /// The rows of the last solve, in the order their events were handed out. Rows of bodies
    /// removed since leave it, the others keeping their order: ask again after removing bodies.
    const Array<RBConstraint*>& getSolvedConstraints() const
    {
        if (m_droppedSolvedRows > 0)
            closeSolvedRowGaps();
        return m_solvedRows;
    }

    /// A row from the pool, holding whatever it held when it was given back; null when memory
    /// is refused. It belongs to the caller until `destroyContactConstraint`.
    RBContactConstraint* createContactConstraint();
    /// A row from the pool, reset and filled from two elements: bodies, elements, and the
    /// friction and restitution of their materials.
    RBContactConstraint* createContactConstraint(RBElement* element1, RBElement* element2);
    /// Gives a row back to the pool; the caller must no longer use it. Null is reported.
    void destroyContactConstraint(RBContactConstraint* row);

    /// May be null.
    RBSolver* getSolver() const { return m_solver; }

    /// The values of contacts between m1 and m2, in either order, from now on. A pair may be
    /// one material twice.
    void setMaterialProperties(
        RBMaterial* m1, RBMaterial* m2, float dynamicFriction, float staticFriction, float restitution);
    /// The pair falls back to the combining operations. Unknown pairs are ignored.
    void unsetMaterialProperties(RBMaterial* m1, RBMaterial* m2);
    /// The stored values of the pair, or else the operations applied to the two materials'
    /// nominal values. A missing material counts as one with no friction and no bounce. All
    /// three outputs are always written.
    void getMaterialProperties(const RBMaterial* m1, const RBMaterial* m2, float* dynamicFriction,
        float* staticFriction, float* restitution) const;

    /// The active rigid bodies of the engine, in address order.
    const Set<RigidBody*>& getActiveBodies() const { return m_activeBodies.get(); }

    /// A static body at the world origin, made and inserted into the engine on the first call,
    /// for joints that tie a body to the world. It lives in the engine; the module destroys it
    /// when it is removed. An anchor that the application removes or destroys is forgotten, and
    /// the next call makes a new one. Null outside an engine.
    RigidBody* getWorldAnchor();

    /// The nearest crossing of the ray `origin` + t `direction` (t >= 0, `direction` a unit
    /// direction, both in world space) with an element of a rigid body of the engine, asleep or
    /// awake, static or dynamic. Elements are culled by the sphere around their bounds; a body
    /// moved since its bounds were last brought up to date (before its first step, after
    /// `setFrame`) is culled by bounds worked out afresh, so it is never missed.
    ///
    /// Bodies may be filtered: `onlyTypes` and `exceptTypes` by entity type, `onlyBodies` and
    /// `exceptBodies` by identity; a null list filters nothing, and a body must pass every list
    /// given. On a hit the outputs that are not null receive the body, the world hit point, the
    /// world surface normal (the geometry is asked for one only when `normal` is given), the
    /// element, and the geometry's triangle index and extra data word; on a miss nothing is
    /// written. Of equal distances the first body in the engine's item order, and its first
    /// element, wins.
    bool raycast(const Point& origin, const Direction& direction, RigidBody** body, Point* point, Direction* normal,
        Array<int>* onlyTypes, Array<int>* exceptTypes, Array<RigidBody*>* onlyBodies, Array<RigidBody*>* exceptBodies,
        RBElement** element, int* triangleIndex, int* extraData);

    /// A new, empty item of the rigid-body class with that id, owned by the caller, as the
    /// content file's reader asks for them; null for ids of other modules and for classes that
    /// are not stored on their own (events, detectors, the module). The abstract bases are
    /// reported as well.
    Item* createInstanceOf(unsigned int classId) override;

protected:
    void onInsert() override;
    void onRemove() override;
    void afterInteract(float dt) override;
    void onItemInserted(Item* item) override;
    void onItemRemoved(Item* item) override;
    void onEntityActivated(Entity* entity) override;
    void onEntityDeactivated(Entity* entity) override;

    /// Announces the module and its pool on the remote-debugging stream.
    virtual void createDBGInformation();

    /// Registers the readers of the rigid-body scene elements with the engine's reader module,
    /// and withdraws them; nothing happens while the engine holds none. Insertion, the arrival
    /// of a reader module and removal call them; a reader module that leaves gets its entries
    /// back from `onItemRemoved`.
    void registerTagReaders();
    void unregisterTagReaders();
    /// `readerModule` is a reader module, or null.
    static void unregisterTagReadersFrom(Item* readerModule);

private:
    friend class RigidBody;
    friend class RBJoint;

    /// f^dt in double precision, the share of velocity kept over a step under the damping factor f.
    /// A damping of more than 1 gives a factor below 0, whose power is no number: it keeps nothing.
    static float dampingPower(float factor, float dt)
    {
        const double kept = factor > 0.0f ? static_cast<double>(factor) : 0.0;
        return static_cast<float>(std::pow(kept, static_cast<double>(dt)));
    }
    /// The shares that a moving body keeps over `dt`, (1 - damping)^dt. Every moving body of a
    /// step asks for the same ones, so they are worked out again only when an input changes.
    void getMovingDampingPowers(float dt, float* linear, float* angular) const
    {
        if (dt != m_dampedStep || m_linearDamping != m_dampedLinear || m_angularDamping != m_dampedAngular) {
            m_dampedStep = dt;
            m_dampedLinear = m_linearDamping;
            m_dampedAngular = m_angularDamping;
            m_linearPower = dampingPower(1.0f - m_linearDamping, dt);
            m_angularPower = dampingPower(1.0f - m_angularDamping, dt);
        }
        *linear = m_linearPower;
        *angular = m_angularPower;
    }

    void buildSolveSet();
    /// False when it called no handler and no body of the set has a contact event handler: the
    /// rows of the step then reach no body's handler.
    bool handOutSolveConstraintsEvents();
    /// `bodyHandlers` false lets the rows leave without a look at their bodies.
    void handOutSolvedRows(bool bodyHandlers);
    void handOutContactEvent(RBContactConstraint* row);
    void forgetBody(RigidBody* body);
    /// Takes every row with `body` on either side out of the step: what a joint that could not
    /// list its own rows for want of memory does when it is removed.
    void dropRowsOf(const RigidBody* body);
    void adoptBodies(RigidBodyModule* module);
    void deleteForgottenAnchor();
    /// An anchor that the application deleted after its engine is forgotten by its module.
    static void forgetDeletedAnchor(const RigidBody* body);

    /// Where a solved row stands, filed under one of its bodies or under the row itself; `next`
    /// is the entry after it in its bucket's chain, plus one (0 ends the chain).
    struct SolvedRowEntry {
        const void* key;
        unsigned int position;
        unsigned int next : 31;
        unsigned int byRow : 1;
    };
    /// Takes out of the solved rows every row with `body` on either side, or every occurrence
    /// of `row`; exactly one of the two is given.
    void dropSolvedRows(const RigidBody* body, const RBConstraint* row);
    /// False, with nothing filed, when memory could not hold the whole filing.
    bool fileSolvedRows();
    /// Chains the filed entries into their buckets; false when memory could not hold the buckets.
    bool linkSolvedRowFiling();
    /// The filing's bucket for a key.
    unsigned int solvedRowBucket(const void* key) const;
    void forgetSolvedRowFiling() { m_solvedRowLookup = kScanNext; }
    void closeSolvedRowGaps() const;

    Array<RBConstraint*> m_rows;
    // Rows leaving the solved rows (a world torn down body by body) leave a null behind, and
    // the gaps close, keeping the order, when the rows are next read. The first removal after
    // a solve or a change scans the rows; from the second on, which rows to drop is looked up
    // in the filing, a hash table of each row under its bodies and under itself, made in one
    // pass: a sort of the filing cost the second removal after a step in a large world more
    // than the step itself.
    mutable Array<RBConstraint*> m_solvedRows;
    mutable unsigned int m_droppedSolvedRows = 0;
    enum SolvedRowLookup : unsigned char { kScanNext, kFileNext, kFiled };
    mutable SolvedRowLookup m_solvedRowLookup = kScanNext;
    bool m_handingOutRows = false;
    Array<SolvedRowEntry> m_solvedRowFiling;
    /// Each bucket holds its chain's first entry plus one (0: empty); a power of two in number.
    Array<unsigned int> m_solvedRowBuckets;
    RBSolver* m_solver = nullptr;
    float m_collisionEpsilon = kDefaultCollisionEpsilon;
    float m_linearDamping = kDefaultLinearDamping;
    float m_angularDamping = kDefaultAngularDamping;
    float m_deactivationTimer = kDefaultDeactivationTimer;
    float m_deactivationThreshold = kDefaultDeactivationThreshold;
    float m_restVelocity = kDefaultRestVelocity;
    EventHandler* m_constraintEventHandler = nullptr;
    EventHandler* m_contactEventHandler = nullptr;
    EventHandler* m_motionEventHandler = nullptr;
    MaterialInteractionTable* m_materialInteractions = nullptr;
    // Kept by the rows' own list links, so that rows coming back all at once (a world torn
    // down) take no storage for the free list.
    Pool<RBContactConstraint, PoolKeeping::kByLinks> m_pool;
    RigidBody* m_worldAnchor = nullptr;
    /// The modules that exist, each linked to the next: a body deleted after its engine may be
    /// the anchor of any of them.
    RigidBodyModule* m_nextModule = nullptr;
    static RigidBodyModule* s_firstModule;
    MaterialOperation m_frictionOperation = PRODUCT;
    MaterialOperation m_restitutionOperation = SUM;
    BatchedSet<RigidBody*> m_activeBodies;
    bool m_deactivationFlushing = false;

    // The solve phase in progress, so that a body removed by a handler in the middle of it
    // leaves the set being solved, the rows and the event being handed out.
    Set<RigidBody*>* m_solveSet = nullptr;
    unsigned int m_solveSetCursor = 0;
    RBConstraint* m_rowBeingHandedOut = nullptr;

    // Inputs and results of the last damping powers; NaN matches no input.
    mutable float m_dampedStep = std::nanf("");
    mutable float m_dampedLinear = -1.0f;
    mutable float m_dampedAngular = -1.0f;
    mutable float m_linearPower = 1.0f;
    mutable float m_angularPower = 1.0f;
};

} // namespace kvr
