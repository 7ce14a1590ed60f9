// Field: n × n cubes resting apart on the ground, so that the step's cost is that of many calm
// contacts. Also the growth measurements: field 128 against field 32, building and destroying
// field 128 against its steps, and field 128 asleep against awake.

#include "bench_harness.h"
#include "bench_world.h"

#include "reader/kvr_readermodule.h"
#include "serialize/kvr_binaryserializeinputadapter.h"
#include "serialize/kvr_binaryserializeoutputadapter.h"
#include "serialize/kvr_memorystream.h"
#include "serialize/kvr_serializemodule.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace kvr::bench {
namespace {

constexpr float kRestHeight = 0.5f;
constexpr float kTolerance = 0.02f;
constexpr int kFieldSteps = 100;
/// Steps a field that may sleep gets to fall asleep in, well above the module's timer.
constexpr int kMostStepsToSleep = 1200;

void buildField(World& world, int n)
{
    world.ground(static_cast<float>(n + 2));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            world.cube(Point(static_cast<float>(2 * i - n), kRestHeight, static_cast<float>(2 * j - n)));
}

class Field : public Scene {
public:
    Field(int n, World::Sleep sleep)
        : m_world(sleep)
        , m_sleep(sleep)
    {
        buildField(m_world, n);
        m_world.step();
        if (sleep == World::Sleep::kAllowed) {
            for (int i = 0; i < kMostStepsToSleep && !m_world.module().getActiveBodies().isEmpty(); ++i)
                m_world.step();
        }
    }
    void step() override { m_world.step(); }
    std::uint64_t fingerprint() const override { return m_world.fingerprint(); }
    std::string check() const override
    {
        if (m_sleep == World::Sleep::kAllowed && !m_world.module().getActiveBodies().isEmpty()) {
            std::ostringstream text;
            text << m_world.module().getActiveBodies().getSize() << " cubes are still awake";
            return text.str();
        }
        int index = 0;
        for (const RigidBody* body : m_world.dynamicBodies()) {
            if (!(std::fabs(body->getOrigin().getY() - kRestHeight) <= kTolerance))
                return describe("cube moved:", index, body->getOrigin());
            ++index;
        }
        return {};
    }

private:
    World m_world;
    World::Sleep m_sleep;
};

const SceneRegistrar kField32("field32", kFieldSteps, [] { return std::make_unique<Field>(32, World::Sleep::kNever); });
const SceneRegistrar kField128(
    "field128", kFieldSteps, [] { return std::make_unique<Field>(128, World::Sleep::kNever); });
// Falling asleep takes a second of steps of field 128, too long for the smoke run.
const SceneRegistrar kField128Asleep(
    "field128_asleep", kFieldSteps, [] { return std::make_unique<Field>(128, World::Sleep::kAllowed); }, false);

constexpr int kGrowthField = 128;

/// Building field 128 and its first step, one world per iteration; tearing it down is not timed.
void buildField128(benchmark::State& state)
{
    for (auto _ : state) {
        auto world = std::make_unique<World>();
        buildField(*world, kGrowthField);
        world->step();
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}

/// `destroyAll` of a stepped field 128; building it is not timed.
void destroyField128(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>();
        buildField(*world, kGrowthField);
        world->step();
        state.ResumeTiming();
        world->engine().destroyAll();
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}

const CustomRegistrar kBuild("field128_build", buildField128, true);
/// Field n as a scene document: the same ground, cubes, masses and inertia, written in the
/// "C" locale's numbers.
std::string fieldDocument(int n)
{
    std::string text = "<kvr>\n<directory name=\"shapes\">\n";
    char line[512];
    std::snprintf(line, sizeof line,
        "<rbmaterial name=\"material\" nominalstaticfriction=\"%g\" nominaldynamicfriction=\"%g\"/>\n"
        "<rbboxgeometry name=\"ground\" corner=\"%d 1 %d\"/>\n<rbboxgeometry name=\"cube\" corner=\"0.5 0.5 0.5\"/>\n"
        "</directory>\n<rigidbody name=\"ground\"><frame origin=\"0 -1 0\"/>"
        "<rbelement geometry=\"shapes/ground\" material=\"shapes/material\"/></rigidbody>\n",
        static_cast<double>(kFriction), static_cast<double>(kFriction), n + 2, n + 2);
    text += line;
    // A unit cube's inertia, 1/6 about every axis.
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            std::snprintf(line, sizeof line,
                "<rigidbody name=\"cube%d_%d\" dynamic=\"true\" mass=\"1\" inertia=\"0.1666667\">"
                "<frame origin=\"%d %g %d\"/><rbelement geometry=\"shapes/cube\" material=\"shapes/material\"/>"
                "</rigidbody>\n",
                i, j, 2 * i - n, static_cast<double>(kRestHeight), 2 * j - n);
            text += line;
        }
    }
    return text + "</kvr>\n";
}

/// Loading field 128 from its scene document into a world with a reader module; making the text
/// and the world is not timed.
void loadField128FromXml(benchmark::State& state)
{
    const std::string document = fieldDocument(kGrowthField);
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>();
        auto* reader = new ReaderModule;
        world->engine().insert(reader);
        state.ResumeTiming();
        const bool loaded = reader->loadXMLFromString(document.c_str());
        state.PauseTiming();
        // The ground and every cube, each inserted into the engine.
        const unsigned int expected = kGrowthField * kGrowthField;
        const unsigned int active = world->engine().getActiveEntities().getSize();
        world.reset();
        state.ResumeTiming();
        if (!loaded || active < expected) {
            std::ostringstream text;
            text << "the document " << (loaded ? "loaded" : "failed to load") << " with " << active << " of "
                 << expected << " cubes active";
            reportWrongResult(state, "field128_load_xml", text.str());
            break;
        }
    }
}

