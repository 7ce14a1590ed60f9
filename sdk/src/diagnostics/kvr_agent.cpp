#include "kvr_agent.h"

#include "kvr_debug.h"
#include "kvr_memoryprofiler.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "kvr_socket.h"
#include "kvr_timer.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kvr {

namespace {

// Control codes of the peer's control message.
enum ControlCode : unsigned char {
    kControlNothing = 0,
    kControlProfiler = 1,
    kControlAccept = 2,
    kControlReserved3 = 3,
    kControlReserved4 = 4,
};

constexpr unsigned int kControlPayload = 4;
constexpr unsigned int kStreamNameSize = 256;
constexpr unsigned int kOpenStreamPayload = kStreamNameSize + 4;
constexpr unsigned int kTypeNameSize = 64;
constexpr unsigned int kMemoryProfilePayload = kTypeNameSize + 8;
constexpr unsigned int kPerformancePayload = Profiler::kTaskCount * 8;
// The length field, the type byte, the zero byte after the text and one byte of no meaning.
constexpr unsigned int kDebugMessageOverhead = 5;
// The longest payload of any message of the protocol: a debug message with the longest text.
constexpr std::uint32_t kLongestPayload = Agent::kMaxDebugText + kDebugMessageOverhead;
static_assert(kLongestPayload + Agent::kHeaderSize <= Agent::kReceiveCapacity, "every message fits the buffer");
constexpr float kDefaultAutoSendDelay = 0.05f;
constexpr double kMicrosecondsPerSecond = 1e6;
constexpr double kTwoToThe32 = 4294967296.0;

// The agent's process-wide state, constant-initialised: nothing is made at load or on use.
struct AgentState {
    Socket* socket = nullptr;
    Timer* timer = nullptr;
    MemoryProfiler* memoryProfiler = nullptr;
    Engine* engine = nullptr;
    bool connected = false;
    float autoSendDelay = kDefaultAutoSendDelay;
    unsigned char received[Agent::kReceiveCapacity] = {};
    unsigned int receivedLength = 0;
    // After a header that declared more than any message holds: its length can't be trusted,
    // so input is dropped up to the next magic number.
    bool seekingHeader = false;
};
AgentState s_agent;

void putBigEndian16(unsigned char* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<unsigned char>(value >> 8);
    bytes[1] = static_cast<unsigned char>(value);
}

void putBigEndian32(unsigned char* bytes, std::uint32_t value)
{
    bytes[0] = static_cast<unsigned char>(value >> 24);
    bytes[1] = static_cast<unsigned char>(value >> 16);
    bytes[2] = static_cast<unsigned char>(value >> 8);
    bytes[3] = static_cast<unsigned char>(value);
}

std::uint16_t getBigEndian16(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

std::uint32_t getBigEndian32(const unsigned char* bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8)
        | std::uint32_t(bytes[3]);
}

// Magic, type, three zero bytes, payload length.
void sendHeader(Agent::MessageType type, std::uint32_t payloadLength)
{
    unsigned char header[Agent::kHeaderSize] = {};
    putBigEndian32(header, Agent::kMagic);
    header[4] = type;
    putBigEndian32(header + 8, payloadLength);
    s_agent.socket->send(header, sizeof(header));
}

// Seconds as whole microseconds, of which the wire carries the low 32 bits.
std::uint32_t toMicroseconds(float seconds)
{
    const double microseconds = std::floor(static_cast<double>(seconds) * kMicrosecondsPerSecond);
    if (!(microseconds >= 0) || !std::isfinite(microseconds))
        return 0;
    return static_cast<std::uint32_t>(std::fmod(microseconds, kTwoToThe32));
}

void handleControl(const unsigned char* payload, std::uint32_t length)
{
    if (length < kControlPayload)
        return;
    const unsigned char code = payload[0];
    const std::uint16_t value = getBigEndian16(payload + 2);
    switch (code) {
    case kControlProfiler:
        Profiler::setEnabled(value != 0);
        break;
    case kControlAccept:
        s_agent.connected = true;
        break;
    case kControlNothing:
    case kControlReserved3:
    case kControlReserved4:
        break;
    default:
        KVR_WARNING("Agent - Got unknown control-message");
        break;
    }
}

void handleOpenStream(const unsigned char* payload, std::uint32_t length)
{
    if (length < kOpenStreamPayload)
        return;
    // A name without its zero byte inside its field is not a name.
    const void* terminator = std::memchr(payload, 0, kStreamNameSize);
    if (!terminator)
        return;
    const char* name = reinterpret_cast<const char*>(payload);
    const unsigned int number = getBigEndian32(payload + kStreamNameSize);
    KVR_INFO("Open debug stream: " << name << ":" << number);
}

void handleMessage(const unsigned char* message, std::uint32_t payloadLength)
{
    if (getBigEndian32(message) != Agent::kMagic)
        return;
    const unsigned char* payload = message + Agent::kHeaderSize;
    switch (message[4]) {
    case Agent::kControlMessage:
        handleControl(payload, payloadLength);
        break;
    case Agent::kOpenStreamMessage:
        handleOpenStream(payload, payloadLength);
        break;
    default:
        break;
    }
}

void dropReceived(unsigned int count)
{
    std::memmove(s_agent.received, s_agent.received + count, s_agent.receivedLength - count);
    s_agent.receivedLength -= count;
}

// Drops input up to the next magic number; false while none has arrived. The last bytes, which
// may be the start of one, are kept.
bool seekHeader()
{
    unsigned char magic[4];
    putBigEndian32(magic, Agent::kMagic);
    unsigned int start = 0;
    while (start + sizeof(magic) <= s_agent.receivedLength) {
        if (std::memcmp(s_agent.received + start, magic, sizeof(magic)) == 0) {
            dropReceived(start);
            s_agent.seekingHeader = false;
            return true;
        }
        ++start;
    }
    dropReceived(start);
    return false;
}

// Handles every complete message in the receive buffer. A header that declares more than any
// message of the protocol holds is reported and dropped, and reading goes on from the next
// header, so that a damaged or hostile length never swallows the messages behind it.
void handleReceived()
{
    for (;;) {
        if (s_agent.seekingHeader && !seekHeader())
            return;
        if (s_agent.receivedLength < Agent::kHeaderSize)
            return;
        const std::uint32_t payloadLength = getBigEndian32(s_agent.received + 8);
        if (payloadLength > kLongestPayload) {
            KVR_WARNING("Agent - Dropped a message declaring " << payloadLength
                                                               << " bytes, longer than any the protocol sends");
            dropReceived(Agent::kHeaderSize);
            s_agent.seekingHeader = true;
            continue;
        }
        const unsigned int total = payloadLength + Agent::kHeaderSize;
        if (s_agent.receivedLength < total)
            return;
        handleMessage(s_agent.received, payloadLength);
        dropReceived(total);
    }
}

} // namespace

