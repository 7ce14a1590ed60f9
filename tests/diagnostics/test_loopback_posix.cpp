// The diagnostics channels over a real TCP connection on the loopback interface: a viewer and a
// tool written from the wire formats alone talk to the remote-debugging stream and the agent.

#include "kvr_agent.h"
#include "kvr_frame.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "kvr_socket.h"
#include "kvr_testsupport.h"
#include "kvr_wiredecoder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

using namespace kvr;

namespace {

// Bounds on waiting for the other end, so that a fault shows as a failure and not as a hang.
constexpr int kWaitMilliseconds = 2000;
constexpr int kQuietMilliseconds = 100;

// A socket over POSIX TCP that connects to the loopback address only. With `oneByte` every
// read and write moves a single byte, as a congested link might.
class LoopbackSocket : public Socket {
public:
    bool oneByte = false;
    ~LoopbackSocket() override { disconnect(); }

protected:
    bool open(const char* host, unsigned int port) override
    {
        if (std::strcmp(host, "127.0.0.1") != 0 || port > 0xFFFF)
            return false;
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close();
            return false;
        }
        return true;
    }
    void close() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int read(void* buffer, unsigned int size, bool blocking) override
    {
        if (blocking) {
            pollfd wait = {m_fd, POLLIN, 0};
            if (::poll(&wait, 1, kWaitMilliseconds) <= 0)
                return -1; // a stalled peer counts as a failed transport
        }
        const ssize_t got = ::recv(m_fd, buffer, limit(size), MSG_DONTWAIT);
        return got < 0 ? -1 : int(got);
    }
    int write(const void* buffer, unsigned int size) override
    {
        const ssize_t sent = ::send(m_fd, buffer, limit(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        return sent < 0 ? 0 : int(sent);
    }

private:
    unsigned int limit(unsigned int size) const { return oneByte && size > 1 ? 1 : size; }

    int m_fd = -1;
};

// The far end: a listener on 127.0.0.1 and the connection it accepts.
class Peer {
public:
    Peer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_listener, 1);
        socklen_t length = sizeof(address);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Peer()
    {
        hangUp();
        ::close(m_listener);
    }
    unsigned int port() const { return m_port; }
    void accept() { m_fd = ::accept(m_listener, nullptr, nullptr); }
    void hangUp()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    void send(const std::vector<unsigned char>& bytes)
    {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t sent = ::send(m_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            at += std::size_t(sent);
        }
    }
    /// Reads until `count` bytes came or nothing comes for `quiet` milliseconds.
    std::vector<unsigned char> receive(std::size_t count, int quiet = kWaitMilliseconds)
    {
        std::vector<unsigned char> bytes;
        unsigned char chunk[4096];
        while (bytes.size() < count) {
            pollfd wait = {m_fd, POLLIN, 0};
            if (::poll(&wait, 1, quiet) <= 0)
                break;
            const ssize_t got = ::recv(m_fd, chunk, sizeof(chunk), 0);
            if (got <= 0)
                break;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        return bytes;
    }

private:
    int m_listener = -1;
    int m_fd = -1;
    unsigned int m_port = 0;
};

// Lets the agent read until `done` holds, without asserting how long it takes.
template <class Condition> void pollAgentUntil(Condition done)
{
    for (int attempt = 0; attempt < 200 && !done(); ++attempt) {
        Agent::pollInput();
        if (!done())
            ::usleep(1000);
    }
}

class LoopbackTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { socket.oneByte = GetParam(); }
    void TearDown() override
    {
        RemoteDebug::disconnect();
        RemoteDebug::setSocket(nullptr);
        Agent::disconnect();
        Agent::setSocket(nullptr);
        Profiler::setEnabled(false);
    }

    // Outlives the channels that use it: they are cleared before it goes.
    LoopbackSocket socket;
};

} // namespace

