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

constexpr unsigned char kCreateObject = 1;
constexpr unsigned char kAddChild = 3;
constexpr unsigned char kParameter = 5;

/// The key of the last object announced under `name`; 0 when none was.
std::uint32_t keyOf(const std::vector<test::ObjectMessage>& messages, const std::string& name)
{
    std::uint32_t key = 0;
    for (const test::ObjectMessage& message : messages)
        if (message.type == kCreateObject && message.text(5) == name)
            key = message.word(1);
    return key;
}

bool hasChild(const std::vector<test::ObjectMessage>& messages, std::uint32_t parent, std::uint32_t child)
{
    for (const test::ObjectMessage& message : messages)
        if (message.type == kAddChild && message.word(0) == parent && message.word(4) == child)
            return true;
    return false;
}

/// The wire's label hash: the sum of (i + 1) times character i.
std::uint32_t labelHash(const std::string& label)
{
    std::uint32_t hash = 0;
    for (std::size_t i = 0; i < label.size(); ++i)
        hash += std::uint32_t(i + 1) * std::uint32_t(static_cast<signed char>(label[i]));
    return hash;
}

/// Of the given labels, those published for the object, in the order they were published.
std::vector<std::string> publishedOf(
    const std::vector<test::ObjectMessage>& messages, std::uint32_t key, const std::vector<std::string>& labels)
{
    std::vector<std::string> published;
    for (const test::ObjectMessage& message : messages) {
        if (message.type != kParameter || message.word(0) != key)
            continue;
        for (const std::string& label : labels)
            if (message.word(4) == labelHash(label))
                published.push_back(label);
    }
    return published;
}

} // namespace

TEST(RigidBodyModuleDebugInformation, ViewerSeesTheSettingsInOrderAndThePoolAndSolverBeneathTheModule)
{
    GrowableMemoryBuffer buffer;
    MemoryOutputStream stream(&buffer);
    RemoteDebug::setOutputStream(&stream);
    RemoteDebug::connect(RemoteDebug::kObjectMask);
    auto* module = new RigidBodyModule(new KestrionSolver());
    const std::vector<test::ObjectMessage> messages
        = test::decodeObjectStream({buffer.getData(), buffer.getData() + buffer.getSize()});
    delete module;
    RemoteDebug::disconnect();
    RemoteDebug::setOutputStream(nullptr);

    const std::uint32_t moduleKey = keyOf(messages, "RigidBodyModule");
    const std::uint32_t poolKey = keyOf(messages, "Constraint Pool");
    const std::uint32_t solverKey = keyOf(messages, "KestrionSolver");
    ASSERT_NE(moduleKey, 0u);
    ASSERT_NE(poolKey, 0u);
    ASSERT_NE(solverKey, 0u);
    EXPECT_TRUE(hasChild(messages, moduleKey, poolKey));
    EXPECT_TRUE(hasChild(messages, moduleKey, solverKey));
    const std::vector<std::string> expected
        = {"Collision Epsilon", "Angular Damping", "Linear Damping", "Deactivation Timer", "Rest Velocity",
            "Deactivation Threshold", "Friction Operation", "Restitution Operation", "Deactivation Flushing"};
    EXPECT_EQ(publishedOf(messages, moduleKey, expected), expected);
}
