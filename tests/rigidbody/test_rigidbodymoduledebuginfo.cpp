// What a connected viewer learns of a new rigid-body module: its settings in a fixed order, and
// its contact-row pool and its solver shown beneath it.

#include "../diagnostics/kvr_wiredecoder.h"
#include "kvr_remotedebug.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "serialize/kvr_memorystream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kvr;

namespace {

/// The key of the last object announced under `name`; 0 when none was.
std::uint32_t keyOf(const std::vector<test::ObjectMessage>& messages, const std::string& name)
{
    std::uint32_t key = 0;
    // A create message holds its four-byte key at offset 1, and the name follows at offset 5.
    for (const test::ObjectMessage& message : messages)
        if (message.type == test::kCreateObjectMessage && message.text(5) == name)
            key = message.word(1);
    return key;
}

} // namespace

TEST(RigidBodyModuleDebugInformation, ViewerSeesTheSettingsInOrderAndThePoolAndSolverBeneathTheModule)
{
    GrowableMemoryBuffer buffer;
    MemoryOutputStream stream(&buffer);
    RemoteDebug::setOutputStream(&stream);
    RemoteDebug::connect(RemoteDebug::kObjectMask);
    // Built only once the stream is connected, so that what the module announces on construction
    // lands in the buffer.
    auto* module = new RigidBodyModule(new KestrionSolver());
    // Decoded before the module goes, so nothing written during its destruction is among the
    // messages checked.
    const std::vector<test::ObjectMessage> messages
        = test::decodeObjectStream({buffer.getData(), buffer.getData() + buffer.getSize()});
    delete module;
    RemoteDebug::disconnect();
    // The stream is a local, so it is detached before the test ends. Doing this ahead of the
    // assertions means that an early return from a failed one cannot leave RemoteDebug holding its
    // address.
    RemoteDebug::setOutputStream(nullptr);

    const std::uint32_t moduleKey = keyOf(messages, "RigidBodyModule");
    const std::uint32_t poolKey = keyOf(messages, "Constraint Pool");
    const std::uint32_t solverKey = keyOf(messages, "KestrionSolver");
    // A key of 0 means the name was never announced, and the parent checks below need real keys.
    ASSERT_NE(moduleKey, 0u);
    ASSERT_NE(poolKey, 0u);
    ASSERT_NE(solverKey, 0u);
    EXPECT_TRUE(test::hasChild(messages, moduleKey, poolKey));
    EXPECT_TRUE(test::hasChild(messages, moduleKey, solverKey));
    const std::vector<std::string> expected
        = {"Collision Epsilon", "Angular Damping", "Linear Damping", "Deactivation Timer", "Rest Velocity",
            "Deactivation Threshold", "Friction Operation", "Restitution Operation", "Deactivation Flushing"};
    EXPECT_EQ(test::publishedOf(messages, moduleKey, expected), expected);
}
