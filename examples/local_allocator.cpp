// An application whose allocator is a local of `main`: it uses every module (rigid bodies,
// joints, a character, a car, sensors, a shape cast, verlet particles, the scene reader, the
// serializer and a viewer), destroys everything, flushes and returns. After that the library must
// not touch the allocator again: exit, with its static objects, runs when the allocator is gone.
// A guard takes the allocator's place for that time and fails the program on any call.

#include "character/kvr_charactermodule.h"
#include "kvr_debug.h"
#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_memorymanager.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "kvr_socket.h"
#include "reader/kvr_readermodule.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbballjoint.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "sensor/kvr_sensormodule.h"
#include "sensor/kvr_spheresensor.h"
#include "serialize/kvr_serializemodule.h"
#include "shapecast/kvr_shapecast.h"
#include "shapecast/kvr_shapecastelement.h"
#include "shapecast/kvr_shapecastmodule.h"
#include "vehicle/kvr_vcar.h"
#include "vehicle/kvr_vehiclemodule.h"
#include "verlet/kvr_vltiterativesolver.h"
#include "verlet/kvr_vltlinearconstraint.h"
#include "verlet/kvr_vltmodule.h"
#include "verlet/kvr_vltobject.h"

#include <cstdio>
#include <cstdlib>

namespace {

/// Hands blocks to malloc and counts those still out.
class CountingAllocator : public kvr::Allocator {
public:
    void* allocate(unsigned int size, const char*, int, const char*) override
    {
        void* block = std::malloc(size);
        m_live += block != nullptr;
        return block;
    }
    void* reallocate(void* p, unsigned int size) override
    {
        if (size == 0) {
            deallocate(p);
            return nullptr;
        }
        void* block = std::realloc(p, size);
        m_live += p == nullptr && block != nullptr;
        return block;
    }
    void deallocate(void* p) override
    {
        m_live -= p != nullptr;
        std::free(p);
    }
    long live() const { return m_live; }

private:
    long m_live = 0;
};

/// Stands in for the allocator after `main`: any call is a fault of the library.
class AfterMainGuard : public kvr::Allocator {
public:
    void* allocate(unsigned int, const char*, int, const char*) override { fail("allocate"); }
    void* reallocate(void*, unsigned int) override { fail("reallocate"); }
    void deallocate(void*) override { fail("deallocate"); }

private:
    [[noreturn]] static void fail(const char* what)
    {
        std::fprintf(stderr, "the library called %s of the allocator after main returned\n", what);
        std::_Exit(1);
    }
};
// Made with the global heap and never deleted, so that it outlives every static object.
AfterMainGuard* s_guard = nullptr;

/// Counts error lines, so that a world that reported anything fails the program.
class CountingStream : public kvr::DebugStream {
public:
    unsigned int lines = 0;

protected:
    void output(const char* line) override
    {
        ++lines;
        std::fprintf(stderr, "%s", line);
    }
};

/// A viewer that takes every byte and ends every exchange at once.
class SilentViewer : public kvr::Socket {
protected:
    bool open(const char*, unsigned int) override { return true; }
    void close() override { }
    int read(void* buffer, unsigned int size, bool) override
    {
        if (size == 0)
            return 0;
        *static_cast<unsigned char*>(buffer) = '*';
        return 1;
    }
    int write(const void*, unsigned int size) override { return int(size); }
};

// A figure of two simulated bones and a virtual end bone, standing on the ground.
const char* const kCharacterScene = R"(<kvr>
  <character name="figure">
    <bone name="hip" mass="5">
      <frame origin="3 0.6 0"/>
      <bone name="chest" mass="3" origin="0 0.4 0">
        <balljoint axis="0 1 0" bonevector="0 1 0" coneangle="0.5" twistangle="0.3" damping="0.2"/>
        <bone name="top" simulated="false" origin="0 0.3 0"/>
      </bone>
    </bone>
    <geometry bone1="hip" bone2="chest" radius="0.12"/>
    <geometry bone1="chest" bone2="top" radius="0.1"/>
  </character>
</kvr>)";

constexpr float kStep = 1.0f / 60.0f;
constexpr int kSteps = 120;

