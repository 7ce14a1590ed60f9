#pragma once

// A world for wheel tests: an engine with proximity detection, the rigid-body module with no
// damping and no sleep, the vehicle module, gravity 10, steps of 0.01 s, grounds of every shape
// with friction 1, and a bare vehicle body of mass 1000 and inertia 1000 with four default
// wheels at (+-0.8, 0, +-1.25) (right front, left front, left rear, right rear).

#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_memorymanager.h"
#include "rigidbody/kvr_inertiatensor.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbheightfieldelement.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "vehicle/kvr_vehicle.h"
#include "vehicle/kvr_vehiclemodule.h"
#include "vehicle/kvr_vwheel.h"
#include "vehicle/kvr_vwheelmaterial.h"

#include <memory>
#include <vector>

namespace kvr::test {

constexpr float kWheelStep = 0.01f;
constexpr float kCarMass = 1000.0f;
constexpr float kGravity = 10.0f;
constexpr float kHalfTrack = 0.8f;
constexpr float kHalfWheelBase = 1.25f;
/// Height of the car's body (and of the top of its struts) where a default wheel just touches
/// the ground at y = 0: nominal spring length plus radius.
constexpr float kTouchHeight = 0.3f;

class WheelWorld {
public:
    WheelWorld()
        : engine(new DefaultProximityDetector)
        , rigidBodies(new RigidBodyModule(new KestrionSolver))
        , vehicles(new VehicleModule)
        , groundMaterial(1.0f, 1.0f, 0.0f)
    {
        engine.setGravity(0.0f, -kGravity, 0.0f);
        rigidBodies->setLinearDamping(0.0f);
        rigidBodies->setAngularDamping(0.0f);
        rigidBodies->setDeactivationThreshold(0.0f);
        engine.insert(rigidBodies);
        engine.insert(vehicles);
    }
    ~WheelWorld()
    {
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    WheelWorld(const WheelWorld&) = delete;
    WheelWorld& operator=(const WheelWorld&) = delete;

    void run(float seconds)
    {
        const int steps = int(seconds / kWheelStep + 0.5f);
        for (int i = 0; i < steps; ++i)
            engine.simulate(kWheelStep);
    }

    /// A body holding one element; static unless given a mass.
    RigidBody* body(RBElement* element, const Frame& frame = Frame(), float mass = 0.0f)
    {
        RigidBody* body = mass > 0.0f ? new RigidBody(frame, mass, InertiaTensor(mass)) : new RigidBody(frame);
        body->insertElement(element);
        engine.insert(body);
        return body;
    }
    /// A static box whose top is y = 0.
    RigidBody* boxGround(float half = 50.0f)
    {
        return body(boxElement(Vector(half, 1.0f, half)), Frame(Point(0, -1, 0)));
    }
    RBElement* boxElement(const Vector& half)
    {
        boxes.push_back(std::make_unique<RBBoxGeometry>(Point(half)));
        return new RBBoxElement(boxes.back().get(), &groundMaterial);
    }
    RBElement* sphereElement(float radius)
    {
        spheres.push_back(std::make_unique<RBSphereGeometry>(radius));
        return new RBSphereElement(spheres.back().get(), &groundMaterial);
    }
    RBElement* capsuleElement(const Vector& extent, float radius)
    {
        capsules.push_back(std::make_unique<RBCapsuleGeometry>(extent, radius));
        return new RBCapsuleElement(capsules.back().get(), &groundMaterial);
    }
    RBElement* cubeElement(float half)
    {
        Point corners[8];
        for (int i = 0; i < 8; ++i)
            corners[i] = Point(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half);
        // Corner i has x, y and z positive for its bits 0, 1 and 2; faces turn counter-clockwise
        // seen from outside.
        const int faces[]
            = {0, 4, 6, 2, -1, 1, 3, 7, 5, -1, 0, 1, 5, 4, -1, 2, 6, 7, 3, -1, 0, 2, 3, 1, -1, 4, 5, 7, 6, -1};
        polyhedra.push_back(std::make_unique<RBConvexPolyhedronGeometry>());
        polyhedra.back()->loadGeometry(corners, 8, faces, 30);
        return new RBConvexPolyhedronElement(polyhedra.back().get(), &groundMaterial);
    }
    /// Two triangles spanning y = 0 over |x|, |z| <= half, facing up.
    RigidBody* meshGround(float half = 50.0f)
    {
        const Point vertices[4]
            = {Point(-half, 0, -half), Point(half, 0, -half), Point(half, 0, half), Point(-half, 0, half)};
        const int indices[6] = {0, 2, 1, 0, 3, 2};
        meshes.push_back(std::make_unique<RBTriangleMeshGeometry>(vertices, 4, indices, 2));
        return body(new RBTriangleMeshElement(meshes.back().get(), &groundMaterial));
    }
    /// A flat field at y = 0 over a square of side 40 that covers the origin.
    RigidBody* heightFieldGround()
    {
        const float heights[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        fields.push_back(std::make_unique<RBHeightFieldGeometry>(heights, 3, 3, 40.0f, 40.0f));
        return body(new RBHeightFieldElement(fields.back().get(), &groundMaterial, Frame(Point(-10, 0, -10))));
    }

    /// A bare body with four default wheels, struts' tops at `height`.
    Vehicle* car(float height = kTouchHeight - 0.02f, VWheelMaterial* tyre = nullptr)
    {
        Matrix inertia(kCarMass, 0, 0, 0, kCarMass, 0, 0, 0, kCarMass);
        Vehicle* vehicle = new Vehicle(Frame(Point(0, height, 0)), kCarMass, inertia);
        const float x[4] = {kHalfTrack, -kHalfTrack, -kHalfTrack, kHalfTrack};
        const float z[4] = {kHalfWheelBase, kHalfWheelBase, -kHalfWheelBase, -kHalfWheelBase};
        for (int i = 0; i < 4; ++i) {
            VWheel* wheel = new VWheel(tyre, Frame(Point(x[i], 0, z[i])));
            vehicle->insertComponent(wheel);
            wheels.push_back(wheel);
        }
        engine.insert(vehicle);
        return vehicle;
    }

    Engine engine;
    RigidBodyModule* rigidBodies;
    VehicleModule* vehicles;
    RBMaterial groundMaterial;
    std::vector<VWheel*> wheels;
    std::vector<std::unique_ptr<RBBoxGeometry>> boxes;
    std::vector<std::unique_ptr<RBSphereGeometry>> spheres;
    std::vector<std::unique_ptr<RBCapsuleGeometry>> capsules;
    std::vector<std::unique_ptr<RBConvexPolyhedronGeometry>> polyhedra;
    std::vector<std::unique_ptr<RBTriangleMeshGeometry>> meshes;
    std::vector<std::unique_ptr<RBHeightFieldGeometry>> fields;
};

} // namespace kvr::test
