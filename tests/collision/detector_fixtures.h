#pragma once

// A world of spheres and capsules with proximity detection and the library's pair detectors,
// stepped at 1/60 s with the module's default settings.

#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_memorymanager.h"
#include "rigidbody/kvr_inertiatensor.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <memory>
#include <vector>

namespace kvr::test {

constexpr float kStep = 1.0f / 60.0f;

class DetectorWorld {
public:
    /// `module` takes the solver, which may be null: then rows are made but nothing moves.
    explicit DetectorWorld(RBSolver* solver = nullptr)
        : engine(new DefaultProximityDetector)
        , module(new RigidBodyModule(solver))
    {
        engine.insert(module);
    }
    ~DetectorWorld()
    {
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    DetectorWorld(const DetectorWorld&) = delete;
    DetectorWorld& operator=(const DetectorWorld&) = delete;

    /// A dynamic body of mass 1 (or a static one) with a sphere of `radius` at its origin.
    /// The material, if any, is not owned.
    RigidBody* sphere(const Point& at, float radius, bool dynamic = true, RBMaterial* material = nullptr)
    {
        spheres.push_back(std::make_unique<RBSphereGeometry>(radius));
        return body(at, new RBSphereElement(spheres.back().get(), material), dynamic, 0.4f * radius * radius);
    }
    /// The same with a capsule whose axis runs from -extent to +extent.
    RigidBody* capsule(const Point& at, const Vector& extent, float radius, bool dynamic = true)
    {
        capsules.push_back(std::make_unique<RBCapsuleGeometry>(extent, radius));
        const float length = 2.0f * extent.getLength();
        return body(at, new RBCapsuleElement(capsules.back().get(), nullptr), dynamic,
            (length * length / 12.0f + radius * radius / 2.0f));
    }

    void step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            engine.simulate(kStep);
    }

    /// The contact rows the last step solved.
    std::vector<RBContactConstraint*> rows() const
    {
        std::vector<RBContactConstraint*> contacts;
        for (RBConstraint* row : module->getSolvedConstraints())
            if (row->hasCapability(ClassId::kRBContactConstraint))
                contacts.push_back(static_cast<RBContactConstraint*>(row));
        return contacts;
    }

    Engine engine;
    RigidBodyModule* module;
    /// Every element made, in order.
    std::vector<RBElement*> elements;

private:
    RigidBody* body(const Point& at, RBElement* element, bool dynamic, float inertia)
    {
        RigidBody* body = dynamic ? new RigidBody(Frame(at), 1.0f, InertiaTensor(inertia)) : new RigidBody(Frame(at));
        body->insertElement(element);
        elements.push_back(element);
        engine.insert(body);
        return body;
    }

    // Shared by the elements, which `destroyAll` deletes before these go.
    std::vector<std::unique_ptr<RBSphereGeometry>> spheres;
    std::vector<std::unique_ptr<RBCapsuleGeometry>> capsules;
};

} // namespace kvr::test
