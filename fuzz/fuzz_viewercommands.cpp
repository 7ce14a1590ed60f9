// Bytes from a viewer, as the end-of-step exchange receives them, in a world with every module:
// picks, drags and releases of whatever keys the input names.

#include "kvr_fuzzworld.h"
#include "kvr_remotedebug.h"
#include "kvr_scriptedsocket.h"

#include <cstddef>
#include <cstdint>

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
        socket.incoming.assign(data, data + size);
        world.stepAndCheck(kSteps);
    }
    kvr::RemoteDebug::disconnect();
    kvr::RemoteDebug::setSocket(nullptr);
    kvr::MemoryManager::flush(0);
    return 0;
}