TEST_P(LoopbackTest, AViewerReadsTheWholeObjectStream)
{
    Peer viewer;
    ASSERT_FALSE(socket.connect("localhost", viewer.port())); // loopback address only
    ASSERT_TRUE(socket.connect("127.0.0.1", viewer.port()));
    viewer.accept();
    RemoteDebug::setSocket(&socket);
    RemoteDebug::connect(RemoteDebug::kObjectMask);

    int body = 0, geometry = 0;
    RemoteDebug::createObject(&body, RemoteDebug::kPlainObject, "Item", RemoteDebug::kObjectMask);
    RemoteDebug::createObject(&body, RemoteDebug::kPlainObject, "RigidBody", RemoteDebug::kObjectMask);
    RemoteDebug::createObject(&geometry, RemoteDebug::kSphereShape, "Sphere", RemoteDebug::kObjectMask);
    RemoteDebug::addChild(&body, &geometry, RemoteDebug::kObjectMask);
    const Frame frame(Point(1, 2, 3));
    RemoteDebug::writeParameter(frame, &body, true, "Frame", RemoteDebug::kObjectMask);
    const bool sleeping = true;
    RemoteDebug::writeParameter(sleeping, &body, false, "Sleeping", RemoteDebug::kObjectMask);
    RemoteDebug::writeParameter(static_cast<const void*>(&geometry), &body, true, "Shape", RemoteDebug::kObjectMask);
    RemoteDebug::removeObject(&geometry, RemoteDebug::kObjectMask);
    RemoteDebug::flush();

    // The viewer reads until the stream goes quiet; every message must have arrived whole.
    std::vector<unsigned char> rest;
    const std::vector<test::ObjectMessage> messages
        = test::decodeObjectStream(viewer.receive(~std::size_t(0), kQuietMilliseconds), &rest);
    EXPECT_TRUE(rest.empty());
    ASSERT_EQ(messages.size(), 8u);
    EXPECT_EQ(messages[1].text(5), "RigidBody");
    const std::uint32_t bodyKey = messages[0].word(1);
    const std::uint32_t geometryKey = messages[2].word(1);
    EXPECT_EQ(messages[1].word(1), bodyKey);
    EXPECT_EQ(messages[2].payload[0], RemoteDebug::kSphereShape);
    EXPECT_EQ(messages[3].type, 3);
    EXPECT_EQ(messages[3].word(0), bodyKey);
    EXPECT_EQ(messages[3].word(4), geometryKey);
    EXPECT_EQ(messages[4].payload[8], 6);
    EXPECT_EQ(messages[4].text(9 + 52), "Frame");
    EXPECT_EQ(messages[5].payload[8], 10);
    EXPECT_EQ(messages[5].payload[9], 1);
    EXPECT_EQ(messages[6].word(9), geometryKey);
    EXPECT_EQ(messages[7].type, 2);
    EXPECT_EQ(messages[7].word(0), geometryKey);

    // Keys the viewer may send back: the body's resolves, the removed geometry's is stale.
    EXPECT_EQ(RemoteDebug::findObject(bodyKey), &body);
    EXPECT_EQ(RemoteDebug::findObject(geometryKey), nullptr);
    RemoteDebug::removeObject(&body, RemoteDebug::kObjectMask);
}

TEST_P(LoopbackTest, AToolTalksToTheAgent)
{
    Peer tool;
    ASSERT_TRUE(socket.connect("127.0.0.1", tool.port()));
    tool.accept();
    Agent::setSocket(&socket);

    tool.send(test::controlMessage(2, 0)); // accept
    Agent::connect();
    ASSERT_TRUE(Agent::isConnected());

    tool.send(test::controlMessage(1, 1));
    pollAgentUntil([] { return Profiler::isEnabled(); });
    EXPECT_TRUE(Profiler::isEnabled());

    Agent::sendDebugMsg(Agent::kWarningMessage, "over the wire");
    const std::vector<test::AgentMessage> messages = test::decodeAgentStream(tool.receive(12 + 13 + 5));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].magic, 0xAE9402CDu);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(messages[0].payload.data() + 3)), "over the wire");

    // Random messages, a length of 0xFFFFFFF4 and a profiler switch behind them: nothing
    // crashes or hangs, whatever the agent makes of them.
    std::mt19937 random(4242);
    for (int i = 0; i < 50; ++i) {
        std::vector<unsigned char> payload(random() % 64);
        for (unsigned char& byte : payload)
            byte = static_cast<unsigned char>(random());
        tool.send(test::agentMessage(static_cast<unsigned char>(random() % 8), payload));
    }
    std::vector<unsigned char> huge = test::agentMessage(3, {});
    huge[8] = huge[9] = huge[10] = 0xFF;
    huge[11] = 0xF4;
    tool.send(huge);
    for (int i = 0; i < 20; ++i)
        Agent::pollInput();

    // The tool goes away: sending and polling go on quietly.
    tool.hangUp();
    Agent::sendDebugMsg(Agent::kInfoMessage, "nobody listens");
    Agent::pollInput();
    Agent::disconnect();
    EXPECT_FALSE(Agent::isConnected());
}

TEST_P(LoopbackTest, ConnectGivesUpWhenTheToolHangsUpWithoutAccepting)
{
    Peer tool;
    ASSERT_TRUE(socket.connect("127.0.0.1", tool.port()));
    tool.accept();
    Agent::setSocket(&socket);
    tool.send(test::controlMessage(1, 0)); // not an acceptance
    tool.hangUp();
    Agent::connect();
    EXPECT_FALSE(Agent::isConnected());
    EXPECT_TRUE(test::contains(test::warnings(), "went away"));
}

INSTANTIATE_TEST_SUITE_P(Transfers, LoopbackTest, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OneByteAtATime" : "Whole"; });
