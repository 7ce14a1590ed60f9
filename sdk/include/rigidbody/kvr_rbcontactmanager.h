#pragma once

#include "kvr_array.h"
#include "kvr_memorymanager.h"
#include "kvr_tuple.h"

#include <cstdint>

namespace kvr {

class Direction;
class RBContactConstraint;
class RBMaterial;
class RigidBody;
class RigidBodyModule;

/// Keeps the contact points of one pair of bodies from step to step, for detectors that find
/// only one closest point (or one per triangle) a step. Each kept point owns a row from the
/// rigid-body module's pool and is carried along with the bodies in their own frames, so that a
/// resting box keeps several rows, and the solver its warm start, although its detector sees one
/// point a step. A point is dropped once its two anchors slide apart sideways by more than the
/// epsilon or separate beyond it.
///
/// A step is `begin(dt)`, any number of `insertContact`, then `finish()`; the owner then reads
/// the rows and hands them to the module. Not an item.
class KVR_API RBContactManager {
    KVR_ALLOCATION_OPERATORS("RBContactManager")

public:
    static constexpr unsigned int kDefaultMaximumContactCount = 3;
    static constexpr float kDefaultTimeStep = 0.02f;
    static constexpr float kDefaultEpsilon = 0.02f;
    /// Normals whose dot product is above this count as one direction.
    static constexpr float kAlignedNormal = 0.99f;

    RBContactManager();
    /// A copy takes the settings and starts without points: a pooled row has one holder, which
    /// gives it back once.
    RBContactManager(const RBContactManager& other);
    RBContactManager& operator=(const RBContactManager& other);
    /// Gives every row back.
    ~RBContactManager();

    /// Starts a step of `dt` seconds: carries every kept point along with its bodies and drops
    /// those that drifted sideways or separated.
    void begin(float dt);
    /// Merges one closest-point pair, both in world space: `point1` on body 1, `point2` on
    /// body 2, `normal` from body 1 towards body 2. A pair that fails the keep test is ignored;
    /// one within the epsilon of a kept point with nearly the same normal refreshes it; when the
    /// points of that normal are at the maximum the nearest is reused afresh; else a row is made.
    /// Friction and restitution come from the two materials (either may be null).
    void insertContact(const Point& point1, const Point& point2, const Direction& normal, std::intptr_t geometryData1,
        std::intptr_t geometryData2, RigidBody* body1, RigidBody* body2, RBMaterial* material1, RBMaterial* material2,
        std::intptr_t extraGeometryData1, std::intptr_t extraGeometryData2);
    /// Ends the step; changes nothing.
    void finish() { }
    /// Gives every row back to the module's pool; the storage stays.
    void clear();
    /// Shrinks the storage to what is held.
    void flush();

    unsigned int getContactCount() const { return m_contacts.getSize(); }
    /// The row of point `i`.
    RBContactConstraint* getContact(unsigned int i) const { return m_contacts[i].constraint; }

    /// How many points with nearly the same normal are kept; at least 1.
    unsigned int getMaximumContactCount() const { return m_maximumContactCount; }
    void setMaximumContactCount(unsigned int count) { m_maximumContactCount = count; }
    /// The merge and drift distance (m), and the keep test's margin. Replaced by the module's
    /// collision epsilon whenever a row is made.
    float getEpsilon() const { return m_epsilon; }
    void setEpsilon(float epsilon) { m_epsilon = epsilon; }
    /// Weight of the approach speed in the keep test; 0 switches it off.
    float getVelocityScaling() const { return m_velocityScaling; }
    void setVelocityScaling(float scaling) { m_velocityScaling = scaling; }
    float getTimeStep() const { return m_timeStep; }

private:
    // A mesh detector's pass asks the caches for the kept points' records of the pass that
    // follows it, ahead of that pass's `begin`.
    friend class RBCustomTriangleMeshCollisionDetector;

    struct RBManagedContact {
        /// The contact's point on each body, in that body's own frame.
        Point pointOnBody1;
        Point pointOnBody2;
        /// Squared length of the part of (point 2 - point 1) across the normal, as of the last update.
        float tangentialDrift;
        RBContactConstraint* constraint;
        /// The materials the row's friction and restitution were taken from.
        const RBMaterial* material1;
        const RBMaterial* material2;
    };

    /// True while the separation `error` is below the epsilon plus the distance the bodies
    /// close along `normal` at `point` within the step.
    bool hasContact(
        const RigidBody* body1, const RigidBody* body2, const Point& point, const Vector& normal, float error) const;
    void updateContact(RBManagedContact* contact) const;
    void dropContact(unsigned int i);
    void giveBack(RBContactConstraint* row, bool enabled);
    void applyMaterials(RBContactConstraint* row, const RBMaterial* material1, const RBMaterial* material2) const;

    /// No storage until the first row: many pairs whose bounds meet never touch.
    Array<RBManagedContact> m_contacts {0};
    /// The pool the rows came from: body 1's module when the first row was made.
    RigidBodyModule* m_module = nullptr;
    unsigned int m_maximumContactCount = kDefaultMaximumContactCount;
    float m_timeStep = kDefaultTimeStep;
    float m_epsilon = kDefaultEpsilon;
    float m_velocityScaling = 1.0f;
};

} // namespace kvr
