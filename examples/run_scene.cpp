// Loads a scene file, steps it for a few seconds and prints where each named rigid body and each
// named character ended and since when it has been asleep.
//
//     run_scene [scene.xml [seconds]]
//
// Without arguments it runs the bundled scene. A scene that fails to load prints the reader's
// message and exits with 1; so does a scene whose loading reported errors, or whose bodies end
// with a position that is not a number.

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_charactermodule.h"
#include "kvr_debug.h"
#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_memorymanager.h"
#include "reader/kvr_readermodule.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef KVR_EXAMPLE_SCENE
#define KVR_EXAMPLE_SCENE "examples/scenes/stack.xml"
#endif

namespace {

class MallocAllocator : public kvr::Allocator {
public:
    void* allocate(unsigned int size, const char*, int, const char*) override { return std::malloc(size); }
    void* reallocate(void* p, unsigned int size) override { return std::realloc(p, size); }
    void deallocate(void* p) override { std::free(p); }
};

/// Hands the library's error or warning lines to standard error, counting them.
class StderrStream : public kvr::DebugStream {
public:
    explicit StderrStream(const char* prefix)
        : m_prefix(prefix)
    {
    }
    unsigned int lineCount() const { return m_lines; }

protected:
    void output(const char* line) override
    {
        ++m_lines;
        std::fprintf(stderr, "%s%s", m_prefix, line);
    }

private:
    const char* m_prefix;
    unsigned int m_lines = 0;
};

constexpr float kStep = 1.0f / 60.0f;
constexpr float kGravity = 9.81f; // m/s^2, down the y axis
constexpr float kDefaultSeconds = 6.0f;
constexpr float kLongestRun = 3600.0f; // seconds; more is surely a typing error

/// A named rigid body or character and the time it last fell asleep (negative while awake).
/// A character is placed where its root bone is.
struct Watched {
    std::string name;
    kvr::Entity* entity;
    kvr::RigidBody* body;
    kvr::Character* character;
    float asleepSince;

    kvr::Point position() const
    {
        kvr::Bone* root = character ? character->getRootBone() : nullptr;
        if (root)
            return root->getAbsoluteFrame().getOrigin();
        return body ? body->getOrigin() : kvr::Point();
    }
    bool isStatic() const { return body && !body->isDynamic(); }
};

/// The named rigid bodies and characters of the engine in the order the scene inserted them,
/// with copies of their names (the engine's texts live only until its names change). One that
/// the scene left inactive counts as asleep from the start.
std::vector<Watched> namedEntities(const kvr::Engine& engine)
{
    std::vector<Watched> watched;
    for (kvr::Item* item : engine.getItems()) {
        const char* name = engine.getName(item);
        if (name == nullptr)
            continue;
        kvr::RigidBody* body = nullptr;
        kvr::Character* character = nullptr;
        if (item->hasCapability(kvr::ClassId::kRigidBody))
            body = static_cast<kvr::RigidBody*>(item);
        else if (item->hasCapability(kvr::ClassId::kCharacter))
            character = static_cast<kvr::Character*>(item);
        else
            continue;
        auto* entity = static_cast<kvr::Entity*>(item);
        watched.push_back({name, entity, body, character, entity->isActive() ? -1.0f : 0.0f});
    }
    return watched;
}

/// The coordinate as printed, without the "-0.000" of a tiny negative value.
double printable(float coordinate)
{
    constexpr float kLeastPrinted = 0.0005f; // half the last printed digit
    return std::fabs(coordinate) < kLeastPrinted ? 0.0 : static_cast<double>(coordinate);
}

bool parseSeconds(const char* text, float* seconds)
{
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    if (end == text || *end != '\0' || !(value > 0.0f && value <= kLongestRun))
        return false;
    *seconds = value;
    return true;
}

/// Steps the loaded scene, prints the report and answers whether every position stayed finite.
bool runAndReport(kvr::Engine& engine, float seconds)
{
    std::vector<Watched> watched = namedEntities(engine);

    const int steps = static_cast<int>(std::ceil(seconds / kStep));
    for (int step = 1; step <= steps; ++step) {
        engine.simulate(kStep);
        const float now = static_cast<float>(step) * kStep;
        for (Watched& w : watched) {
            if (w.entity->isActive())
                w.asleepSince = -1.0f;
            else if (w.asleepSince < 0.0f)
                w.asleepSince = now;
        }
    }

    std::size_t width = std::strlen("name");
    for (const Watched& w : watched)
        width = std::max(width, w.name.size());
    std::printf("after %.2f s:\n", static_cast<double>(steps) * static_cast<double>(kStep));
    std::printf("  %-*s  %-30s  %s\n", static_cast<int>(width), "name", "position (m)", "state");
    bool finite = true;
    for (const Watched& w : watched) {
        const kvr::Point p = w.position();
        finite = finite && std::isfinite(p.getX()) && std::isfinite(p.getY()) && std::isfinite(p.getZ());
        std::printf("  %-*s  (%8.3f, %8.3f, %8.3f)  ", static_cast<int>(width), w.name.c_str(), printable(p.getX()),
            printable(p.getY()), printable(p.getZ()));
        if (w.isStatic())
            std::printf("static\n");
        else if (w.asleepSince >= 0.0f)
            std::printf("asleep since t = %.2f s\n", static_cast<double>(w.asleepSince));
        else
            std::printf("awake\n");
    }
    if (watched.empty())
        std::printf("  (the scene names no rigid body and no character)\n");
    return finite;
}

} // namespace

