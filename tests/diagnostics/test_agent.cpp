#include "kvr_agent.h"
#include "kvr_memorymanager.h"
#include "kvr_memoryprofiler.h"
#include "kvr_profiler.h"
#include "kvr_scriptedsocket.h"
#include "kvr_testsupport.h"
#include "kvr_timer.h"
#include "kvr_wiredecoder.h"

#include <gtest/gtest.h>

#include <random>

using namespace kvr;
using test::AgentMessage;

namespace {

// A connected agent over a scripted socket; the agent and the profiler are reset afterwards.
class AgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_socket.connect("tool", 1);
        Agent::setSocket(&m_socket);
        m_socket.give(test::controlMessage(2, 0));
        Agent::connect();
        ASSERT_TRUE(Agent::isConnected());
    }
    void TearDown() override
    {
        Agent::disconnect();
        Agent::setSocket(nullptr);
        Agent::setTimer(nullptr);
        Agent::setMemoryProfiler(nullptr);
        Profiler::setEnabled(false);
    }
    std::vector<AgentMessage> sent()
    {
        m_socket.flush();
        return test::decodeAgentStream(m_socket.written);
    }
    // A timer that has certainly passed any delay: the delay is set below zero.
    void timerPastDelay()
    {
        Agent::setTimer(&m_timer);
        Agent::setAutoSendDelay(-1.0f);
    }

    test::ScriptedSocket m_socket;
    Timer m_timer;
};

} // namespace

TEST(AgentConnect, ReportsAMissingOrClosedSocketAndAPeerThatGoesAway)
{
    {
        test::ExpectedErrors expected("Socket must be set before connecting.");
        Agent::connect();
    }
    test::ScriptedSocket socket;
    Agent::setSocket(&socket);
    {
        test::ExpectedErrors expected("Socket must be connected.");
        Agent::connect();
    }
    socket.connect("tool", 1); // a peer that sends nothing and then fails
    Agent::connect();
    EXPECT_FALSE(Agent::isConnected());
    EXPECT_TRUE(test::contains(test::warnings(), "went away"));
    Agent::setSocket(nullptr);
}

TEST(AgentConnect, WaitsForAnAcceptThatArrivesOnlyWhileItWaits)
{
    // A peer whose answer is not there yet when the agent first looks, as over a real network.
    class LatePeer : public test::ScriptedSocket {
    protected:
        int read(void* buffer, unsigned int size, bool blocking) override
        {
            return blocking ? ScriptedSocket::read(buffer, size, blocking) : 0;
        }
    } socket;
    socket.connect("tool", 1);
    socket.give(test::controlMessage(2, 0));
    Agent::setSocket(&socket);
    Agent::connect();
    EXPECT_TRUE(Agent::isConnected());
    EXPECT_TRUE(socket.incoming.empty());
    {
        test::ExpectedErrors expected("Agent is connected already.");
        Agent::connect();
    }
    EXPECT_TRUE(Agent::isConnected());
    Agent::disconnect();
    Agent::setSocket(nullptr);
}

TEST_F(AgentTest, ADebugMessageIsHeaderLengthTypeTextAndTwoBytes)
{
    Agent::sendDebugMsg(static_cast<Agent::DebugMessageType>(7), "hi");
    const std::vector<AgentMessage> messages = sent();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].magic, 0xAE9402CDu);
    EXPECT_EQ(messages[0].type, 0);
    EXPECT_EQ(messages[0].reserved, (std::vector<unsigned char> {0, 0, 0}));
    EXPECT_EQ(messages[0].payload, (std::vector<unsigned char> {0, 2, 7, 'h', 'i', 0, 0}));
}

TEST_F(AgentTest, LongTextIsCutTo1023Characters)
{
    const std::string text(2000, 'x');
    Agent::sendDebugMsg(Agent::kInfoMessage, text.c_str());
    const std::vector<AgentMessage> messages = sent();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].payload.size(), 1028u);
    EXPECT_EQ(messages[0].payload[0], 0x03);
    EXPECT_EQ(messages[0].payload[1], 0xFF);
}

