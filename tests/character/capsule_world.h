#pragma once

// A world for the tests of characters against rigid bodies: the rigid-body module with a solver,
// the character module, gravity 10, steps of 1/60 s; static grounds of every shape whose top is
// y = 0, and characters made of one lying capsule.

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterelement.h"
#include "character/kvr_charactermodule.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_memorymanager.h"
#include "rigidbody/kvr_inertiatensor.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbheightfieldelement.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <memory>
#include <vector>

namespace kvr::test {

constexpr float kCapsuleStep = 1.0f / 60.0f;

enum class Ground { Box, Polyhedron, Mesh, HeightField };

inline const char* nameOf(Ground ground)
{
    switch (ground) {
    case Ground::Box:
        return "box";
    case Ground::Polyhedron:
        return "polyhedron";
    case Ground::Mesh:
        return "mesh";
    case Ground::HeightField:
        return "height field";
    }
    return "?";
}

class CapsuleWorld {
public:
    CapsuleWorld()
        : engine(new DefaultProximityDetector)
        , module(new RigidBodyModule(new KestrionSolver))
    {
        engine.insert(module);
        engine.insert(new CharacterModule);
    }
    ~CapsuleWorld()
    {
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    CapsuleWorld(const CapsuleWorld&) = delete;
    CapsuleWorld& operator=(const CapsuleWorld&) = delete;

    /// A static ground of 8 by 8 whose top is y = 0: a box 2 thick, a block-shaped polyhedron as
    /// thick, a flat mesh of 8 by 8 cells, or a flat height field of as many. `material` is not
    /// owned and may be null.
    RigidBody* ground(Ground kind, RBMaterial* material = nullptr)
    {
        RigidBody* body = nullptr;
        switch (kind) {
        case Ground::Box:
            m_boxes.push_back(std::make_unique<RBBoxGeometry>(Point(4.0f, 1.0f, 4.0f)));
            body = new RigidBody(Frame(Point(0.0f, -1.0f, 0.0f)));
            body->insertElement(new RBBoxElement(m_boxes.back().get(), material));
            break;
        case Ground::Polyhedron:
            m_polyhedra.push_back(block(Vector(4.0f, 1.0f, 4.0f)));
            body = new RigidBody(Frame(Point(0.0f, -1.0f, 0.0f)));
            body->insertElement(new RBConvexPolyhedronElement(m_polyhedra.back().get(), material));
            break;
        case Ground::Mesh: {
            const int cells = 8;
            std::vector<Point> vertices;
            std::vector<int> indices;
            for (int j = 0; j <= cells; ++j)
                for (int i = 0; i <= cells; ++i)
                    vertices.emplace_back(float(i) - 4.0f, 0.0f, float(j) - 4.0f);
            for (int j = 0; j < cells; ++j)
                for (int i = 0; i < cells; ++i) {
                    const int v = j * (cells + 1) + i;
                    // Counter-clockwise seen from above.
                    indices.insert(indices.end(), {v, v + cells + 1, v + 1, v + 1, v + cells + 1, v + cells + 2});
                }
            m_meshes.push_back(std::make_unique<RBTriangleMeshGeometry>(
                vertices.data(), unsigned(vertices.size()), indices.data(), unsigned(indices.size() / 3)));
            body = new RigidBody(Frame());
            body->insertElement(new RBTriangleMeshElement(m_meshes.back().get(), material));
            break;
        }
        case Ground::HeightField: {
            const std::vector<float> heights(9 * 9, 0.0f);
            m_fields.push_back(std::make_unique<RBHeightFieldGeometry>(heights.data(), 9, 9, 8.0f, 8.0f));
            body = new RigidBody(Frame());
            body->insertElement(new RBHeightFieldElement(m_fields.back().get(), material));
            break;
        }
        }
        engine.insert(body);
        return body;
    }

    /// A static box-shaped polyhedron of half sizes `half` at `centre`.
    RigidBody* staticBlock(const Point& centre, const Vector& half)
    {
        m_polyhedra.push_back(block(half));
        RigidBody* body = new RigidBody(Frame(centre));
        body->insertElement(new RBConvexPolyhedronElement(m_polyhedra.back().get(), nullptr));
        engine.insert(body);
        return body;
    }
    /// A sphere of mass 1 (or static, with mass 0) at `centre`.
    RigidBody* sphere(const Point& centre, float radius, float mass = 1.0f)
    {
        m_spheres.push_back(std::make_unique<RBSphereGeometry>(radius));
        RigidBody* body = mass > 0.0f ? new RigidBody(Frame(centre), mass, InertiaTensor(0.4f * mass * radius * radius))
                                      : new RigidBody(Frame(centre));
        body->insertElement(new RBSphereElement(m_spheres.back().get(), nullptr));
        engine.insert(body);
        return body;
    }
    /// A static capsule at `frame` with its axis from -extent to +extent.
    RigidBody* staticCapsule(const Frame& frame, const Vector& extent, float radius)
    {
        m_capsules.push_back(std::make_unique<RBCapsuleGeometry>(extent, radius));
        RigidBody* body = new RigidBody(frame);
        body->insertElement(new RBCapsuleElement(m_capsules.back().get(), nullptr));
        engine.insert(body);
        return body;
    }

    /// A character lying along x at height `y`: a simulated middle bone of mass 1 with a virtual
    /// bone 0.5 to each side, and one capsule of `radius` from end to end.
    Character* lyingCapsule(float y, float radius = 0.1f, const Point& middle = Point())
    {
        Bone* centre = new Bone("centre", Frame(Point(middle.getX(), y, middle.getZ())), 1.0f, nullptr);
        Bone* left = new Bone("left", Frame(Point(-0.5f, 0.0f, 0.0f)), centre);
        Bone* right = new Bone("right", Frame(Point(0.5f, 0.0f, 0.0f)), centre);
        Character* character = new Character(centre);
        character->getCharacterElement()->insertGeometry(left, right, radius, 1);
        engine.insert(character);
        return character;
    }

    /// The height of a character's first capsule's axis, from its bones.
    static float axisHeight(const Character* character)
    {
        const CharacterGeometry* capsule = character->getCharacterElement()->getGeometries()[0];
        return 0.5f * (capsule->getPoint1().getY() + capsule->getPoint2().getY());
    }

    void step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            engine.simulate(kCapsuleStep);
    }

