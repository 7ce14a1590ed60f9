// A car driven over rolling terrain: a height field of gentle hills, a rear-wheel-driven car
// built through the API, the clutch engaged in first gear and a steady throttle, then a turn.
// The car must cover ground, stay on the terrain and stay upright.

#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbheightfieldelement.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "vehicle/kvr_vcar.h"
#include "vehicle/kvr_vehiclemodule.h"
#include "vehicle/kvr_vgearbox.h"
#include "vehicle/kvr_vmotor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Every block the library uses comes from an allocator that the application installs.
struct MallocAllocator : kvr::Allocator {
    void* allocate(unsigned int size, const char*, int, const char*) override { return std::malloc(size); }
    void* reallocate(void* p, unsigned int size) override { return std::realloc(p, size); }
    void deallocate(void* p) override { std::free(p); }
};

constexpr float kStep = 0.01f; // seconds
constexpr float kDriveTime = 12.0f;
constexpr float kTurnTime = 6.0f; // the wheel turns from here on

// The terrain: 129 x 129 samples over a square of 256 m, hills 0.4 m high, 40 to 60 m apart.
constexpr int kSamples = 129;
constexpr float kTerrainSize = 256.0f;
constexpr float kHillHeight = 0.4f;
constexpr float kHillWaveX = 0.15f; // rad/m
constexpr float kHillWaveZ = 0.1f;
constexpr float kHillPhase = 1.0f; // rad: the start lies on a slope

float terrainHeight(float x, float z)
{
    return kHillHeight * std::sin(kHillWaveX * x + kHillPhase) * std::cos(kHillWaveZ * z);
}

// The car: 1200 kg, a box-like body's inertia, wheels 1.6 m apart on axles 2.6 m apart.
constexpr float kCarMass = 1200.0f;
constexpr float kHalfTrack = 0.8f;
constexpr float kHalfWheelBase = 1.3f;
constexpr float kStrutAboveGround = 0.3f; // nominal spring length 0.1 m + wheel radius 0.2 m
constexpr float kThrottle = 0.6f;
constexpr float kSteering = 0.08f; // rad
constexpr float kAckerman = 0.03f;

int main()
{
    MallocAllocator allocator;
    kvr::MemoryManager::setAllocator(&allocator);
    bool fine = true;
    {
        kvr::Engine engine(new kvr::DefaultProximityDetector);
        engine.setGravity(9.81f); // m/s^2, down the y axis
        engine.insert(new kvr::RigidBodyModule(new kvr::KestrionSolver));
        engine.insert(new kvr::VehicleModule);

        // Elements only refer to their shapes and materials, which must outlive them.
        std::vector<float> heights(kSamples * kSamples);
        for (int j = 0; j < kSamples; ++j) {
            for (int i = 0; i < kSamples; ++i) {
                const float x = i * kTerrainSize / (kSamples - 1) - kTerrainSize / 2;
                const float z = j * kTerrainSize / (kSamples - 1) - kTerrainSize / 2;
                heights[j * kSamples + i] = terrainHeight(x, z);
            }
        }
        kvr::RBHeightFieldGeometry hills(heights.data(), kSamples, kSamples, kTerrainSize, kTerrainSize);
        kvr::RBMaterial asphalt(1.0f, 0.9f, 0.0f); // static friction, dynamic friction, restitution
        auto* ground = new kvr::RigidBody(kvr::Frame()); // static
        ground->insertElement(new kvr::RBHeightFieldElement(&hills, &asphalt));
        engine.insert(ground);

        // The car rolls along its z axis. Its four wheels are made with it; the motor, the
        // gearbox (reverse and first), the drive shaft and the differential when it first solves.
        const kvr::Matrix inertia(1500, 0, 0, 0, 1800, 0, 0, 0, 500); // kg m^2, body axes
        const kvr::Point start(0.0f, terrainHeight(0, 0) + kStrutAboveGround, 0.0f);
        auto* car = new kvr::VCar(kvr::Frame(start), kCarMass, inertia);
        const kvr::Vector up(0, 1, 0);
        car->setFrontAxis(kvr::Point(0, 0, kHalfWheelBase), kvr::Vector(kHalfTrack, 0, 0), up);
        car->setRearAxis(kvr::Point(0, 0, -kHalfWheelBase), kvr::Vector(kHalfTrack, 0, 0), up);
        car->setDrive(kvr::VCar::kRearWheelDrive);
        car->setAckermanRatio(kAckerman);
        car->updateConnections();
        car->getGearbox()->setGear(1);
        car->getGearbox()->setClutch(1.0f);
        car->getMotor()->setInput(kThrottle);
        engine.insert(car);

        const int steps = int(kDriveTime / kStep + 0.5f);
        for (int step = 1; step <= steps; ++step) {
            const float time = step * kStep;
            if (time >= kTurnTime)
                car->setSteeringAngle(kSteering);
            engine.simulate(kStep);

            const kvr::Point& at = car->getOrigin();
            const float clearance = at.getY() - terrainHeight(at.getX(), at.getZ());
            const float upright = car->getFrame().getYAxis().dot(up);
            if (clearance < 0.0f || upright < 0.9f)
                fine = false;
            if (step % 100 == 0)
                std::printf("t = %4.1f s  at (%7.2f, %5.2f, %7.2f)  %5.2f m/s  %.2f m above the terrain\n", time,
                    at.getX(), at.getY(), at.getZ(), car->getVelocity().getLength(), clearance);
        }
        const kvr::Point& end = car->getOrigin();
        const float travelled = std::sqrt(end.getX() * end.getX() + end.getZ() * end.getZ());
        std::printf("%.1f m from the start, heading turned by %.2f rad\n", travelled,
            std::atan2(car->getFrame().getZAxis().getX(), car->getFrame().getZAxis().getZ()));
        // Ten seconds at a modest throttle cover well over 20 m, and the turn shows.
        fine = fine && travelled > 20.0f && std::fabs(car->getFrame().getZAxis().getX()) > 0.1f;
        engine.destroyAll(); // deletes the bodies, the car with its parts, and the modules
    }
    kvr::MemoryManager::flush(0);
    kvr::MemoryManager::setAllocator(nullptr);
    return fine ? 0 : 1;
}
