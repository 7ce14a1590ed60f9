#pragma once

// The world every rigid-body scene is built in: the default proximity detector, a rigid-body
// module with the default solver and settings, gravity 10, steps of 1/60 s, one material with
// friction 0.5 and no restitution on every element. Dynamic bodies weigh 1, take the inertia of
// their shape, and never sleep unless the scene allows it.

#include "kvr_engine.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvr::bench {

constexpr float kTimeStep = 1.0f / 60.0f;
constexpr float kGravity = 10.0f;
constexpr float kFriction = 0.5f;
constexpr float kBodyMass = 1.0f;

class World {
public:
    enum class Sleep { kNever, kAllowed };

    explicit World(Sleep sleep = Sleep::kNever);
    /// Destroys everything the engine holds, then the shapes the elements shared.
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    /// The static ground: half sizes (half, 1, half), its top at y = 0.
    RigidBody* ground(float half);
    RigidBody* staticBox(const Point& centre, const Vector& half);
    /// A dynamic cube of edge 1.
    RigidBody* cube(const Point& centre);
    RigidBody* sphere(const Point& centre, float radius, bool dynamic = true);
    /// Upright: the axis along y.
    RigidBody* capsule(const Point& centre, float radius, float halfLength);
    /// Upright hexagonal prism; `radius` reaches the corners.
    RigidBody* prism(const Point& centre, float radius, float halfHeight);
    /// A static body holding `mesh`, which the world keeps.
    RigidBody* staticMesh(std::unique_ptr<RBTriangleMeshGeometry> mesh);

    /// Whether the engine has a pair detector for the elements of the two bodies (their first).
    bool hasDetector(RigidBody* a, RigidBody* b);

    void step() { m_engine.simulate(kTimeStep); }

    /// A digest of the frames and velocities of every awake body. Bodies are summed, not chained,
    /// so the digest does not depend on the order in which the module keeps them.
    std::uint64_t fingerprint() const;

    Engine& engine() { return m_engine; }
    RigidBodyModule& module() { return *m_module; }
    const RigidBodyModule& module() const { return *m_module; }
    const std::vector<RigidBody*>& dynamicBodies() const { return m_dynamicBodies; }

private:
    RigidBody* insert(const Point& centre, RBElement* element, bool dynamic, const InertiaTensor& inertia);
    template <class Geometry> Geometry* keep(std::unique_ptr<Geometry> geometry);

    Engine m_engine;
    RigidBodyModule* m_module;
    RBMaterial* m_material;
    Sleep m_sleep;
    std::vector<RigidBody*> m_dynamicBodies;
    // Shapes shared by the elements; `destroyAll` deletes the elements before these go.
    std::vector<std::unique_ptr<RBGeometry>> m_geometries;
    RBBoxGeometry* m_unitCube = nullptr;
};

/// The terrain's height y = 1.5 sin(0.3 x) cos(0.3 z).
float terrainHeight(float x, float z);
/// A mesh of `cells` × `cells` square cells of edge 2 centred on the origin, two triangles each,
/// its corners on `terrainHeight`.
std::unique_ptr<RBTriangleMeshGeometry> makeTerrainMesh(int cells);
/// Half the width of that mesh.
inline float terrainHalfWidth(int cells) { return static_cast<float>(cells); }

/// "name at (x, y, z)" for a failed check.
std::string describe(const char* what, int index, const Point& where);

} // namespace kvr::bench
