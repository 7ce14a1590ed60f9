// The diagnostics channels over a real TCP connection on the loopback interface: a viewer and a
// tool written from the wire formats alone talk to the remote-debugging stream, the viewer's
// exchange and the agent.

#include "kvr_agent.h"
#include "kvr_engine.h"
#include "kvr_frame.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "kvr_socket.h"
#include "kvr_testsupport.h"
#include "kvr_wiredecoder.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

// The viewer's commands, written from their wire format: a byte, then little-endian words.
void appendWord(std::vector<unsigned char>& bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<unsigned char>(value >> shift));
}

void appendPoint(std::vector<unsigned char>& bytes, float x, float y, float z)
{
    for (float value : {x, y, z, 0.0f}) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        appendWord(bytes, bits);
    }
}

std::vector<unsigned char> pickCommand(std::uint32_t key, float x, float y, float z)
{
    std::vector<unsigned char> bytes {'+'};
    appendWord(bytes, key);
    appendPoint(bytes, x, y, z);
    return bytes;
}

std::vector<unsigned char> moveCommand(float x, float y, float z)
{
    std::vector<unsigned char> bytes {','};
    appendPoint(bytes, x, y, z);
    return bytes;
}

const std::vector<unsigned char> kEndCommand {'*'};

// What the viewer learnt from the stream: the keys that the last create-object message of each
// key named, the keys removed, the end-of-step marks, and the x of each body's last frame.
struct ViewerModel {
    std::vector<std::pair<std::uint32_t, std::string>> names;
    std::vector<std::uint32_t> removed;
    int steps = 0;
    std::vector<std::pair<std::uint32_t, float>> lastFrameX;

    void read(const std::vector<test::ObjectMessage>& messages)
    {
        for (const test::ObjectMessage& message : messages) {
            if (message.type == 0)
                ++steps;
            else if (message.type == 1)
                names.emplace_back(message.word(1), message.text(5));
            else if (message.type == 2)
                removed.push_back(message.word(0));
            else if (message.type == 5 && message.word(4) == test::labelHash("Frame") && message.payload[8] == 6) {
                // The frame: nine singles of the base, then the origin.
                const std::uint32_t bits = message.word(9 + 36);
                float x;
                std::memcpy(&x, &bits, sizeof(x));
                lastFrameX.emplace_back(message.word(0), x);
            }
        }
    }
    std::vector<std::uint32_t> keysNamed(const std::string& name) const
    {
        std::vector<std::uint32_t> keys;
        for (const auto& entry : names)
            if (entry.second == name && std::find(keys.begin(), keys.end(), entry.first) == keys.end())
                keys.push_back(entry.first);
        return keys;
    }
    float frameX(std::uint32_t key) const
    {
        float x = -1.0f;
        for (const auto& entry : lastFrameX)
            if (entry.first == key)
                x = entry.second;
        return x;
    }
};

} // namespace

TEST_P(LoopbackTest, AViewerDragsABodyAndLetsGo)
{
    Peer viewer;
    ASSERT_TRUE(socket.connect("127.0.0.1", viewer.port()));
    viewer.accept();
    RemoteDebug::setSocket(&socket);
    RemoteDebug::connect(RemoteDebug::kObjectMask);
    {
        Engine engine(nullptr);
        engine.setGravity(Vector(0, 0, 0));
        engine.insert(new RigidBodyModule(new KestrionSolver));
        engine.insert(new RigidBody(Frame(), 1.0f, InertiaTensor(1.0f)));
        RigidBody* doomed = new RigidBody(Frame(Point(0, 5, 0)), 1.0f, InertiaTensor(1.0f));
        engine.insert(doomed);

        // A step lets the viewer see the world; it learns the two bodies' keys, then one of them goes.
        viewer.send(kEndCommand);
        engine.simulate(1.0f / 60);
        engine.destroy(doomed);
        viewer.send(kEndCommand);
        engine.simulate(1.0f / 60);
        ViewerModel model;
        model.read(test::decodeObjectStream(viewer.receive(~std::size_t(0), kQuietMilliseconds)));
        ASSERT_EQ(model.steps, 2);
        const std::vector<std::uint32_t> bodies = model.keysNamed("RigidBody");
        ASSERT_EQ(bodies.size(), 2u);
        // The module's detector prototypes come and go too; of the bodies, one went.
        std::vector<std::uint32_t> removedBodies;
        for (const std::uint32_t key : model.removed)
            if (std::find(bodies.begin(), bodies.end(), key) != bodies.end())
                removedBodies.push_back(key);
        ASSERT_EQ(removedBodies.size(), 1u);
        const std::uint32_t stale = removedBodies[0];
        const std::uint32_t live = bodies[0] == stale ? bodies[1] : bodies[0];

        // Picks of the removed body and of words no key had take no point; then the live body is
        // picked at its centre and pulled to x = 1 for a second.
        std::vector<unsigned char> commands;
        for (const std::uint32_t nothing : {stale, 0xFFFFFFF4u}) {
            commands.push_back('+');
            appendWord(commands, nothing);
        }
        const std::vector<unsigned char> pick = pickCommand(live, 0, 0, 0);
        commands.insert(commands.end(), pick.begin(), pick.end());
        const int dragSteps = 60;
        for (int i = 0; i < dragSteps; ++i) {
            const std::vector<unsigned char> move = moveCommand(1, 0, 0);
            commands.insert(commands.end(), move.begin(), move.end());
            commands.push_back('*');
        }
        viewer.send(commands);
        for (int i = 0; i < dragSteps; ++i)
            engine.simulate(1.0f / 60);
        std::vector<unsigned char> rest;
        model.read(test::decodeObjectStream(viewer.receive(~std::size_t(0), kQuietMilliseconds), &rest));
        EXPECT_TRUE(rest.empty());
        EXPECT_EQ(model.steps, 2 + dragSteps);
        // The anchor is a body of its own, and the spring brought the dragged one most of the way.
        EXPECT_EQ(model.keysNamed("RigidBody").size(), 3u);
        EXPECT_EQ(model.keysNamed("RBSpringDamper").size(), 1u);
        EXPECT_GT(model.frameX(live), 0.8f);
        EXPECT_LT(model.frameX(live), 1.2f);

        // Random bytes, the end commands that a cut-short command may swallow behind them, then a
        // viewer that hangs up: every step comes back, and the world is whole.
        std::mt19937 random(2136);
        std::vector<unsigned char> noise;
        for (int step = 0; step < 20; ++step) {
            for (unsigned int i = random() % 40; i > 0; --i)
                noise.push_back(static_cast<unsigned char>(random()));
            noise.insert(noise.end(), 21, '*');
        }
        viewer.send(noise);
        for (int step = 0; step < 20; ++step)
            engine.simulate(1.0f / 60);
        viewer.hangUp();
        for (int step = 0; step < 3; ++step)
            engine.simulate(1.0f / 60);
        engine.destroyAll();
    }
    MemoryManager::flush(0);
}

INSTANTIATE_TEST_SUITE_P(Transfers, LoopbackTest, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OneByteAtATime" : "Whole"; });