    /// The contact rows that the last step solved whose body 2 is a character's.
    std::vector<RBContactConstraint*> characterRows() const
    {
        std::vector<RBContactConstraint*> rows;
        for (RBConstraint* row : module->getSolvedConstraints())
            if (row->hasCapability(ClassId::kRBContactConstraint) && row->getBody2()
                && row->getBody2()->hasCapability(ClassId::kCharacterRigidBody))
                rows.push_back(static_cast<RBContactConstraint*>(row));
        return rows;
    }

    /// A box-shaped polyhedron of half sizes `half`, built from its faces.
    static std::unique_ptr<RBConvexPolyhedronGeometry> block(const Vector& half)
    {
        // Vertex k has + on x for bit 2, on y for bit 1, on z for bit 0; faces wind
        // counter-clockwise seen from outside.
        Point points[8];
        for (int k = 0; k < 8; ++k)
            points[k] = Point(k & 4 ? half.getX() : -half.getX(), k & 2 ? half.getY() : -half.getY(),
                k & 1 ? half.getZ() : -half.getZ());
        const int faces[]
            = {0, 1, 3, 2, -1, 4, 6, 7, 5, -1, 0, 4, 5, 1, -1, 2, 3, 7, 6, -1, 0, 2, 6, 4, -1, 1, 5, 7, 3, -1};
        return std::make_unique<RBConvexPolyhedronGeometry>(points, 8, faces, sizeof(faces) / sizeof(faces[0]));
    }

    Engine engine;
    RigidBodyModule* module;

private:
    // Shared by the elements, which `destroyAll` deletes before these go.
    std::vector<std::unique_ptr<RBBoxGeometry>> m_boxes;
    std::vector<std::unique_ptr<RBSphereGeometry>> m_spheres;
    std::vector<std::unique_ptr<RBCapsuleGeometry>> m_capsules;
    std::vector<std::unique_ptr<RBConvexPolyhedronGeometry>> m_polyhedra;
    std::vector<std::unique_ptr<RBTriangleMeshGeometry>> m_meshes;
    std::vector<std::unique_ptr<RBHeightFieldGeometry>> m_fields;
};

} // namespace kvr::test
