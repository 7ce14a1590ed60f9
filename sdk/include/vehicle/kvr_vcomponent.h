#pragma once

#include "kvr_memorymanager.h"
#include "vehicle/kvr_vclassids.h"

#include <cstdint>
#include <cstring>

namespace kvr {

class SerializeInputAdapter;
class SerializeOutputAdapter;
class Vehicle;

/// A part of a vehicle's drivetrain: a shaft, a coupling, a motor, a wheel. Components are not
/// items: they live only inside their vehicle, which owns them, solves them once per step and
/// stores them with its own data. They exchange angular impulses with each other, and wheels
/// also with the vehicle body and the ground.
///
/// **Each step** the vehicle calls `beforeSolve` of every component (set-up and warm start),
/// then, in sweeps, `onSolve`: in the first sweep of every component whose `isSolved` is
/// false, in the later ones of every component, until a sweep in which none had to correct
/// anything or until the vehicle's sweep limit is spent, and at last `afterSolve`
/// (integration). A component decides itself what solved means: it marks itself unsolved when
/// its last correction had to change something.
///
/// A component belongs to at most one vehicle, exactly while `getVehicle` names it. Deleting a
/// component that a vehicle still lists takes it out of the vehicle first, as `removeComponent`
/// would (a car's slot lets go of it too). The class id is spelled
/// `getClassId`, unlike the items' `getClassID`.
class KVR_API VComponent {
    KVR_ALLOCATION_OPERATORS("VComponent")

public:
    /// Takes the component out of its vehicle when it is still in one, then ends its
    /// remote-debugging object.
    virtual ~VComponent();

    /// True for the class's own id and those of its bases; the base class has none.
    virtual bool hasCapability(unsigned int id) const;
    virtual unsigned int getClassId() const = 0;
    /// The component's own values; the base stores nothing.
    virtual void serialize(SerializeOutputAdapter* out);
    virtual void serialize(SerializeInputAdapter* in);

    /// Null while the component belongs to no vehicle.
    Vehicle* getVehicle() const { return m_vehicle; }
    bool isInsertedIntoVehicle() const { return m_vehicle != nullptr; }

protected:
    VComponent();
    /// A copy belongs to no vehicle.
    VComponent(const VComponent& other);
    /// An assigned component keeps its own vehicle.
    VComponent& operator=(const VComponent& other);

    /// Wakes the vehicle when it sleeps: a change of a driver's input (throttle, clutch, gear,
    /// brake) must reach a parked car, whose drivetrain is not solved while it sleeps.
    void wakeVehicle() const;

    // The vehicle's calls, in the order of a step.
    virtual void beforeSolve(float dt);
    virtual void afterSolve(float dt);
    virtual void onSolve(float dt);
    virtual bool isSolved() const;
    /// Called when the component is inserted, after it knows its vehicle.
    virtual void onInsert();
    /// Called when the component is removed, while it still knows its vehicle.
    virtual void onRemove();
    /// Another component joined the vehicle.
    virtual void onComponentInserted(VComponent* component);
    /// Another component left the vehicle: a component that points to it forgets it here.
    virtual void onComponentRemoved(VComponent* component);

    /// Moves the remote-debugging object from the old vehicle's children to the new one's.
    void setVehicle(Vehicle* vehicle);
    /// Takes the component out of its vehicle, as `Vehicle::removeComponent` does. A component
    /// class whose `onRemove` does work calls it first in its destructor, while it is whole.
    void leaveVehicle();

    /// What a component's rows read from outside it (shaft speeds, the body's velocities), kept
    /// from its last visit when every row held. Such a visit changed nothing, so a later visit in
    /// the same step that finds the same values, bit for bit, would hold again with the same
    /// results, and may leave the rows as they are. `forget` when the step's rows are set up.
    template <unsigned int Count> class HeldInputs {
    public:
        void forget() { m_valid = false; }
        /// Whether a visit that held is on record, so that `holdsFor` may answer true.
        bool isKept() const { return m_valid; }
        bool holdsFor(const float (&inputs)[Count]) const
        {
            if (!m_valid)
                return false;
            // Compared bit for bit, as the visit's results follow the bits: 0 and -0 differ.
            std::uint32_t bits[Count];
            std::memcpy(bits, inputs, sizeof(bits));
            for (unsigned int i = 0; i < Count; ++i)
                if (bits[i] != m_bits[i])
                    return false;
            return true;
        }
        /// `held`: whether the visit that read `inputs` left every row as it was.
        void remember(const float (&inputs)[Count], bool held)
        {
            m_valid = held;
            if (held)
                std::memcpy(m_bits, inputs, sizeof(m_bits));
        }

    private:
        static_assert(sizeof(float) == sizeof(std::uint32_t), "inputs are kept as their bits");
        std::uint32_t m_bits[Count] = {};
        bool m_valid = false;
    };

private:
    friend class Vehicle;

    Vehicle* m_vehicle = nullptr;
};

} // namespace kvr

/// The identity of a component class, as one line at the top of the class:
/// `KVR_COMPONENT(VGearbox, VComponent)`. It gives the class its allocation operators (tagged
/// with the class name), the static `classId()` (from `ClassId::kVGearbox`), `getClassId` and
/// `hasCapability` for the chain up through `Base`.
#define KVR_COMPONENT(Class, Base)                                                                                     \
    KVR_ALLOCATION_OPERATORS(#Class)                                                                                   \
public:                                                                                                                \
    static constexpr unsigned int classId() { return ::kvr::ClassId::k##Class; }                                       \
    unsigned int getClassId() const override { return classId(); }                                                     \
    bool hasCapability(unsigned int id) const override { return id == classId() || Base::hasCapability(id); }          \
                                                                                                                       \
private:
