#include "kvr_fuzzworld.h"

#include "character/kvr_charactermodule.h"
#include "kvr_defaultproximitydetector.h"
#include "reader/kvr_readermodule.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "sensor/kvr_sensormodule.h"
#include "serialize/kvr_filestream.h"
#include "serialize/kvr_serializemodule.h"
#include "shapecast/kvr_shapecastmodule.h"
#include "vehicle/kvr_vehiclemodule.h"
#include "verlet/kvr_vltmodule.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kvr::fuzz {

namespace {

constexpr float kStep = 1.0f / 60.0f; // seconds
constexpr float kGravity = 9.81f; // m/s^2

class MallocAllocator : public Allocator {
public:
    void* allocate(unsigned int size, const char*, int, const char*) override { return std::malloc(size); }
    void* reallocate(void* p, unsigned int size) override { return std::realloc(p, size); }
    void deallocate(void* p) override { std::free(p); }
};

/// Bad input is expected to produce error lines; the fuzzer only looks for faults. With
/// KVR_FUZZ_VERBOSE set the lines go to standard error, to see what an input did.
class QuietStream : public DebugStream {
protected:
    void output(const char* line) override
    {
        if (s_verbose)
            std::fputs(line, stderr);
    }

public:
    static bool s_verbose;
};

bool QuietStream::s_verbose = false;

void ignoreAssertion(const char*, const char*, int) { }

[[noreturn]] void finding(const char* what)
{
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

bool isSound(const RigidBody& body)
{
    const Point& p = body.getOrigin();
    for (float value : {p.getX(), p.getY(), p.getZ()})
        if (!std::isfinite(value))
            return false;
    return true;
}

bool holds(const Engine& engine, const Item* item)
{
    for (Item* each : engine.getItems())
        if (each == item)
            return true;
    return false;
}

} // namespace

void setUpProcess()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static MallocAllocator allocator;
    MemoryManager::setAllocator(&allocator);
    // A stream takes its buffer from the allocator: made only once that is in place.
    static QuietStream errors, warnings, infos;
    QuietStream::s_verbose = std::getenv("KVR_FUZZ_VERBOSE") != nullptr;
    Debug::setErrorStream(&errors);
    Debug::setWarningStream(&warnings);
    Debug::setInfoStream(&infos);
    Debug::setAssertionHandler(&ignoreAssertion);
    // An included file is named by the input: below a folder that does not exist, no name opens
    // anything, so that an input cannot make the fuzzer read a device or its own files.
    FileInputStream::setPath("/nonexistent-kvr-fuzz-folder/");
}

World::World()
    : engine(new DefaultProximityDetector)
{
    engine.setGravity(kGravity);
    reader = new ReaderModule;
    engine.insert(reader);
    engine.insert(new RigidBodyModule(new KestrionSolver));
    engine.insert(new CharacterModule);
    engine.insert(new SensorModule);
    engine.insert(new VehicleModule);
    engine.insert(new ShapeCastModule);
    engine.insert(new VLTModule);
    serializer = new SerializeModule;
    engine.insert(serializer);

    static RBBoxGeometry slab(10.0f, 1.0f, 10.0f), cube(1.0f, 1.0f, 1.0f);
    m_floor = new RigidBody(Frame(Point(0.0f, -0.5f, 0.0f)));
    m_floor->insertElement(new RBBoxElement(&slab, nullptr));
    engine.insert(m_floor);
    m_box = new RigidBody(Frame(Point(0.0f, 0.5f, 0.0f)), 1.0f, InertiaTensor(1.0f / 6.0f));
    m_box->insertElement(new RBBoxElement(&cube, nullptr));
    engine.insert(m_box);
}

World::~World()
{
    engine.destroyAll();
    MemoryManager::flush(0);
}

void World::stepAndCheck(int steps)
{
    for (int i = 0; i < steps; ++i)
        engine.simulate(kStep);
    if (!holds(engine, m_floor) || !holds(engine, m_box))
        finding("a body that was in the engine before the input is gone");
    if (!isSound(*m_box))
        finding("the resting box has lost its position");
}

} // namespace kvr::fuzz