bool runWorld()
{
    CountingStream errors;
    kvr::Debug::setErrorStream(&errors);
    SilentViewer viewer;
    viewer.connect("viewer", 1);
    kvr::RemoteDebug::setSocket(&viewer);
    kvr::RemoteDebug::connect(kvr::RemoteDebug::kObjectMask);
    kvr::Profiler::setEnabled(true);
    {
        kvr::Engine engine(new kvr::DefaultProximityDetector);
        engine.setGravity(9.81f);
        auto* reader = new kvr::ReaderModule;
        engine.insert(reader);
        engine.insert(new kvr::RigidBodyModule(new kvr::KestrionSolver));
        engine.insert(new kvr::CharacterModule);
        engine.insert(new kvr::VehicleModule);
        engine.insert(new kvr::SensorModule);
        engine.insert(new kvr::ShapeCastModule);
        engine.insert(new kvr::VLTModule(new kvr::VLTIterativeSolver));
        engine.insert(new kvr::SerializeModule);

        // Shapes are items of the engine, which deletes them after the bodies.
        auto* slab = new kvr::RBBoxGeometry(kvr::Point(20, 0.5f, 20)); // half extents, m
        auto* cube = new kvr::RBBoxGeometry(kvr::Point(0.5f, 0.5f, 0.5f));
        // Wheels need the ground's material, for the grip of their tyres.
        auto* asphalt = new kvr::RBMaterial(1.0f, 0.9f, 0.0f); // static, dynamic friction, restitution
        engine.insert(slab);
        engine.insert(cube);
        engine.insert(asphalt);
        auto* ground = new kvr::RigidBody(kvr::Frame(kvr::Point(0, -0.5f, 0)));
        ground->insertElement(new kvr::RBBoxElement(slab, asphalt));
        engine.insert(ground);
        auto* first = new kvr::RigidBody(kvr::Frame(kvr::Point(0, 2, 0)), 1.0f, kvr::InertiaTensor(1.0f / 6.0f));
        first->insertElement(new kvr::RBBoxElement(cube, nullptr));
        engine.insert(first);
        auto* second = static_cast<kvr::RigidBody*>(first->clone());
        second->translate(kvr::Vector(1.2f, 0, 0));
        engine.insert(second);
        engine.insert(new kvr::RBBallJoint(first, second, kvr::Point(0.6f, 2, 0), true));

        const bool read = reader->loadXMLFromString(kCharacterScene);
        auto* car = new kvr::VCar(
            kvr::Frame(kvr::Point(-5, 0.3f, 0)), 1200.0f, kvr::Matrix(1500, 0, 0, 0, 1800, 0, 0, 0, 500));
        car->setFrontAxis(kvr::Point(0, 0, 1.3f), kvr::Vector(0.8f, 0, 0), kvr::Vector(0, 1, 0));
        car->setRearAxis(kvr::Point(0, 0, -1.3f), kvr::Vector(0.8f, 0, 0), kvr::Vector(0, 1, 0));
        car->updateConnections();
        engine.insert(car);
        engine.insert(new kvr::SphereSensor(1.0f, kvr::Frame(kvr::Point(0, 0.5f, 0))));
        auto* cast = new kvr::ShapeCast(
            kvr::Frame(kvr::Point(0, 5, 0)), kvr::Direction(0, -1, 0, true), 10.0f, kvr::ShapeCast::kClosestHit);
        cast->insertElement(new kvr::SphereShapeCastElement(0.1f));
        engine.insert(cast);
        auto* rope = new kvr::VLTObject;
        for (unsigned int i = 0; i < 5; ++i) {
            rope->insertParticle(kvr::Point(0.1f * i, 3, 3), 1.0f);
            if (i > 0)
                rope->insertLinearConstraint(new kvr::VLTStiffLinearConstraint(rope, i - 1, i));
        }
        engine.insert(rope);

        for (int step = 0; step < kSteps; ++step)
            engine.simulate(kStep);
        cast->forceUpdate(kvr::ShapeCast::kSynchronize);
        const bool hit = cast->hasContact();
        engine.destroyAll();
        if (!read || !hit)
            return false;
    }
    kvr::Profiler::setEnabled(false);
    kvr::RemoteDebug::disconnect();
    kvr::RemoteDebug::setSocket(nullptr);
    kvr::Debug::setErrorStream(nullptr);
    return errors.lines == 0;
}

} // namespace

int main()
{
    s_guard = new AfterMainGuard;
    bool fine = false;
    {
        CountingAllocator allocator;
        kvr::MemoryManager::setAllocator(&allocator);
        fine = runWorld();
        // Scratch storage that the library keeps between steps goes back here.
        kvr::MemoryManager::flush(0);
        if (allocator.live() != 0) {
            std::fprintf(stderr, "%ld blocks are still out after everything was destroyed\n", allocator.live());
            fine = false;
        }
        kvr::MemoryManager::setAllocator(s_guard);
    }
    std::printf(fine ? "every module ran and gave its memory back\n" : "the world failed\n");
    return fine ? 0 : 1;
}
