#pragma once

// Triangle sources for the mesh detector tests, and a world with a solver, gravity 10 and the
// module's default settings, stepped at 1/60 s.

#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_memorymanager.h"
#include "rigidbody/kvr_inertiatensor.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbcustomtrianglemeshgeometry.h"
#include "rigidbody/kvr_rbheightfieldelement.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <cmath>
#include <memory>
#include <vector>

namespace kvr::test {

constexpr float kMeshStep = 1.0f / 60.0f;
constexpr float kMeshGravity = 10.0f;

/// An application's source: a flat square grid at height 0 of `cells` by `cells` cells of
/// `size`, centred on the origin, two triangles a cell (indices 2 k and 2 k + 1 for cell k),
/// the diagonal from (x0, z1) to (x1, z0). Hands out the triangles of the cells that the box
/// overlaps; can hand each out twice; counts its queries.
class GridSource : public RBCustomTriangleMeshGeometry {
public:
    GridSource(int cells, float size)
        : m_cells(cells)
        , m_size(size)
    {
        const float half = 0.5f * float(cells) * size;
        setExtent(-half, half, -0.0f, 0.0f, -half, half);
    }

    void collectTriangles(const AABB& box, Array<RBTriangle>* triangles, int*, ElementInteraction*) const override
    {
        ++queries;
        const float half = 0.5f * float(m_cells) * m_size;
        const Point low = box.getOrigin() - box.getExtent();
        const Point high = box.getOrigin() + box.getExtent();
        if (low.getY() > 0.0f || high.getY() < 0.0f)
            return;
        for (int j = 0; j < m_cells; ++j)
            for (int i = 0; i < m_cells; ++i) {
                const float x0 = -half + float(i) * m_size, z0 = -half + float(j) * m_size;
                const float x1 = x0 + m_size, z1 = z0 + m_size;
                if (high.getX() < x0 || low.getX() > x1 || high.getZ() < z0 || low.getZ() > z1)
                    continue;
                for (int copy = 0; copy < (twice ? 2 : 1); ++copy) {
                    const int k = j * m_cells + i;
                    // Counter-clockwise seen from above, so the normals point up.
                    triangles->add(
                        RBTriangle(Point(x0, 0, z0), Point(x0, 0, z1), Point(x1, 0, z0), 2 * k, 100 + 2 * k, nullptr));
                    triangles->add(RBTriangle(
                        Point(x1, 0, z1), Point(x1, 0, z0), Point(x0, 0, z1), 2 * k + 1, 101 + 2 * k, nullptr));
                }
            }
    }
    /// Changes the version, as a source whose triangles changed does.
    void reload() { setExtent(getAABB()); }

    mutable int queries = 0;
    bool twice = false;

private:
    int m_cells;
    float m_size;
};

/// The same grid as a flat height field.
inline std::unique_ptr<RBHeightFieldGeometry> gridField(int cells, float size)
{
    const std::vector<float> heights(std::size_t(cells + 1) * std::size_t(cells + 1), 0.0f);
    return std::make_unique<RBHeightFieldGeometry>(
        heights.data(), cells + 1, cells + 1, float(cells) * size, float(cells) * size);
}

/// The same grid as a triangle mesh.
inline std::unique_ptr<RBTriangleMeshGeometry> gridMesh(int cells, float size)
{
    std::vector<Point> vertices;
    std::vector<int> indices;
    const float half = 0.5f * float(cells) * size;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i)
            vertices.emplace_back(-half + float(i) * size, 0.0f, -half + float(j) * size);
    const int row = cells + 1;
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            const int a = j * row + i, b = a + 1, c = a + row, d = c + 1;
            indices.insert(indices.end(), {a, c, b, d, b, c});
        }
    return std::make_unique<RBTriangleMeshGeometry>(
        vertices.data(), unsigned(vertices.size()), indices.data(), unsigned(indices.size() / 3));
}

