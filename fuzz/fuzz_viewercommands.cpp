// Bytes from a viewer, as the end-of-step exchange receives them, in a world with every module:
// picks, drags and releases of whatever keys the input names.

#include "kvr_fuzzworld.h"
#include "kvr_remotedebug.h"
#include "kvr_scriptedsocket.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char kCreateObject = 1;
constexpr unsigned char kPick = '+';
constexpr unsigned char kMove = ',';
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr int kSteps = 4;
    kvr::fuzz::setUpProcess();
    kvr::test::ScriptedSocket socket;
    socket.connect("viewer", 1);
    kvr::RemoteDebug::setSocket(&socket);
    // Connected first, so that the world's bodies are announced and have keys to pick.
    kvr::RemoteDebug::connect(kvr::RemoteDebug::kObjectMask);
    {
        kvr::fuzz::World world;
        kvr::RemoteDebug::flush();
        const Bytes commands = withWorldKeys(data, size, announcedObjects(socket.written));
        socket.incoming.assign(commands.begin(), commands.end());
        world.stepAndCheck(kSteps);
    }
    kvr::RemoteDebug::disconnect();
    kvr::RemoteDebug::setSocket(nullptr);
    kvr::MemoryManager::flush(0);
    return 0;
}