const CustomRegistrar kLoadXml("field128_load_xml", loadField128FromXml, true);

unsigned int rigidBodiesIn(const Engine& engine)
{
    unsigned int count = 0;
    for (Item* item : engine.getItems())
        if (item->hasCapability(ClassId::kRigidBody))
            ++count;
    return count;
}

/// A stepped field 128 with a serialize module, which leaves the engine before the world goes.
struct StoredField {
    StoredField()
        : serializer(new SerializeModule)
    {
        world.engine().insert(serializer);
    }
    ~StoredField()
    {
        world.engine().remove(serializer);
        delete serializer;
    }
    StoredField(const StoredField&) = delete;
    StoredField& operator=(const StoredField&) = delete;

    World world;
    SerializeModule* serializer;
};

/// Writes every item of the engine as a content file into `buffer`; false when the writer failed.
bool saveWorld(StoredField& field, GrowableMemoryBuffer& buffer)
{
    MemoryOutputStream stream(&buffer);
    BinarySerializeOutputAdapter out(&stream, field.serializer);
    out.writeAllItems(&field.world.engine(), true);
    return !out.hasFailed();
}

/// Saving a stepped field 128 as a content file in memory; building it is not timed.
void saveField128(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto field = std::make_unique<StoredField>();
        buildField(field->world, kGrowthField);
        field->world.step();
        auto buffer = std::make_unique<GrowableMemoryBuffer>();
        state.ResumeTiming();
        const bool saved = saveWorld(*field, *buffer);
        state.PauseTiming();
        buffer.reset();
        field.reset();
        state.ResumeTiming();
        if (!saved) {
            reportWrongResult(state, "field128_save", "the content file writer failed");
            break;
        }
    }
}

/// Loading field 128 from a content file in memory into a world with the modules alone; writing
/// the file and making the world are not timed.
void loadField128FromFile(benchmark::State& state)
{
    std::vector<unsigned char> file;
    {
        StoredField original;
        buildField(original.world, kGrowthField);
        original.world.step();
        GrowableMemoryBuffer buffer;
        if (saveWorld(original, buffer))
            file.assign(buffer.getData(), buffer.getData() + buffer.getSize());
    }
    const unsigned int expected = kGrowthField * kGrowthField + 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = std::make_unique<StoredField>();
        auto buffer = std::make_unique<GrowableMemoryBuffer>();
        buffer->write(file.data(), static_cast<unsigned int>(file.size()));
        buffer->seek(0);
        state.ResumeTiming();
        bool loaded = false;
        {
            MemoryInputStream stream(buffer.get());
            BinarySerializeInputAdapter in(&stream, copy->serializer);
            in.readAllItems(&copy->world.engine());
            loaded = !in.hasFailed();
        }
        state.PauseTiming();
        const unsigned int bodies = rigidBodiesIn(copy->world.engine());
        buffer.reset();
        copy.reset();
        state.ResumeTiming();
        if (!loaded || bodies != expected) {
            std::ostringstream text;
            text << "the content file " << (loaded ? "loaded" : "failed to load") << " with " << bodies << " of "
                 << expected << " bodies";
            reportWrongResult(state, "field128_load_file", text.str());
            break;
        }
    }
}

const CustomRegistrar kSave("field128_save", saveField128, true);
const CustomRegistrar kLoadFile("field128_load_file", loadField128FromFile, true);

// Every world of the smoke run ends with `destroyAll` already.
const CustomRegistrar kDestroy("field128_destroyall", destroyField128, false);

/// Destroying two cubes of a stepped field 128, as a game takes out what was shot between two
/// steps; building and stepping it is not timed.
void destroyTwoOfField128(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>();
        buildField(*world, kGrowthField);
        world->step();
        RigidBody* first = world->dynamicBodies()[kGrowthField];
        RigidBody* second = world->dynamicBodies()[kGrowthField * kGrowthField / 2];
        state.ResumeTiming();
        world->engine().destroy(first);
        world->engine().destroy(second);
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}

/// Removing the ground from under a stepped field 128: every cube loses its contact with it
/// and asks to be woken. Building and stepping it is not timed.
void removeGroundOfField128(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>();
        buildField(*world, kGrowthField);
        world->step();
        RigidBody* ground = nullptr;
        for (Item* item : world->engine().getItems())
            if (item->hasCapability(ClassId::kRigidBody) && !static_cast<RigidBody*>(item)->isDynamic())
                ground = static_cast<RigidBody*>(item);
        state.ResumeTiming();
        const bool removed = world->engine().remove(ground);
        state.PauseTiming();
        delete ground;
        world.reset();
        state.ResumeTiming();
        if (!removed) {
            reportWrongResult(state, "field128_remove_ground", "the ground was not in the engine");
            break;
        }
    }
}

const CustomRegistrar kDestroyTwo("field128_destroy_two", destroyTwoOfField128, true);
const CustomRegistrar kRemoveGround("field128_remove_ground", removeGroundOfField128, true);

} // namespace
} // namespace kvr::bench