class MeshWorld {
public:
    explicit MeshWorld(bool solved = true)
        : engine(new DefaultProximityDetector)
        , module(new RigidBodyModule(solved ? new KestrionSolver : nullptr))
    {
        engine.setGravity(0.0f, -kMeshGravity, 0.0f);
        engine.insert(module);
    }
    ~MeshWorld()
    {
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    MeshWorld(const MeshWorld&) = delete;
    MeshWorld& operator=(const MeshWorld&) = delete;

    /// A static body holding the source (a mesh gets a mesh element, a height field its own).
    RigidBody* ground(RBCustomTriangleMeshGeometry* source, RBMaterial* material = nullptr)
    {
        RBElement* element = nullptr;
        if (source->hasCapability(ClassId::kRBTriangleMeshGeometry))
            element = new RBTriangleMeshElement(static_cast<RBTriangleMeshGeometry*>(source), material);
        else if (source->hasCapability(ClassId::kRBHeightFieldGeometry))
            element = new RBHeightFieldElement(static_cast<RBHeightFieldGeometry*>(source), material);
        else
            element = new RBCustomTriangleMeshElement(source, material);
        return body(Frame(), element, false, InertiaTensor());
    }
    /// A static box whose top face, of half size `half`, lies at y = 0 around (x, z).
    RigidBody* slab(float x, float z, float half, RBMaterial* material = nullptr)
    {
        boxes.push_back(std::make_unique<RBBoxGeometry>(Point(half, 1.0f, half)));
        return body(Frame(Point(x, -1.0f, z)), new RBBoxElement(boxes.back().get(), material), false, InertiaTensor());
    }
    RigidBody* sphere(const Frame& frame, float radius, RBMaterial* material = nullptr)
    {
        spheres.push_back(std::make_unique<RBSphereGeometry>(radius));
        return body(
            frame, new RBSphereElement(spheres.back().get(), material), true, InertiaTensor(0.4f * radius * radius));
    }
    RigidBody* capsule(const Frame& frame, const Vector& extent, float radius, RBMaterial* material = nullptr)
    {
        capsules.push_back(std::make_unique<RBCapsuleGeometry>(extent, radius));
        const float length = 2.0f * extent.getLength();
        return body(frame, new RBCapsuleElement(capsules.back().get(), material), true,
            InertiaTensor(length * length / 12.0f + radius * radius / 2.0f));
    }

    /// A cube of half edge `half`.
    RigidBody* cube(const Frame& frame, float half, RBMaterial* material = nullptr)
    {
        return box(frame, Vector(half, half, half), material);
    }
    /// A box of unit mass and half sizes `half`.
    RigidBody* box(const Frame& frame, const Vector& half, RBMaterial* material = nullptr)
    {
        boxes.push_back(std::make_unique<RBBoxGeometry>(Point(half)));
        const float x = half.getX() * half.getX(), y = half.getY() * half.getY(), z = half.getZ() * half.getZ();
        return body(frame, new RBBoxElement(boxes.back().get(), material), true,
            InertiaTensor((y + z) / 3.0f, (x + z) / 3.0f, (x + y) / 3.0f));
    }
    /// An upright hexagonal prism of corner radius `radius` and half height `half`.
    RigidBody* prism(const Frame& frame, float radius, float half, RBMaterial* material = nullptr)
    {
        std::vector<float> coordinates;
        for (float y : {-half, half})
            for (int i = 0; i < 6; ++i) {
                const float angle = float(i) * 1.04719755f;
                coordinates.insert(coordinates.end(), {radius * std::cos(angle), y, radius * std::sin(angle)});
            }
        // Counter-clockwise seen from outside: the bottom by rising angle, the top falling.
        std::vector<int> polygons = {0, 1, 2, 3, 4, 5, -1, 11, 10, 9, 8, 7, 6, -1};
        for (int i = 0; i < 6; ++i)
            polygons.insert(polygons.end(), {i, 6 + i, 6 + (i + 1) % 6, (i + 1) % 6, -1});
        prisms.push_back(std::make_unique<RBConvexPolyhedronGeometry>(
            coordinates.data(), unsigned(coordinates.size()), polygons.data(), unsigned(polygons.size())));
        const float across = radius * radius / 2.0f;
        return body(frame, new RBConvexPolyhedronElement(prisms.back().get(), material), true,
            InertiaTensor(across / 2.0f + half * half / 3.0f, across, across / 2.0f + half * half / 3.0f));
    }

    void step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            engine.simulate(kMeshStep);
    }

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
    RigidBody* body(const Frame& frame, RBElement* element, bool dynamic, const InertiaTensor& inertia)
    {
        RigidBody* body = dynamic ? new RigidBody(frame, 1.0f, inertia) : new RigidBody(frame);
        body->insertElement(element);
        engine.insert(body);
        return body;
    }

    std::vector<std::unique_ptr<RBBoxGeometry>> boxes;
    std::vector<std::unique_ptr<RBConvexPolyhedronGeometry>> prisms;
    std::vector<std::unique_ptr<RBSphereGeometry>> spheres;
    std::vector<std::unique_ptr<RBCapsuleGeometry>> capsules;
};

} // namespace kvr::test
