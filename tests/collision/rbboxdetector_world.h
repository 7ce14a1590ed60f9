#pragma once

// A world of boxes, spheres and capsules with proximity detection and the library's pair
// detectors, stepped at 1/60 s under a gravity of 10 with the module's default settings. The
// solver is optional: without one the detectors make their rows and nothing moves.

#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_memorymanager.h"
#include "rigidbody/collision/kvr_rbdetectorregistry.h"
#include "rigidbody/kvr_inertiatensor.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <memory>
#include <vector>

namespace kvr::test {

constexpr float kBoxWorldStep = 1.0f / 60.0f;
constexpr float kBoxWorldGravity = 10.0f;

class BoxWorld {
public:
    explicit BoxWorld(bool solved)
        : engine(new DefaultProximityDetector)
        , module(new RigidBodyModule(solved ? new KestrionSolver : nullptr))
    {
        engine.setGravity(0.0f, -kBoxWorldGravity, 0.0f);
        engine.insert(module);
        registerCollisionDetectors(engine);
    }
    ~BoxWorld()
    {
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    BoxWorld(const BoxWorld&) = delete;
    BoxWorld& operator=(const BoxWorld&) = delete;

    /// A body of `mass` (or a static one) whose box of half sizes `half` lies at `frame`.
    RigidBody* box(
        const Frame& frame, const Vector& half, bool dynamic = true, RBMaterial* material = nullptr, float mass = 1.0f)
    {
        boxes.push_back(std::make_unique<RBBoxGeometry>(Point(half)));
        const Vector size = half * 2.0f;
        const float xx = size.getX() * size.getX(), yy = size.getY() * size.getY(), zz = size.getZ() * size.getZ();
        return body(frame, new RBBoxElement(boxes.back().get(), material), dynamic,
            InertiaTensor(mass * (yy + zz) / 12.0f, mass * (xx + zz) / 12.0f, mass * (xx + yy) / 12.0f), mass);
    }
    RigidBody* sphere(const Frame& frame, float radius, bool dynamic = true, RBMaterial* material = nullptr)
    {
        spheres.push_back(std::make_unique<RBSphereGeometry>(radius));
        return body(frame, new RBSphereElement(spheres.back().get(), material), dynamic,
            InertiaTensor(0.4f * radius * radius), 1.0f);
    }
    /// A capsule whose axis runs from -extent to +extent in the body's frame.
    RigidBody* capsule(
        const Frame& frame, const Vector& extent, float radius, bool dynamic = true, RBMaterial* material = nullptr)
    {
        capsules.push_back(std::make_unique<RBCapsuleGeometry>(extent, radius));
        const float length = 2.0f * extent.getLength();
        return body(frame, new RBCapsuleElement(capsules.back().get(), material), dynamic,
            InertiaTensor(length * length / 12.0f + radius * radius / 2.0f), 1.0f);
    }
    /// The static ground: half sizes (half, 1, half), its top at y = 0.
    RigidBody* ground(float half = 5.0f, RBMaterial* material = nullptr)
    {
        return box(Frame(Point(0.0f, -1.0f, 0.0f)), Vector(half, 1.0f, half), false, material);
    }

    void step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            engine.simulate(kBoxWorldStep);
    }

    /// The contact rows the last step handed on.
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

private:
    RigidBody* body(const Frame& frame, RBElement* element, bool dynamic, const InertiaTensor& inertia, float mass)
    {
        RigidBody* body = dynamic ? new RigidBody(frame, mass, inertia) : new RigidBody(frame);
        body->insertElement(element);
        engine.insert(body);
        return body;
    }

    // Shared by the elements, which `destroyAll` deletes before these go.
    std::vector<std::unique_ptr<RBBoxGeometry>> boxes;
    std::vector<std::unique_ptr<RBSphereGeometry>> spheres;
    std::vector<std::unique_ptr<RBCapsuleGeometry>> capsules;
};

} // namespace kvr::test