void Agent::connect()
{
    if (s_agent.connected) {
        KVR_ERROR("Agent is connected already.");
        return;
    }
    if (!s_agent.socket) {
        KVR_ERROR("Socket must be set before connecting.");
        return;
    }
    if (!s_agent.socket->isConnected()) {
        KVR_ERROR("Socket must be connected.");
        return;
    }
    pollInput();
    while (!s_agent.connected) {
        // Waits for the next byte rather than polling; a transport that fails ends the wait.
        if (s_agent.receivedLength == kReceiveCapacity
            || s_agent.socket->receiveBlocking(s_agent.received + s_agent.receivedLength, 1) != 1) {
            KVR_WARNING("Agent - the peer went away before accepting the connection");
            return;
        }
        ++s_agent.receivedLength;
        handleReceived();
        pollInput();
    }
}

void Agent::disconnect()
{
    if (!s_agent.connected)
        return;
    sendMemoryProfile();
    flush();
    s_agent.connected = false;
}

bool Agent::isConnected() { return s_agent.connected; }

void Agent::pollInput()
{
    Socket* socket = s_agent.socket;
    if (!socket || !socket->isConnected())
        return;
    s_agent.receivedLength
        += socket->receive(s_agent.received + s_agent.receivedLength, kReceiveCapacity - s_agent.receivedLength);
    handleReceived();
}

