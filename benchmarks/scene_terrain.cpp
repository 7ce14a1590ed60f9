// Terrain: 484 bodies of four shapes (sphere, cube, capsule, hexagonal prism) dropped onto a wavy
// triangle mesh. None may end below the surface under it.

#include "bench_harness.h"
#include "bench_world.h"

#include <cmath>

namespace kvr::bench {
namespace {

constexpr int kCells = 32;
constexpr int kBodiesPerSide = 22;
constexpr float kDropHeight = 3.0f;
constexpr float kSphereRadius = 0.5f;
constexpr float kCapsuleRadius = 0.3f;
constexpr float kCapsuleHalfLength = 0.4f;
constexpr float kPrismRadius = 0.5f;
constexpr float kPrismHalfHeight = 0.4f;
/// How far a centre may dip below the surface under it before it counts as fallen through: less
/// than the smallest half size of any body, more than the mesh's flattening of the sine between
/// its corners.
constexpr float kSinkTolerance = 0.25f;

class Terrain : public Scene {
public:
    Terrain()
    {
        RigidBody* ground = m_world.staticMesh(makeTerrainMesh(kCells));
        RigidBody* firstOfShape[4] = {};
        for (int i = 0; i < kBodiesPerSide; ++i) {
            for (int j = 0; j < kBodiesPerSide; ++j) {
                const Point centre(
                    2.0f * (static_cast<float>(i) - 10.5f), kDropHeight, 2.0f * (static_cast<float>(j) - 10.5f));
                const int shape = (i + j) % 4;
                RigidBody* body = nullptr;
                switch (shape) {
                case 0:
                    body = m_world.sphere(centre, kSphereRadius);
                    break;
                case 1:
                    body = m_world.cube(centre);
                    break;
                case 2:
                    body = m_world.capsule(centre, kCapsuleRadius, kCapsuleHalfLength);
                    break;
                default:
                    body = m_world.prism(centre, kPrismRadius, kPrismHalfHeight);
                    break;
                }
                if (!firstOfShape[shape])
                    firstOfShape[shape] = body;
            }
        }
        static const char* const kShapeNames[4] = {"sphere", "box", "capsule", "convex polyhedron"};
        for (int shape = 0; shape < 4; ++shape) {
            if (!m_world.hasDetector(ground, firstOfShape[shape])) {
                if (!m_missing.empty())
                    m_missing += ", ";
                m_missing += std::string("triangle mesh against ") + kShapeNames[shape];
            }
        }
        if (!m_missing.empty())
            m_missing = "no pair detector for " + m_missing;
        else
            m_world.step();
    }
    void step() override { m_world.step(); }
    std::string missing() const override { return m_missing; }
    std::uint64_t fingerprint() const override { return m_world.fingerprint(); }
    std::string check() const override
    {
        const float half = terrainHalfWidth(kCells);
        int index = 0;
        for (const RigidBody* body : m_world.dynamicBodies()) {
            const Point& centre = body->getOrigin();
            const bool above = std::fabs(centre.getX()) <= half && std::fabs(centre.getZ()) <= half;
            if (!above || !(centre.getY() >= terrainHeight(centre.getX(), centre.getZ()) - kSinkTolerance))
                return describe("body fell through:", index, centre);
            ++index;
        }
        return {};
    }

private:
    World m_world;
    std::string m_missing;
};

const SceneRegistrar kRegistrar("terrain", 300, [] { return std::make_unique<Terrain>(); });

} // namespace
} // namespace kvr::bench
