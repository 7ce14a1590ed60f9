// Pile: a thousand spheres dropped in layers into a walled pen. None may sink into the ground or
// leave the pen.

#include "bench_harness.h"
#include "bench_world.h"

#include <cmath>

namespace kvr::bench {
namespace {

// Builds the whole scene in the constructor, which also takes the first step; later steps, the
// fingerprint and the final check all work on that one world.
constexpr int kCount = 10;
constexpr float kRadius = 0.5f;
constexpr float kSpacing = 1.1f;
constexpr float kGroundHalf = 50.0f;
constexpr float kWallDistance = 7.0f;
constexpr float kWallHalfThickness = 1.0f;
constexpr float kWallHalfHeight = 10.0f;
// Equals the wall distance plus the half thickness (7 + 1), so neighbouring walls overlap at the
// corners and leave no gap.
constexpr float kWallHalfLength = 8.0f;
// A sphere resting on y = 0 has its centre at 0.5, which leaves 0.05 for penetration.
constexpr float kLowestCentre = 0.45f;
/// The walls' inner faces.
constexpr float kPenHalf = kWallDistance - kWallHalfThickness;

class Pile : public Scene {
public:
    Pile()
    {
        m_world.ground(kGroundHalf);
        for (const float side : {-1.0f, 1.0f}) {
            m_world.staticBox(Point(side * kWallDistance, kWallHalfHeight, 0.0f),
                Vector(kWallHalfThickness, kWallHalfHeight, kWallHalfLength));
            m_world.staticBox(Point(0.0f, kWallHalfHeight, side * kWallDistance),
                Vector(kWallHalfLength, kWallHalfHeight, kWallHalfThickness));
        }
        // Subtracting 4.5 centres the ten columns on the axis, from -4.95 to 4.95. Layers shift by
        // up to 0.2, so the outermost surface starts at 5.65, inside the faces at 6. The spacing
        // of 1.1 exceeds the diameter, so no spheres overlap at the start.
        for (int i = 0; i < kCount; ++i)
            for (int j = 0; j < kCount; ++j)
                for (int k = 0; k < kCount; ++k)
                    m_world.sphere(Point(kSpacing * (static_cast<float>(i) - 4.5f) + 0.2f * static_cast<float>(k % 2),
                                       1.0f + kSpacing * static_cast<float>(k),
                                       kSpacing * (static_cast<float>(j) - 4.5f) + 0.1f * static_cast<float>(k % 3)),
                        kRadius);
        m_world.step();
    }
    void step() override { m_world.step(); }
    std::uint64_t fingerprint() const override { return m_world.fingerprint(); }
    std::string check() const override
    {
        int index = 0;
        for (const RigidBody* body : m_world.dynamicBodies()) {
            const Point& centre = body->getOrigin();
            // Negated so that a NaN coordinate, which fails every comparison, is reported too.
            if (!(centre.getY() >= kLowestCentre))
                return describe("sphere sank:", index, centre);
            // Tests the centre: a sphere touching a wall has it at 5.5, so 0.5 of leeway remains.
            if (!(std::fabs(centre.getX()) <= kPenHalf && std::fabs(centre.getZ()) <= kPenHalf))
                return describe("sphere left the pen:", index, centre);
            ++index;
        }
        return {};
    }

private:
    World m_world;
};

// Registers during static initialisation; the world is built only when the lambda runs.
const SceneRegistrar kRegistrar("pile", 300, [] { return std::make_unique<Pile>(); });

} // namespace
} // namespace kvr::bench
