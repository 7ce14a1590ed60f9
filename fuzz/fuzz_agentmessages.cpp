// Bytes from a remote tool, as the agent receives them: first while it waits for the tool to
// accept, then while it polls during a run that sends figures and text.

#include "kvr_agent.h"
#include "kvr_fuzzworld.h"
#include "kvr_memoryprofiler.h"
#include "kvr_profiler.h"
#include "kvr_scriptedsocket.h"
#include "kvr_timer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr int kPolls = 4;
    kvr::fuzz::setUpProcess();
    {
        kvr::test::ScriptedSocket socket;
        kvr::Timer timer;
        socket.connect("tool", 1);
        // A few bytes at a time, so that messages arrive split across polls.
        socket.readLimit = size > 0 ? 1u + data[0] % 64u : 1u;
        socket.incoming.assign(data, data + size);
        kvr::Agent::setSocket(&socket);
        kvr::Agent::setTimer(&timer);
        kvr::Agent::setAutoSendDelay(-1.0f); // every poll sends what it has
        kvr::Agent::connect();
        for (int i = 0; i < kPolls && !socket.incoming.empty(); ++i) {
            kvr::Agent::pollInput();
            kvr::Agent::sendDebugMsg(kvr::Agent::kInfoMessage, "step");
            kvr::Agent::sendPerformanceStatistics();
            kvr::Agent::autoFlush();
        }
        kvr::Agent::disconnect();
        kvr::Agent::setSocket(nullptr);
        kvr::Agent::setTimer(nullptr);
        kvr::Profiler::setEnabled(false);
    }
    kvr::MemoryManager::flush(0);
    return 0;
}
