// Chains: a hundred chains of ten spheres on ball joints, each hung from a static sphere and let go
// level. Each chain is 5 long, so no link may fall below the pins' height less 5 (and a little).

#include "bench_harness.h"
#include "bench_world.h"

#include "rigidbody/kvr_rbballjoint.h"

namespace kvr::bench {
namespace {

constexpr int kChains = 100;
constexpr int kLinks = 10;
constexpr float kRadius = 0.2f;
constexpr float kHeight = 20.0f;
constexpr float kLinkSpacing = 0.5f;
constexpr float kChainSpacing = 2.0f;
constexpr float kLowestLink = 14.9f;

class Chains : public Scene {
public:
    Chains()
    {
        for (int c = 0; c < kChains; ++c) {
            const float z = kChainSpacing * static_cast<float>(c);
            RigidBody* previous = m_world.sphere(Point(0.0f, kHeight, z), kRadius, false);
            for (int i = 1; i <= kLinks; ++i) {
                RigidBody* link = m_world.sphere(Point(kLinkSpacing * static_cast<float>(i), kHeight, z), kRadius);
                const Point anchor(kLinkSpacing * (static_cast<float>(i) - 0.5f), kHeight, z);
                m_world.engine().insert(new RBBallJoint(previous, link, anchor, true));
                previous = link;
            }
        }
        m_world.step();
    }
    void step() override { m_world.step(); }
    std::uint64_t fingerprint() const override { return m_world.fingerprint(); }
    std::string check() const override
    {
        int index = 0;
        for (const RigidBody* link : m_world.dynamicBodies()) {
            if (!(link->getOrigin().getY() >= kLowestLink))
                return describe("link fell too low:", index, link->getOrigin());
            ++index;
        }
        return {};
    }

private:
    World m_world;
};

const SceneRegistrar kRegistrar("chains", 300, [] { return std::make_unique<Chains>(); });

} // namespace
} // namespace kvr::bench
