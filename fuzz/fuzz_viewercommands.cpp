// Bytes from a viewer, as the end-of-step exchange receives them, in a world with every module:
// picks, drags and releases of whatever keys the input names. Between steps the application
// may take the drag's parts out of the engine and put them back, as an application that knows
// them for ordinary items does: the byte '!' (no command of the viewer) ends the commands of a
// step, and the byte after it says what the application does before the next.

#include "kvr_fuzzworld.h"
#include "kvr_remotedebug.h"
#include "kvr_scriptedsocket.h"
#include "rigidbody/kvr_rbspringdamper.h"
#include "rigidbody/kvr_rigidbody.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char kCreateObject = 1;
constexpr unsigned char kPick = '+';
constexpr unsigned char kMove = ',';
constexpr unsigned char kApplication = '!';
constexpr int kLeastSteps = 4;
constexpr std::size_t kMostSteps = 32;
constexpr std::size_t kMessageHeader = 5; // type byte, 32-bit length
constexpr std::size_t kKeyBytes = 4;
constexpr std::size_t kPointBytes = 16;

std::uint32_t littleEndian32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16)
        | (std::uint32_t(bytes[3]) << 24);
}

struct Announced {
    std::uint32_t key;
    bool rigidBody;
};

/// The objects that the channel announced in `written` (kind byte, key, name), each once: the
/// rigid bodies in the order of announcement, then the other objects in theirs. A body announces
/// itself again under its own class name after its bases have.
std::vector<Announced> announcedObjects(const Bytes& written)
{
    std::vector<Announced> all;
    std::set<std::uint32_t> bodyKeys;
    std::size_t at = 0;
    while (at + kMessageHeader <= written.size()) {
        const std::size_t length = littleEndian32(&written[at + 1]);
        const std::size_t payload = at + kMessageHeader;
        if (length > written.size() - payload)
            break;
        if (written[at] == kCreateObject && length > 1 + kKeyBytes) {
            const char* name = reinterpret_cast<const char*>(&written[payload + 1 + kKeyBytes]);
            const std::size_t nameRoom = length - 1 - kKeyBytes;
            const std::uint32_t key = littleEndian32(&written[payload + 1]);
            const bool body = std::string(name, strnlen(name, nameRoom)) == "RigidBody";
            all.push_back({key, body});
            if (body)
                bodyKeys.insert(key);
        }
        at = payload + length;
    }
    std::vector<Announced> bodies, others;
    std::set<std::uint32_t> seen;
    for (const Announced& object : all) {
        if (object.rigidBody)
            bodies.push_back(object);
        else if (!bodyKeys.count(object.key) && seen.insert(object.key).second)
            others.push_back(object);
    }
    bodies.insert(bodies.end(), others.begin(), others.end());
    return bodies;
}

/// Keys are tokens drawn at run time, which no stored input can know. In a pick, a key from 1 to
/// the number of announced objects stands for that object of `objects` (1 the floor, 2 the box),
/// so that picks and drags reach the world's bodies; any other key goes as it is. The walk follows the
/// exchange's reading of points closely enough for that; where it strays, the bytes are simply
/// another input.
Bytes withWorldKeys(const std::uint8_t* data, std::size_t size, const std::vector<Announced>& objects)
{
    Bytes bytes(data, data + size);
    bool anchored = false;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const unsigned char command = bytes[at++];
        if (command == kPick && at + kKeyBytes <= bytes.size()) {
            const std::uint32_t number = littleEndian32(&bytes[at]);
            bool body = false;
            if (number >= 1 && number <= objects.size()) {
                const Announced& object = objects[number - 1];
                for (std::size_t i = 0; i < kKeyBytes; ++i)
                    bytes[at + i] = static_cast<unsigned char>(object.key >> (8 * i));
                body = object.rigidBody;
            }
            at += kKeyBytes;
            anchored = body;
            if (body)
                at += kPointBytes;
        } else if (command == kMove && anchored) {
            at += kPointBytes;
        }
    }
    return bytes;
}