TEST_F(AgentTest, HandlesEveryCompleteMessageAndWaitsForTheRest)
{
    std::vector<unsigned char> two = test::controlMessage(1, 1);
    const std::vector<unsigned char> off = test::controlMessage(1, 0);
    two.insert(two.end(), off.begin(), off.end());
    const std::vector<unsigned char> on = test::controlMessage(1, 1);
    two.insert(two.end(), on.begin(), on.begin() + 7); // a header split over two reads
    m_socket.give(two);
    Agent::pollInput();
    EXPECT_FALSE(Profiler::isEnabled()); // on, then off; the third is incomplete
    m_socket.give({on.begin() + 7, on.end()});
    Agent::pollInput();
    EXPECT_TRUE(Profiler::isEnabled());
}

TEST_F(AgentTest, UnknownControlCodesWarnAndOpenStreamIsAnnounced)
{
    std::vector<unsigned char> name(256, 0);
    std::memcpy(name.data(), "physics", 7);
    test::appendBigEndian32(name, 42);
    m_socket.give(test::controlMessage(9, 0));
    m_socket.give(test::agentMessage(5, name));
    Agent::pollInput();
    EXPECT_TRUE(test::contains(test::warnings(), "Agent - Got unknown control-message"));
    EXPECT_TRUE(test::contains(test::infos(), "Open debug stream: physics:42"));
}

TEST_F(AgentTest, MalformedMessagesAreIgnoredAndTheStreamGoesOn)
{
    std::vector<unsigned char> unterminated(256, 'n');
    test::appendBigEndian32(unterminated, 1);
    m_socket.give(test::agentMessage(3, {1})); // a control message too short
    m_socket.give(test::agentMessage(5, unterminated)); // a name without its zero
    Agent::pollInput();
    EXPECT_FALSE(Profiler::isEnabled());
    EXPECT_FALSE(test::contains(test::infos(), "Open debug stream"));
}

TEST_F(AgentTest, AHeaderLongerThanAnyMessageIsReportedAndTheNextHeaderIsRead)
{
    // Lengths that the protocol never sends: one past the longest debug message, one that
    // needs more than the buffer, one that wraps to 0 when 12 is added in 32 bits and the
    // largest, with as much payload as a peer might send. Each is dropped with whatever follows
    // it up to the next magic number, read in pieces of every size, and the control message
    // behind it is handled.
    struct Case {
        std::uint32_t declared;
        std::size_t sent;
    };
    for (const Case& c : {Case {1029, 1029}, Case {5000, 5000}, Case {0xFFFFFFF4u, 40}, Case {0xFFFFFFF0u, 0}}) {
        for (const unsigned int readLimit : {1u, 7u, 700u, 4096u}) {
            SCOPED_TRACE(testing::Message() << c.declared << " bytes read " << readLimit << " at a time");
            Profiler::setEnabled(false);
            std::vector<unsigned char> message = test::agentMessage(3, std::vector<unsigned char>(c.sent, 0xAE));
            for (int i = 0; i < 4; ++i)
                message[8 + i] = static_cast<unsigned char>(c.declared >> (24 - 8 * i));
            const std::size_t warningsBefore = test::warnings().lines.size();
            m_socket.give(message);
            m_socket.give(test::controlMessage(1, 1));
            m_socket.readLimit = readLimit;
            for (int poll = 0; poll < 20000 && !m_socket.incoming.empty(); ++poll)
                Agent::pollInput();
            Agent::pollInput();
            EXPECT_TRUE(Profiler::isEnabled());
            ASSERT_EQ(test::warnings().lines.size(), warningsBefore + 1);
            EXPECT_NE(test::warnings().lines.back().find("longer than any the protocol sends"), std::string::npos);
        }
    }
}

TEST_F(AgentTest, TheLongestMessageOfTheProtocolIsReadWhole)
{
    // The control message behind 1028 bytes of payload is handled, and nothing is reported.
    m_socket.give(test::agentMessage(0, std::vector<unsigned char>(1028, 0)));
    m_socket.give(test::controlMessage(1, 1));
    m_socket.readLimit = 300;
    for (int poll = 0; poll < 20 && !m_socket.incoming.empty(); ++poll)
        Agent::pollInput();
    Agent::pollInput();
    EXPECT_TRUE(Profiler::isEnabled());
    EXPECT_FALSE(test::contains(test::warnings(), "longer than any"));
}