void Agent::flush()
{
    if (s_agent.connected && s_agent.socket)
        s_agent.socket->flush();
    RemoteDebug::flush();
}

void Agent::autoFlush()
{
    if (!s_agent.socket)
        return;
    // Without a timer there is no delay to wait for.
    if (s_agent.timer) {
        if (!(s_agent.timer->getTime() > s_agent.autoSendDelay))
            return;
        s_agent.timer->reset();
    }
    s_agent.socket->flush();
}

void Agent::sendDebugMsg(DebugMessageType type, const char* text)
{
    if (!s_agent.connected || !s_agent.socket)
        return;
    if (!text)
        text = "";
    const unsigned int length = static_cast<unsigned int>(strnlen(text, kMaxDebugText));
    sendHeader(kDebugMessage, length + kDebugMessageOverhead);
    unsigned char head[3];
    putBigEndian16(head, static_cast<std::uint16_t>(length));
    head[2] = type;
    s_agent.socket->send(head, sizeof(head));
    s_agent.socket->send(text, length);
    const unsigned char tail[2] = {0, 0};
    s_agent.socket->send(tail, sizeof(tail));
    s_agent.socket->flush();
}

void Agent::sendPerformanceStatistics()
{
    // Statistics wait for the timer's delay, so none go without a timer.
    if (!s_agent.connected || !s_agent.socket || !s_agent.timer || !Profiler::isEnabled())
        return;
    if (!(s_agent.timer->getTime() > s_agent.autoSendDelay))
        return;
    unsigned char payload[kPerformancePayload];
    for (unsigned int task = 0; task < Profiler::kTaskCount; ++task) {
        putBigEndian32(payload + 4 * task, toMicroseconds(Profiler::getTime(task)));
        putBigEndian32(payload + 4 * (Profiler::kTaskCount + task), Profiler::getCount(task));
    }
    sendHeader(kPerformanceMessage, kPerformancePayload);
    s_agent.socket->send(payload, sizeof(payload));
    autoFlush();
}

void Agent::sendMemoryProfile()
{
    MemoryProfiler* profiler = s_agent.memoryProfiler;
    if (!s_agent.connected || !s_agent.socket || !profiler || !profiler->isDirty())
        return;
    for (ProfilingAllocationType* type = profiler->getFirstAllocationType(); type; type = type->getNext()) {
        if (!type->isDirty())
            continue;
        unsigned char payload[kMemoryProfilePayload] = {};
        const char* name = type->getString() ? type->getString() : "";
        std::memcpy(payload, name, strnlen(name, kTypeNameSize - 1));
        putBigEndian32(payload + kTypeNameSize, type->getCount());
        putBigEndian32(payload + kTypeNameSize + 4, type->getBytes());
        sendHeader(kMemoryProfileMessage, kMemoryProfilePayload);
        s_agent.socket->send(payload, sizeof(payload));
    }
    profiler->clearDirty();
    autoFlush();
}

void Agent::setSocket(Socket* socket)
{
    if (s_agent.connected)
        KVR_ERROR("Can not set socket while connected.");
    // Input buffered from the old socket is not the new one's.
    if (socket != s_agent.socket) {
        s_agent.receivedLength = 0;
        s_agent.seekingHeader = false;
    }
    s_agent.socket = socket;
}

Socket* Agent::getSocket() { return s_agent.socket; }

void Agent::setTimer(Timer* timer) { s_agent.timer = timer; }

Timer* Agent::getTimer() { return s_agent.timer; }

void Agent::setMemoryProfiler(MemoryProfiler* profiler)
{
    if (s_agent.connected)
        KVR_ERROR("Can not set profiler while connected.");
    s_agent.memoryProfiler = profiler;
}

MemoryProfiler* Agent::getMemoryProfiler() { return s_agent.memoryProfiler; }

void Agent::setEngine(Engine* engine) { s_agent.engine = engine; }

Engine* Agent::getEngine() { return s_agent.engine; }

void Agent::setAutoSendDelay(float seconds) { s_agent.autoSendDelay = seconds; }

float Agent::getAutoSendDelay() { return s_agent.autoSendDelay; }

} // namespace kvr