/// The application's side: the drag's items it has taken out of the engine and holds. It puts
/// a spring back only between two bodies of the engine, and deletes what it still holds once
/// the world is gone, as a sound application would.
class Application {
public:
    explicit Application(kvr::Engine& engine)
        : m_engine(engine)
    {
    }
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    void act(unsigned char action)
    {
        kvr::RBSpringDamper* spring = springInEngine();
        using namespace kvr::fuzz;
        switch (action % kViewerDragActionCount) {
        case kTakeSpringOut:
            if (spring && m_engine.remove(spring))
                m_springs.push_back(spring);
            break;
        case kPutSpringBack:
            if (!m_springs.empty() && inEngine(m_springs.back()->getRigidBody1())
                && inEngine(m_springs.back()->getRigidBody2())) {
                m_engine.insert(m_springs.back());
                m_springs.pop_back();
            }
            break;
        case kDestroySpring:
            if (spring)
                m_engine.destroy(spring);
            break;
        case kTakeAnchorOut: {
            kvr::RigidBody* anchor = spring ? spring->getRigidBody1()
                : m_springs.empty()         ? nullptr
                                            : m_springs.back()->getRigidBody1();
            if (anchor && m_engine.remove(anchor))
                m_anchors.push_back(anchor);
            break;
        }
        case kPutAnchorBack:
            if (!m_anchors.empty()) {
                m_engine.insert(m_anchors.back());
                m_anchors.pop_back();
            }
            break;
        case kTakeBodyOutAndBack:
            if (spring && inEngine(spring->getRigidBody2())) {
                kvr::RigidBody* body = spring->getRigidBody2();
                m_engine.remove(body);
                m_engine.insert(body);
            }
            break;
        }
    }
    /// Once the world is gone: a held spring may still refer to bodies that the world deleted,
    /// which its deletion does not touch.
    void deleteWhatIsHeld()
    {
        for (kvr::RBSpringDamper* spring : m_springs)
            delete spring;
        for (kvr::RigidBody* anchor : m_anchors)
            delete anchor;
        m_springs.clear();
        m_anchors.clear();
    }

private:
    bool inEngine(kvr::Item* item) const { return item && m_engine.contains(item); }
    /// The drag's spring: the world has no spring-dampers of its own.
    kvr::RBSpringDamper* springInEngine() const
    {
        const kvr::Array<kvr::Item*>& items = m_engine.getItems();
        for (unsigned int i = items.getSize(); i-- > 0;)
            if (items[i]->hasCapability(kvr::RBSpringDamper::classID()))
                return static_cast<kvr::RBSpringDamper*>(items[i]);
        return nullptr;
    }

    kvr::Engine& m_engine;
    std::vector<kvr::RBSpringDamper*> m_springs;
    std::vector<kvr::RigidBody*> m_anchors;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kvr::fuzz::setUpProcess();
    kvr::test::ScriptedSocket socket;
    socket.connect("viewer", 1);
    kvr::RemoteDebug::setSocket(&socket);
    // Connected first, so that the world's bodies are announced and have keys to pick.
    kvr::RemoteDebug::connect(kvr::RemoteDebug::kObjectMask);
    {
        std::optional<kvr::fuzz::World> world(std::in_place);
        kvr::RemoteDebug::flush();
        const std::vector<Announced> objects = announcedObjects(socket.written);
        Application application(world->engine);
        // The commands of each step, up to the next '!'; what a step leaves unread waits for
        // the next step.
        std::size_t at = 0;
        std::size_t steps = 0;
        while (steps < kMostSteps && (at < size || steps < kLeastSteps)) {
            if (at > 0 && at < size)
                application.act(data[at++]);
            const void* mark = at < size ? std::memchr(data + at, kApplication, size - at) : nullptr;
            const std::size_t length
                = mark ? std::size_t(static_cast<const std::uint8_t*>(mark) - (data + at)) : size - at;
            const Bytes commands = withWorldKeys(data + at, length, objects);
            socket.incoming.insert(socket.incoming.end(), commands.begin(), commands.end());
            at += length + (mark ? 1 : 0);
            world->stepAndCheck(1);
            ++steps;
        }
        world.reset();
        application.deleteWhatIsHeld();
    }
    kvr::RemoteDebug::disconnect();
    kvr::RemoteDebug::setSocket(nullptr);
    kvr::MemoryManager::flush(0);
    return 0;
}
