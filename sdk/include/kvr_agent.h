#pragma once

#include "kvr_config.h"

namespace kvr {

class Engine;
class MemoryProfiler;
class Socket;
class Timer;

/// A process-wide channel to a remote tool, through a socket of its own: it sends text
/// messages, the profiler's figures and the memory profiler's per-type totals, and receives
/// control messages (accepting the connection, switching the profiler). Every message is a
/// 12-byte big-endian header (magic 0xAE9402CD, a type byte, three zero bytes, the payload
/// length) and its payload. Nothing is owned; the agent sends figures only with a timer set.
class KVR_API Agent {
public:
    Agent() = delete;

    /// The text type of a debug message, the byte after its length; the remote tool decides what it shows for each.
    enum DebugMessageType : unsigned char {
        kInfoMessage = 0,
        kWarningMessage = 1,
        kErrorMessage = 2,
    };

    static constexpr unsigned int kMagic = 0xAE9402CD;
    static constexpr unsigned int kHeaderSize = 12;
    static constexpr unsigned int kReceiveCapacity = 4096;
    /// Longest text of a debug message; longer text is cut.
    static constexpr unsigned int kMaxDebugText = 1023;

    /// Message types.
    enum MessageType : unsigned char {
        kDebugMessage = 0,
        kPerformanceMessage = 2,
        kControlMessage = 3,
        kMemoryProfileMessage = 4,
        kOpenStreamMessage = 5,
    };

    /// Waits, reading the socket, until the peer accepts. Reports and returns at once when
    /// already connected or the socket is missing or not connected; gives up, reported, when
    /// the peer goes away first.
    static void connect();
    /// Sends the changed memory totals, flushes, and stops; the socket stays open.
    static void disconnect();
    static bool isConnected();
    /// Handles what the peer has sent, without waiting. Incomplete messages wait for the next
    /// poll; malformed ones are skipped. A header that declares a payload longer than any
    /// message of the protocol (a debug message's, `kMaxDebugText` + 5 bytes) is reported as a
    /// warning and dropped, with what follows it up to the next magic number.
    static void pollInput();
    /// Flushes the agent's socket while connected and, in any case, the remote-debugging socket.
    static void flush();
    /// Flushes the socket when the timer has passed the auto-send delay, and restarts the timer.
    static void autoFlush();

    /// Text of at most `kMaxDebugText` characters, flushed at once.
    static void sendDebugMsg(DebugMessageType type, const char* text);
    /// The profiler's times (microseconds) and counts, when the profiler is on and the timer
    /// has passed the auto-send delay.
    static void sendPerformanceStatistics();
    /// The totals of the allocation types that changed since the last call.
    static void sendMemoryProfile();

    /// Replacing the socket or the memory profiler while connected is reported, and done. A new
    /// socket starts with no buffered input.
    static void setSocket(Socket* socket);
    static Socket* getSocket();
    static void setTimer(Timer* timer);
    static Timer* getTimer();
    static void setMemoryProfiler(MemoryProfiler* profiler);
    static MemoryProfiler* getMemoryProfiler();
    /// Kept for the application; the agent does not use it.
    static void setEngine(Engine* engine);
    static Engine* getEngine();
    /// Seconds, 0.05 at first.
    static void setAutoSendDelay(float seconds);
    static float getAutoSendDelay();
};

} // namespace kvr