int main(int argc, char** argv)
{
    const char* scene = argc > 1 ? argv[1] : KVR_EXAMPLE_SCENE;
    float seconds = kDefaultSeconds;
    if (argc > 3 || (argc == 3 && !parseSeconds(argv[2], &seconds))) {
        std::fprintf(stderr, "usage: %s [scene.xml [seconds, above 0 and at most %.0f]]\n", argv[0],
            static_cast<double>(kLongestRun));
        return 2;
    }

    MallocAllocator allocator;
    kvr::MemoryManager::setAllocator(&allocator);
    int status = 0;
    {
        // The streams hold buffers of the library's, so they live inside the allocator's time.
        StderrStream errors("error: "), warnings("warning: ");
        kvr::Debug::setErrorStream(&errors);
        kvr::Debug::setWarningStream(&warnings);

        kvr::Engine engine(new kvr::DefaultProximityDetector);
        engine.setGravity(kGravity);
        // Either order works: the rigid-body and character modules register their scene tags with
        // the reader.
        auto* reader = new kvr::ReaderModule;
        engine.insert(reader);
        engine.insert(new kvr::RigidBodyModule(new kvr::KestrionSolver));
        engine.insert(new kvr::CharacterModule);

        // Every item of the scene goes into the engine, which deletes them with `destroyAll`.
        if (!reader->loadXMLFromFile(scene)) {
            std::fprintf(stderr, "%s: %s\n", scene, reader->getErrorMessage());
            status = 1;
        } else if (errors.lineCount() > 0) {
            std::fprintf(stderr, "%s: loading reported %u errors\n", scene, errors.lineCount());
            status = 1;
        } else {
            std::printf("%s\n", scene);
            if (!runAndReport(engine, seconds)) {
                std::fprintf(stderr, "%s: a body ended at a position that is not a number\n", scene);
                status = 1;
            } else if (errors.lineCount() > 0) {
                std::fprintf(stderr, "%s: stepping reported %u errors\n", scene, errors.lineCount());
                status = 1;
            }
        }
        engine.destroyAll();
        kvr::Debug::setErrorStream(nullptr);
        kvr::Debug::setWarningStream(nullptr);
    }
    kvr::MemoryManager::flush(0);
    kvr::MemoryManager::setAllocator(nullptr);
    return status;
}
