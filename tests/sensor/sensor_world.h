#pragma once

// A world for sensor tests: an engine with proximity detection, the rigid-body module with a
// solver, the sensor module and no gravity, with static or dynamic bodies of every sensed shape,
// and a handler that writes down the sensor events it receives with the step they came in.

#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_eventhandler.h"
#include "kvr_memorymanager.h"
#include "rigidbody/kvr_inertiatensor.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "sensor/kvr_sensor.h"
#include "sensor/kvr_sensorevents.h"
#include "sensor/kvr_sensormodule.h"

#include <memory>
#include <string>
#include <vector>

namespace kvr::test {

constexpr float kSensorStep = 1.0f / 60.0f;

/// Every sensor event as "enter" or "leave" with the step it arrived in (0 before the first).
class SensorEventLog : public EventHandler {
public:
    struct Entry {
        std::string kind;
        int step;
        Sensor* sensor;
        Element* element;
    };

    void handleEvent(Event* event) override
    {
        if (event->hasCapability(ClassId::kSensorEnterEvent)) {
            auto* enter = static_cast<SensorEnterEvent*>(event);
            entries.push_back({"enter", step, enter->getSensor(), enter->getElement()});
        } else if (event->hasCapability(ClassId::kSensorLeaveEvent)) {
            auto* leave = static_cast<SensorLeaveEvent*>(event);
            entries.push_back({"leave", step, leave->getSensor(), leave->getElement()});
        }
    }
    std::vector<std::string> kinds() const
    {
        std::vector<std::string> all;
        for (const Entry& entry : entries)
            all.push_back(entry.kind);
        return all;
    }

    std::vector<Entry> entries;
    int step = 0;
};

class SensorWorld {
public:
    SensorWorld()
        : engine(new DefaultProximityDetector)
        , rigidBodies(new RigidBodyModule(new KestrionSolver))
        , sensors(new SensorModule)
    {
        engine.setGravity(0.0f, 0.0f, 0.0f);
        engine.insert(rigidBodies);
        engine.insert(sensors);
    }
    ~SensorWorld()
    {
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    SensorWorld(const SensorWorld&) = delete;
    SensorWorld& operator=(const SensorWorld&) = delete;

    /// A static body, or a dynamic one of mass 1, with the element at its origin.
    RigidBody* body(const Frame& frame, RBElement* element, bool dynamic = false)
    {
        RigidBody* body = dynamic ? new RigidBody(frame, 1.0f, InertiaTensor(1.0f)) : new RigidBody(frame);
        body->insertElement(element);
        engine.insert(body);
        return body;
    }
    RigidBody* sphere(const Frame& frame, float radius, bool dynamic = false)
    {
        return body(frame, sphereElement(radius), dynamic);
    }
    RBElement* sphereElement(float radius, const Frame& local = Frame())
    {
        spheres.push_back(std::make_unique<RBSphereGeometry>(radius));
        return new RBSphereElement(spheres.back().get(), nullptr, local);
    }
    RBElement* boxElement(const Vector& half)
    {
        boxes.push_back(std::make_unique<RBBoxGeometry>(Point(half)));
        return new RBBoxElement(boxes.back().get(), nullptr);
    }
    RBElement* capsuleElement(const Vector& extent, float radius)
    {
        capsules.push_back(std::make_unique<RBCapsuleGeometry>(extent, radius));
        return new RBCapsuleElement(capsules.back().get(), nullptr);
    }
    /// A cube of half size `half` as a general convex polyhedron: the hull of its corners.
    RBElement* cubeElement(float half)
    {
        Point corners[8];
        for (int i = 0; i < 8; ++i)
            corners[i] = Point(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half);
        polyhedra.push_back(std::make_unique<RBConvexPolyhedronGeometry>());
        polyhedra.back()->loadGeometry(corners, 8, kHullTolerance);
        return new RBConvexPolyhedronElement(polyhedra.back().get(), nullptr);
    }

    template <class S> S* insert(S* sensor)
    {
        engine.insert(sensor);
        return sensor;
    }

    void step(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            ++log.step;
            engine.simulate(kSensorStep);
        }
    }

    Engine engine;
    RigidBodyModule* rigidBodies;
    SensorModule* sensors;
    SensorEventLog log;

private:
    static constexpr float kHullTolerance = 1e-4f;

    // Shared by the elements, which `destroyAll` deletes before these go.
    std::vector<std::unique_ptr<RBSphereGeometry>> spheres;
    std::vector<std::unique_ptr<RBBoxGeometry>> boxes;
    std::vector<std::unique_ptr<RBCapsuleGeometry>> capsules;
    std::vector<std::unique_ptr<RBConvexPolyhedronGeometry>> polyhedra;
};

} // namespace kvr::test