TEST_F(AgentTest, RandomBytesNeverCrashTheAgent)
{
    std::mt19937 random(20261228);
    std::vector<unsigned char> bytes(1 << 16);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(random());
    // Valid headers with random types and lengths among the noise.
    for (int i = 0; i < 64; ++i) {
        std::vector<unsigned char> payload(random() % 300);
        for (unsigned char& byte : payload)
            byte = static_cast<unsigned char>(random());
        const std::vector<unsigned char> message
            = test::agentMessage(static_cast<unsigned char>(random() % 7), payload);
        bytes.insert(bytes.end(), message.begin(), message.end());
    }
    m_socket.give(bytes);
    m_socket.readLimit = 1;
    for (int i = 0; i < 1000 && !m_socket.incoming.empty(); ++i) {
        m_socket.readLimit = 1 + random() % 5000;
        Agent::pollInput();
    }
    SUCCEED();
}

TEST_F(AgentTest, StatisticsNeedTheProfilerATimerAndTheDelay)
{
    Profiler::setEnabled(true);
    Agent::sendPerformanceStatistics(); // no timer: nothing, and no crash
    Agent::setTimer(&m_timer);
    Agent::setAutoSendDelay(1e9f);
    Agent::sendPerformanceStatistics(); // below the delay
    EXPECT_TRUE(sent().empty());

    Profiler::setEnabled(false);
    timerPastDelay();
    Agent::sendPerformanceStatistics(); // profiler off
    EXPECT_TRUE(sent().empty());

    Profiler::setEnabled(true);
    Profiler::reset();
    Profiler::begin(Profiler::kSimulate);
    Profiler::end(Profiler::kSimulate);
    Agent::sendPerformanceStatistics();
    const std::vector<AgentMessage> messages = sent();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, 2);
    ASSERT_EQ(messages[0].payload.size(), 1024u);
    EXPECT_EQ(test::bigEndian32(messages[0].payload.data() + 512), 1u); // the count of task 0
    EXPECT_EQ(test::bigEndian32(messages[0].payload.data() + 516), 0u);
    Profiler::reset();
}

TEST_F(AgentTest, MemoryProfilesGoOutForChangedTypesOnly)
{
    MemoryProfiler profiler;
    MemoryManager::setMemoryProfiler(&profiler);
    Agent::disconnect(); // the profiler is set before connecting
    Agent::setMemoryProfiler(&profiler);
    m_socket.give(test::controlMessage(2, 0));
    Agent::connect();
    timerPastDelay();
    void* block = MemoryManager::allocate(100, "AgentTestBlock");
    Agent::sendMemoryProfile();
    std::vector<AgentMessage> messages = sent();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, 4);
    ASSERT_EQ(messages[0].payload.size(), 72u);
    EXPECT_STREQ(reinterpret_cast<const char*>(messages[0].payload.data()), "AgentTestBlock");
    EXPECT_EQ(messages[0].payload[63], 0);
    EXPECT_EQ(test::bigEndian32(messages[0].payload.data() + 64), 1u);
    EXPECT_EQ(test::bigEndian32(messages[0].payload.data() + 68), 100u);

    m_socket.written.clear();
    Agent::sendMemoryProfile();
    EXPECT_TRUE(sent().empty());
    MemoryManager::deallocate(block);
    Agent::disconnect();
    MemoryManager::setMemoryProfiler(nullptr);
    Agent::setMemoryProfiler(nullptr);
}

TEST_F(AgentTest, ReplacingTheSocketOrTheProfilerWhileConnectedIsReportedAndDone)
{
    {
        test::ExpectedErrors expected("Can not set socket while connected.");
        Agent::setSocket(&m_socket);
    }
    EXPECT_EQ(Agent::getSocket(), &m_socket);
    MemoryProfiler profiler;
    {
        test::ExpectedErrors expected("Can not set profiler while connected.");
        Agent::setMemoryProfiler(&profiler);
    }
    EXPECT_EQ(Agent::getMemoryProfiler(), &profiler);
    Agent::disconnect(); // while the profiler is still there to be sent
    Agent::setMemoryProfiler(nullptr);
}
