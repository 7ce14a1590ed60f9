#pragma once

// A world for judging motion against mechanics: bodies of true mass and inertia (a solid
// sphere, capsule, cylinder hull or box of uniform density), grounds of a box, a triangle mesh
// or a height field, one material whose friction and restitution the test chooses, no damping
// and no sleep, stepped at 1/60 s under a gravity of 10.

#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_memorymanager.h"
#include "rbconvexpolyhedrondetector_world.h"
#include "rbtrianglemesh_world.h"
#include "rigidbody/kvr_inertiatensor.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbheightfieldelement.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <cmath>
#include <memory>
#include <vector>

namespace kvr::test {

constexpr float kMotionStep = 1.0f / 60.0f;
constexpr float kMotionGravity = 10.0f;

/// What the ground is made of: its top is the plane y = 0 of its frame.
enum class Ground { Box, Mesh, Field };

inline const char* nameOf(Ground ground)
{
    switch (ground) {
    case Ground::Box:
        return "box";
    case Ground::Mesh:
        return "mesh";
    case Ground::Field:
        return "height field";
    }
    return "?";
}

class MotionWorld {
public:
    /// Every contact gets static friction `staticFriction`, dynamic friction `dynamicFriction`
    /// and restitution `restitution`.
    MotionWorld(float staticFriction, float dynamicFriction, float restitution = 0.0f)
        : engine(new DefaultProximityDetector)
        , module(new RigidBodyModule(new KestrionSolver))
    {
        engine.setGravity(0.0f, -kMotionGravity, 0.0f);
        engine.insert(module);
        module->setMaterialProperties(&material, &material, dynamicFriction, staticFriction, restitution);
        module->setLinearDamping(0.0f);
        module->setAngularDamping(0.0f);
        module->setDeactivationThreshold(-1.0f);
    }
    ~MotionWorld()
    {
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    MotionWorld(const MotionWorld&) = delete;
    MotionWorld& operator=(const MotionWorld&) = delete;

    /// A static ground of `kind` whose top is the plane y = 0 of `frame`, 40 m across, in cells
    /// of 1 m for a mesh or a field.
    RigidBody* ground(Ground kind, const Frame& frame = Frame())
    {
        constexpr int kCells = 40;
        constexpr float kHalf = 0.5f * kCells;
        switch (kind) {
        case Ground::Box:
            m_boxes.push_back(std::make_unique<RBBoxGeometry>(Point(kHalf, 1.0f, kHalf)));
            return add(frame.transformToParent(Frame(Point(0.0f, -1.0f, 0.0f))),
                new RBBoxElement(m_boxes.back().get(), &material));
        case Ground::Mesh:
            m_meshes.push_back(gridMesh(kCells, 1.0f));
            return add(frame, new RBTriangleMeshElement(m_meshes.back().get(), &material));
        case Ground::Field:
            m_fields.push_back(gridField(kCells, 1.0f));
            return add(frame, new RBHeightFieldElement(m_fields.back().get(), &material));
        }
        return nullptr;
    }
    /// A static box of half sizes `half` (a floor, a wall, a support).
    RigidBody* staticBox(const Frame& frame, const Vector& half)
    {
        m_boxes.push_back(std::make_unique<RBBoxGeometry>(Point(half)));
        return add(frame, new RBBoxElement(m_boxes.back().get(), &material));
    }

    /// A solid sphere: I = 2/5 m r^2.
    RigidBody* sphere(const Frame& frame, float radius, float mass = 1.0f)
    {
        m_spheres.push_back(std::make_unique<RBSphereGeometry>(radius));
        return add(frame, new RBSphereElement(m_spheres.back().get(), &material), mass,
            InertiaTensor(0.4f * mass * radius * radius));
    }
    /// A solid capsule whose axis runs along x from -halfLength to +halfLength of its frame.
    RigidBody* capsule(const Frame& frame, float halfLength, float radius, float mass = 1.0f)
    {
        m_capsules.push_back(std::make_unique<RBCapsuleGeometry>(Vector(halfLength, 0.0f, 0.0f), radius));
        return add(frame, new RBCapsuleElement(m_capsules.back().get(), &material), mass,
            capsuleInertia(halfLength, radius, mass));
    }
    /// A solid box of half sizes `half`.
    RigidBody* box(const Frame& frame, const Vector& half, float mass = 1.0f)
    {
        m_boxes.push_back(std::make_unique<RBBoxGeometry>(Point(half)));
        const Vector size = half * 2.0f;
        const float xx = size.getX() * size.getX(), yy = size.getY() * size.getY(), zz = size.getZ() * size.getZ();
        return add(frame, new RBBoxElement(m_boxes.back().get(), &material), mass,
            InertiaTensor(mass * (yy + zz) / 12.0f, mass * (xx + zz) / 12.0f, mass * (xx + yy) / 12.0f));
    }
    /// A solid prism over a regular polygon of `sides` corners at `radius` from its axis, which
    /// runs along y from -halfHeight to +halfHeight of its frame: a hull that stands for a
    /// cylinder, with its own inertia.
    RigidBody* prism(const Frame& frame, int sides, float radius, float halfHeight, float mass = 1.0f)
    {
        m_hulls.push_back(makePrism(sides, radius, halfHeight));
        const float polar = prismPolarInertia(sides, radius, mass);
        const float across = 0.5f * polar + mass * halfHeight * halfHeight / 3.0f;
        return add(frame, new RBConvexPolyhedronElement(m_hulls.back().get(), &material), mass,
            InertiaTensor(across, polar, across));
    }
    /// The inertia of a solid regular polygon of `sides` corners at `radius` about its axis.
    static float prismPolarInertia(int sides, float radius, float mass)
    {
        return mass * radius * radius * (2.0f + std::cos(2.0f * kPi / static_cast<float>(sides))) / 6.0f;
    }

    /// The inertia of a solid capsule of uniform density about its centre: a cylinder of length
    /// 2 halfLength and two hemispheres.
    static InertiaTensor capsuleInertia(float halfLength, float radius, float mass)
    {
        const float length = 2.0f * halfLength;
        const float cylinderVolume = kPi * radius * radius * length;
        const float ballVolume = 4.0f / 3.0f * kPi * radius * radius * radius;
        const float cylinderMass = mass * cylinderVolume / (cylinderVolume + ballVolume);
        const float ballMass = mass - cylinderMass;
        const float alongAxis = cylinderMass * radius * radius / 2.0f + ballMass * 0.4f * radius * radius;
        // Each hemisphere's centre of mass lies 3/8 r beyond the cylinder's end.
        const float across = cylinderMass * (radius * radius / 4.0f + length * length / 12.0f)
            + ballMass * (0.4f * radius * radius + halfLength * halfLength + 0.75f * halfLength * radius);
        return InertiaTensor(alongAxis, across, across);
    }

    void step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            engine.simulate(kMotionStep);
    }

    /// The gap at which resting contacts settle: half the collision epsilon.
    float restingGap() const { return 0.5f * module->getCollisionEpsilon(); }

    RBMaterial material;
    Engine engine;
    RigidBodyModule* module;

private:
    RigidBody* add(const Frame& frame, RBElement* element, float mass = 0.0f, const InertiaTensor& inertia = {})
    {
        RigidBody* body = mass > 0.0f ? new RigidBody(frame, mass, inertia) : new RigidBody(frame);
        body->insertElement(element);
        engine.insert(body);
        return body;
    }

    // Shared by the elements, which `destroyAll` deletes before these go.
    std::vector<std::unique_ptr<RBBoxGeometry>> m_boxes;
    std::vector<std::unique_ptr<RBSphereGeometry>> m_spheres;
    std::vector<std::unique_ptr<RBCapsuleGeometry>> m_capsules;
    std::vector<std::unique_ptr<RBConvexPolyhedronGeometry>> m_hulls;
    std::vector<std::unique_ptr<RBTriangleMeshGeometry>> m_meshes;
    std::vector<std::unique_ptr<RBHeightFieldGeometry>> m_fields;
};

} // namespace kvr::test
