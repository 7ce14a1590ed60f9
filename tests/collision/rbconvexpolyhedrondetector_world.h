#pragma once

// A world of convex polyhedra, boxes, spheres and capsules with proximity detection and the
// library's pair detectors, stepped at 1/60 s under a gravity of 10 with the module's default
// settings. Without a solver the detectors make their rows and nothing moves.

#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_mathutil.h"
#include "kvr_memorymanager.h"
#include "rigidbody/kvr_inertiatensor.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <cmath>
#include <memory>
#include <vector>

namespace kvr::test {

constexpr float kPolyhedronWorldStep = 1.0f / 60.0f;
constexpr float kPolyhedronWorldGravity = 10.0f;

/// An upright prism over a regular polygon of `sides` corners at `radius` from its axis, from
/// y = -halfHeight to +halfHeight, every vertex moved by `offset` from the frame's origin.
/// Corner 0 lies on +x.
inline std::unique_ptr<RBConvexPolyhedronGeometry> makePrism(
    int sides, float radius, float halfHeight, const Vector& offset = Vector())
{
    std::vector<Point> points;
    for (int ring = 0; ring < 2; ++ring)
        for (int i = 0; i < sides; ++i) {
            const float angle = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(sides);
            points.push_back(
                Point(radius * std::cos(angle), ring == 0 ? -halfHeight : halfHeight, radius * std::sin(angle))
                + offset);
        }
    // Counter-clockwise seen from outside: the bottom ring by rising angle, the top against it.
    std::vector<int> polygons;
    for (int i = 0; i < sides; ++i)
        polygons.push_back(i);
    polygons.push_back(-1);
    for (int i = sides - 1; i >= 0; --i)
        polygons.push_back(sides + i);
    polygons.push_back(-1);
    for (int i = 0; i < sides; ++i) {
        const int next = (i + 1) % sides;
        for (int index : {i, sides + i, sides + next, next})
            polygons.push_back(index);
        polygons.push_back(-1);
    }
    return std::make_unique<RBConvexPolyhedronGeometry>(points.data(), static_cast<unsigned int>(points.size()),
        polygons.data(), static_cast<unsigned int>(polygons.size()));
}

class PolyhedronWorld {
public:
    explicit PolyhedronWorld(bool solved)
        : engine(new DefaultProximityDetector)
        , module(new RigidBodyModule(solved ? new KestrionSolver : nullptr))
    {
        engine.setGravity(0.0f, -kPolyhedronWorldGravity, 0.0f);
        engine.insert(module);
    }
    ~PolyhedronWorld()
    {
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    PolyhedronWorld(const PolyhedronWorld&) = delete;
    PolyhedronWorld& operator=(const PolyhedronWorld&) = delete;

    /// A body of mass 1 (or a static one) carrying `geometry`, which the world keeps.
    RigidBody* polyhedron(const Frame& frame, std::unique_ptr<RBConvexPolyhedronGeometry> geometry, bool dynamic = true)
    {
        polyhedra.push_back(std::move(geometry));
        return body(frame, new RBConvexPolyhedronElement(polyhedra.back().get(), nullptr), dynamic,
            InertiaTensor(kHullInertia));
    }
    /// A hexagonal prism of radius 0.5 and half height 0.4: a hull of mass 1.
    RigidBody* hull(const Frame& frame, bool dynamic = true)
    {
        return polyhedron(frame, makePrism(6, kHullRadius, kHullHalfHeight), dynamic);
    }
    RigidBody* box(const Frame& frame, const Vector& half, bool dynamic = true)
    {
        boxes.push_back(std::make_unique<RBBoxGeometry>(Point(half)));
        const Vector size = half * 2.0f;
        const float xx = size.getX() * size.getX(), yy = size.getY() * size.getY(), zz = size.getZ() * size.getZ();
        return body(frame, new RBBoxElement(boxes.back().get(), nullptr), dynamic,
            InertiaTensor((yy + zz) / 12.0f, (xx + zz) / 12.0f, (xx + yy) / 12.0f));
    }
    RigidBody* sphere(const Frame& frame, float radius, bool dynamic = true)
    {
        spheres.push_back(std::make_unique<RBSphereGeometry>(radius));
        return body(
            frame, new RBSphereElement(spheres.back().get(), nullptr), dynamic, InertiaTensor(0.4f * radius * radius));
    }
    /// A capsule whose axis runs from -extent to +extent in the body's frame.
    RigidBody* capsule(const Frame& frame, const Vector& extent, float radius, bool dynamic = true)
    {
        capsules.push_back(std::make_unique<RBCapsuleGeometry>(extent, radius));
        const float length = 2.0f * extent.getLength();
        return body(frame, new RBCapsuleElement(capsules.back().get(), nullptr), dynamic,
            InertiaTensor(length * length / 12.0f + radius * radius / 2.0f));
    }
    /// A static octagonal slab of radius 6 and thickness 2, its top at y = 0.
    RigidBody* hullGround() { return polyhedron(Frame(Point(0, -1, 0)), makePrism(8, 6.0f, 1.0f), false); }
    /// A static box of half sizes (5, 1, 5), its top at y = 0.
    RigidBody* boxGround() { return box(Frame(Point(0, -1, 0)), Vector(5, 1, 5), false); }

    void step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            engine.simulate(kPolyhedronWorldStep);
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

    static constexpr float kHullRadius = 0.5f;
    static constexpr float kHullHalfHeight = 0.4f;
    static constexpr float kHullInertia = 0.1f;

    Engine engine;
    RigidBodyModule* module;
    // Shared by the elements, which `destroyAll` deletes before these go.
    std::vector<std::unique_ptr<RBConvexPolyhedronGeometry>> polyhedra;
    std::vector<std::unique_ptr<RBBoxGeometry>> boxes;
    std::vector<std::unique_ptr<RBSphereGeometry>> spheres;
    std::vector<std::unique_ptr<RBCapsuleGeometry>> capsules;

private:
    RigidBody* body(const Frame& frame, RBElement* element, bool dynamic, const InertiaTensor& inertia)
    {
        RigidBody* body = dynamic ? new RigidBody(frame, 1.0f, inertia) : new RigidBody(frame);
        body->insertElement(element);
        engine.insert(body);
        return body;
    }
};

} // namespace kvr::test
