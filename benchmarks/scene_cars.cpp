// Cars: twenty rear-wheel-driven cars in four columns on a height field of gentle hills, each in
// first gear at a steady throttle, every other one steering a little. Each must stay upright and
// on the terrain, and drive off.

#include "bench_harness.h"
#include "bench_world.h"

#include "rigidbody/kvr_rbheightfieldelement.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "vehicle/kvr_vcar.h"
#include "vehicle/kvr_vehiclemodule.h"
#include "vehicle/kvr_vgearbox.h"
#include "vehicle/kvr_vmotor.h"

#include <cmath>
#include <vector>

namespace kvr::bench {
namespace {

// The terrain: 129 x 129 samples over a square of 256 m, hills 0.4 m high, 40 to 60 m apart.
constexpr int kSamples = 129;
constexpr float kTerrainSize = 256.0f;
constexpr float kHillHeight = 0.4f;
constexpr float kHillWaveX = 0.15f; // rad/m
constexpr float kHillWaveZ = 0.1f; // rad/m

float hillHeight(float x, float z) { return kHillHeight * std::sin(kHillWaveX * x) * std::cos(kHillWaveZ * z); }

// The cars: 1200 kg with a box-like body's inertia (kg m^2), wheels 1.6 m apart on axles 2.6 m
// apart, set down with their struts at rest length.
constexpr int kColumns = 4;
constexpr int kRows = 5;
constexpr float kColumnSpacing = 10.0f;
constexpr float kRowSpacing = 12.0f;
constexpr float kCarMass = 1200.0f;
constexpr float kInertiaX = 1500.0f;
constexpr float kInertiaY = 1800.0f;
constexpr float kInertiaZ = 500.0f;
constexpr float kHalfTrack = 0.8f;
constexpr float kHalfWheelBase = 1.3f;
constexpr float kStrutAboveGround = 0.3f;
constexpr float kThrottle = 0.6f;
constexpr float kSteering = 0.08f; // rad
constexpr float kAckerman = 0.03f;
constexpr int kFirstGear = 1;

// The check: upright within about 25 degrees, the body's origin above the terrain, and at least
// this far (m) from where the car started after the run's five seconds; pulling away in first
// gear at this throttle, the cars cover 21 to 27 m.
constexpr float kLeastUpright = 0.9f;
constexpr float kLeastTravel = 10.0f;
/// The travel is checked once the cars have driven this many steps (five seconds).
constexpr int kStepsToDriveOff = 300;

class Cars : public Scene {
public:
    Cars()
        : m_heights(static_cast<std::size_t>(kSamples * kSamples))
        , m_asphalt(1.0f, 0.9f, 0.0f)
    {
        Engine& engine = m_world.engine();
        engine.insert(new VehicleModule);
        for (int j = 0; j < kSamples; ++j) {
            for (int i = 0; i < kSamples; ++i) {
                const float x = static_cast<float>(i) * kTerrainSize / (kSamples - 1) - kTerrainSize / 2;
                const float z = static_cast<float>(j) * kTerrainSize / (kSamples - 1) - kTerrainSize / 2;
                m_heights[static_cast<std::size_t>(j * kSamples + i)] = hillHeight(x, z);
            }
        }
        m_hills
            = std::make_unique<RBHeightFieldGeometry>(m_heights.data(), kSamples, kSamples, kTerrainSize, kTerrainSize);
        auto* ground = new RigidBody(Frame());
        ground->insertElement(new RBHeightFieldElement(m_hills.get(), &m_asphalt));
        engine.insert(ground);

        const Matrix inertia(kInertiaX, 0, 0, 0, kInertiaY, 0, 0, 0, kInertiaZ);
        const Vector up(0.0f, 1.0f, 0.0f);
        for (int row = 0; row < kRows; ++row) {
            for (int column = 0; column < kColumns; ++column) {
                const float x = kColumnSpacing * (static_cast<float>(column) - 0.5f * (kColumns - 1));
                const float z = kRowSpacing * (static_cast<float>(row) - 0.5f * (kRows - 1));
                const Point start(x, hillHeight(x, z) + kStrutAboveGround, z);
                auto* car = new VCar(Frame(start), kCarMass, inertia);
                car->setFrontAxis(Point(0.0f, 0.0f, kHalfWheelBase), Vector(kHalfTrack, 0.0f, 0.0f), up);
                car->setRearAxis(Point(0.0f, 0.0f, -kHalfWheelBase), Vector(kHalfTrack, 0.0f, 0.0f), up);
                car->setDrive(VCar::kRearWheelDrive);
                car->setAckermanRatio(kAckerman);
                car->updateConnections();
                car->getGearbox()->setGear(kFirstGear);
                car->getGearbox()->setClutch(1.0f);
                car->getMotor()->setInput(kThrottle);
                if ((row + column) % 2 == 1)
                    car->setSteeringAngle(kSteering);
                // Like every scene's bodies, the cars never sleep.
                car->setDeactivationThreshold(0.0f);
                engine.insert(car);
                m_cars.push_back(car);
                m_starts.push_back(start);
            }
        }
        m_world.step();
    }

    void step() override
    {
        m_world.step();
        ++m_steps;
    }

    std::uint64_t fingerprint() const override { return m_world.fingerprint(); }
    std::string check() const override
    {
        const Vector up(0.0f, 1.0f, 0.0f);
        for (std::size_t c = 0; c < m_cars.size(); ++c) {
            const VCar* car = m_cars[c];
            const Point& at = car->getOrigin();
            const int index = static_cast<int>(c);
            if (!(car->getFrame().getYAxis().dot(up) >= kLeastUpright))
                return describe("car tipped over:", index, at);
            if (!(at.getY() > hillHeight(at.getX(), at.getZ())))
                return describe("car sank into the terrain:", index, at);
            if (m_steps >= kStepsToDriveOff && !(m_starts[c].getVectorTo(at).getLength() >= kLeastTravel))
                return describe("car did not drive off:", index, at);
        }
        return {};
    }

private:
    // The shapes outlive the world, which deletes the elements that refer to them.
    std::vector<float> m_heights;
    std::unique_ptr<RBHeightFieldGeometry> m_hills;
    RBMaterial m_asphalt;
    World m_world;
    std::vector<VCar*> m_cars;
    std::vector<Point> m_starts;
    int m_steps = 0;
};

const SceneRegistrar kRegistrar("cars", 300, [] { return std::make_unique<Cars>(); });

} // namespace
} // namespace kvr::bench
