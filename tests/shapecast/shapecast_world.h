#pragma once

// A world for shape-cast tests: an engine with proximity detection, the rigid-body, character and
// shape-cast modules and no gravity, with static or moving bodies of every shape a cast can meet,
// and a handler that counts the shape-cast events of each step.

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_charactermodule.h"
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
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "shapecast/kvr_shapecast.h"
#include "shapecast/kvr_shapecastelement.h"
#include "shapecast/kvr_shapecastevent.h"
#include "shapecast/kvr_shapecastmodule.h"

#include <memory>
#include <vector>

namespace kvr::test {

constexpr float kCastStep = 1.0f / 60.0f;

/// The step of every shape-cast event and the cast it came from.
class CastEventLog : public EventHandler {
public:
    void handleEvent(Event* event) override
    {
        if (event->hasCapability(ClassId::kShapeCastEvent))
            entries.push_back({step, static_cast<ShapeCastEvent*>(event)->getSource()});
    }
    struct Entry {
        int step;
        ShapeCast* source;
    };
    std::vector<Entry> entries;
    int step = 0;
};

class ShapeCastWorld {
public:
    ShapeCastWorld()
        : engine(new DefaultProximityDetector)
        , rigidBodies(new RigidBodyModule(new KestrionSolver))
        , casts(new ShapeCastModule)
    {
        engine.setGravity(0.0f, 0.0f, 0.0f);
        engine.insert(rigidBodies);
        engine.insert(new CharacterModule);
        engine.insert(casts);
    }
    ~ShapeCastWorld()
    {
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    ShapeCastWorld(const ShapeCastWorld&) = delete;
    ShapeCastWorld& operator=(const ShapeCastWorld&) = delete;

    /// A static body, or a dynamic one of mass 1, holding the element.
    RigidBody* body(const Frame& frame, RBElement* element, bool dynamic = false)
    {
        RigidBody* body = dynamic ? new RigidBody(frame, 1.0f, InertiaTensor(1.0f)) : new RigidBody(frame);
        body->insertElement(element);
        engine.insert(body);
        return body;
    }
    RBElement* sphere(float radius)
    {
        spheres.push_back(std::make_unique<RBSphereGeometry>(radius));
        return new RBSphereElement(spheres.back().get(), nullptr);
    }
    RBElement* box(const Vector& half)
    {
        boxes.push_back(std::make_unique<RBBoxGeometry>(Point(half)));
        return new RBBoxElement(boxes.back().get(), nullptr);
    }
    RBElement* capsule(const Vector& extent, float radius)
    {
        capsules.push_back(std::make_unique<RBCapsuleGeometry>(extent, radius));
        return new RBCapsuleElement(capsules.back().get(), nullptr);
    }
    /// A cube of half size `half` as a general convex polyhedron, face by face.
    RBElement* cube(float half)
    {
        Point corners[8];
        for (int i = 0; i < 8; ++i)
            corners[i] = Point(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half);
        const int faces[]
            = {0, 4, 6, 2, -1, 1, 3, 7, 5, -1, 0, 1, 5, 4, -1, 2, 6, 7, 3, -1, 0, 2, 3, 1, -1, 4, 5, 7, 6, -1};
        polyhedra.push_back(std::make_unique<RBConvexPolyhedronGeometry>(corners, 8, faces, 30));
        return new RBConvexPolyhedronElement(polyhedra.back().get(), nullptr);
    }
    /// A square wall in the plane x = 0 of its frame, 2 `half` wide along y and z, of two
    /// triangles (indices 0 and 1) facing -x.
    RBElement* wall(float half)
    {
        const Point corners[4]
            = {Point(0, -half, -half), Point(0, half, -half), Point(0, half, half), Point(0, -half, half)};
        const int triangles[6] = {0, 2, 1, 0, 3, 2};
        meshes.push_back(std::make_unique<RBTriangleMeshGeometry>(corners, 4, triangles, 2));
        return new RBTriangleMeshElement(meshes.back().get(), nullptr);
    }

    /// A character whose one capsule of `radius` runs from `from` to `to`, on two virtual bones.
    Character* character(const Point& from, const Point& to, float radius)
    {
        auto* root = new Bone("root", Frame(from), nullptr);
        auto* end = new Bone("end", Frame(Point(to - from)), root);
        auto* figure = new Character(root);
        figure->insertGeometry(root, end, radius, 1);
        engine.insert(figure);
        return figure;
    }

    /// A cast from `origin` along `direction` holding `element`, in the engine.
    ShapeCast* cast(ShapeCastElement* element, const Point& origin, const Vector& direction = Vector(1, 0, 0),
        float length = kFloatMax, ShapeCast::ShapeCastMode mode = ShapeCast::kClosestHit)
    {
        auto* cast = new ShapeCast(Frame(origin), Direction(direction, false), length, mode);
        cast->insertElement(element);
        engine.insert(cast);
        return cast;
    }

    void step(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            ++log.step;
            engine.simulate(kCastStep);
        }
    }

    Engine engine;
    RigidBodyModule* rigidBodies;
    ShapeCastModule* casts;
    CastEventLog log;

private:
    // Shared by the elements, which `destroyAll` deletes before these go.
    std::vector<std::unique_ptr<RBSphereGeometry>> spheres;
    std::vector<std::unique_ptr<RBBoxGeometry>> boxes;
    std::vector<std::unique_ptr<RBCapsuleGeometry>> capsules;
    std::vector<std::unique_ptr<RBConvexPolyhedronGeometry>> polyhedra;
    std::vector<std::unique_ptr<RBTriangleMeshGeometry>> meshes;
};

} // namespace kvr::test
