// Pyramid: ten levels of cubes, 10 × 10 at the bottom and one at the top, 0.25 apart, on the
// ground. A solver that holds a stack keeps the top cube where it started.

#include "bench_harness.h"
#include "bench_world.h"

#include <cmath>

namespace kvr::bench {
namespace {

constexpr int kLevels = 10;
constexpr float kPitch = 1.25f;
constexpr float kGroundHalf = 50.0f;
constexpr float kTopStart = 9.5f;
constexpr float kTopTolerance = 0.25f;

class Pyramid : public Scene {
public:
    Pyramid()
    {
        m_world.ground(kGroundHalf);
        for (int k = 0; k < kLevels; ++k) {
            const int s = kLevels - k;
            const float middle = static_cast<float>(s - 1) / 2.0f;
            for (int i = 0; i < s; ++i)
                for (int j = 0; j < s; ++j)
                    m_top = m_world.cube(Point(kPitch * (static_cast<float>(i) - middle), 0.5f + static_cast<float>(k),
                        kPitch * (static_cast<float>(j) - middle)));
        }
        m_world.step();
    }
    void step() override { m_world.step(); }
    std::uint64_t fingerprint() const override { return m_world.fingerprint(); }
    std::string check() const override
    {
        const Point& top = m_top->getOrigin();
        if (!(std::fabs(top.getY() - kTopStart) <= kTopTolerance))
            return describe("the top cube ended", 0, top);
        return {};
    }

private:
    World m_world;
    // The last cube made is the one of the top level.
    RigidBody* m_top = nullptr;
};

const SceneRegistrar kRegistrar("pyramid", 300, [] { return std::make_unique<Pyramid>(); });

} // namespace
} // namespace kvr::bench
