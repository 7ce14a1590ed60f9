#pragma once

#include "kvr_array.h"
#include "kvr_matrix.h"
#include "rigidbody/kvr_rigidbody.h"
#include "vehicle/kvr_vclassids.h"

namespace kvr {

class VComponent;

/// A rigid body that owns a drivetrain: a list of components (shafts, couplings, gearboxes,
/// differentials, motors, wheels) that it solves once per step, while it is active in an
/// engine that holds a `VehicleModule`.
///
/// **The step.** Before the engine's interactions run, the module adds this step's
/// accelerations (gravity among them) to the body's velocities, lets the vehicle solve its
/// components, and takes the accelerations back out. So the components, and the wheels'
/// impulses on the body, see the velocities the body will have once the step's forces are
/// applied, and the body keeps only the impulses that the components gave it.
///
/// **The solve.** Every component prepares itself (`beforeSolve`, in list order); then sweeps
/// visit the components in list order and let each correct itself: the first sweep those that
/// report themselves unsolved, every later one all of them, since a correction turns shafts
/// (and pushes the body) that others share. The sweeps end with the first in which no
/// component had to correct anything, or when `getMaximumIterations` are spent; then every
/// component integrates (`afterSolve`). Components left unsolved keep their last state.
///
/// **Ownership.** The vehicle owns the components in its list and deletes them with itself.
/// `removeComponent` hands one back to the caller. List order is insertion order, except that
/// a removal moves the last component into the freed place.
///
/// A vehicle cannot be copied: `clone` makes a copy through its stored form, components and all.
class KVR_API Vehicle : public RigidBody {
    KVR_ITEM(Vehicle, RigidBody)
    KVR_SERIALIZED

public:
    /// Static and inactive at the origin, with mass 0, like a default rigid body.
    Vehicle();
    /// Dynamic and active; `inertia` is the body-space inertia tensor in kg m^2.
    Vehicle(const Frame& frame, float mass, Matrix inertia);
    Vehicle(const Vehicle&) = delete;
    Vehicle& operator=(const Vehicle&) = delete;
    /// Removes and deletes every component still in the list.
    ~Vehicle() override;

    /// Attaches `component`, which the vehicle then owns: it learns its vehicle and gets
    /// `onInsert`, every component already in the list gets `onComponentInserted`, and it is
    /// appended. The new component is not told about those that were there before it. A
    /// component of some vehicle is reported and left where it is.
    void insertComponent(VComponent* component);
    /// Detaches `component` and gives it back to the caller, undeleted: it gets `onRemove`,
    /// forgets its vehicle and leaves the list, and every remaining component gets
    /// `onComponentRemoved`. A component of another vehicle, or of none, is reported and left
    /// alone. A car's named part taken out this way leaves its slot too: the car no longer
    /// deletes it.
    void removeComponent(VComponent* component);
    const Array<VComponent*>* getComponents() const { return &m_components; }

    /// The wiring is rebuilt (`updateConnections`) before the next solve.
    void invalidateConnections() { m_connectionsValid = false; }
    /// Rebuilds the wiring between the components; the base vehicle has none to build.
    virtual void updateConnections();

    /// The most sweeps of corrections per step; with 0 only the set-up and the integration run.
    unsigned int getMaximumIterations() const { return m_maximumIterations; }
    void setMaximumIterations(unsigned int iterations);
    /// m/s: the velocity error below which the wheels' suspension rows count as solved. A
    /// tolerance that is not a finite number is reported and not taken, here and from a file.
    float getLinearTolerance() const { return m_linearTolerance; }
    void setLinearTolerance(float tolerance);
    /// rad/s (m/s for the tyre rows): the error below which drivetrain and tyre rows count as solved.
    float getAngularTolerance() const { return m_angularTolerance; }
    void setAngularTolerance(float tolerance);

protected:
    /// Rigid-body elements and the wheels' elements.
    bool holdsElement(const Element* element) const override;
    /// The component solver. A derived vehicle may do its own work first and then call this.
    virtual void solve(float dt);
    /// Announces the vehicle and its tunable values to the remote viewer.
    virtual void createDBGInformation();

    /// A component as the derived vehicles store their named parts: its place in the list, or,
    /// for one outside the list, -1 and the whole component (class 5020 for none).
    void writeReference(SerializeOutputAdapter* out, VComponent* component) const;
    /// The counterpart of `writeReference`: a component of the list, or a new one outside the
    /// list that the caller then owns, or null. A place outside the list fails the adapter.
    VComponent* readReference(SerializeInputAdapter* in) const;
    /// What `removeComponent` does to the list, for a derived vehicle that takes out a part it
    /// goes on owning.
    void takeOutComponent(VComponent* component);

private:
    friend class VehicleModule;

    /// The vehicle's part of an engine step: the accelerations added for one step, the solve,
    /// the accelerations taken back.
    void step(float dt);
    void removeComponentAt(unsigned int index);
    void deleteComponents();

    Array<VComponent*> m_components;
    bool m_connectionsValid = false;
    unsigned int m_maximumIterations = kDefaultMaximumIterations;
    float m_linearTolerance = kDefaultTolerance;
    float m_angularTolerance = kDefaultTolerance;

    enum : unsigned int { kDefaultMaximumIterations = 20 };
    static constexpr float kDefaultTolerance = 0.001f;
};

} // namespace kvr
