#pragma once

#include "kvr_memorymanager.h"

namespace kvr {

/// The transport that the remote-debugging stream and the agent talk through. The application
/// implements the four transport operations; the socket adds a send buffer, the connection
/// bookkeeping and the loops of `flush` and `receive`. Not copied.
class KVR_API Socket {
    KVR_ALLOCATION_OPERATORS("Socket")

public:
    static constexpr unsigned int kInitialSendCapacity = 1024;
    /// Longest host name kept; a longer name is refused by `connect`.
    static constexpr unsigned int kHostCapacity = 256;

    Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    /// Gives the send buffer back; does not close the transport.
    virtual ~Socket();

    /// Disconnects, then opens the transport; true when it opened.
    bool connect(const char* host, unsigned int port);
    /// Closes the transport when connected. Unsent bytes stay for a later connection.
    void disconnect();
    bool isConnected() const { return m_connected; }
    /// The host of the last successful `connect`; empty otherwise.
    const char* getHost() const { return m_host; }
    unsigned int getPort() const { return m_port; }

    /// Appends to the send buffer, connected or not; nothing leaves before `flush`. Bytes that
    /// the buffer cannot take (no memory) are dropped and reported.
    void send(const void* data, unsigned int size);
    /// Bytes waiting in the send buffer.
    unsigned int getPendingBytes() const { return m_sendLength; }
    unsigned int getSendCapacity() const { return m_sendCapacity; }
    /// Writes the buffer while connected until all of it is gone or a write makes no progress;
    /// the rest stays, at the front, for the next flush.
    void flush();
    /// Reads without waiting until `size` bytes came or a read brings nothing; 0 when not connected.
    unsigned int receive(void* buffer, unsigned int size);
    /// The same with waiting reads: short only when the transport fails.
    unsigned int receiveBlocking(void* buffer, unsigned int size);

protected:
    /// True when the transport is open.
    virtual bool open(const char* host, unsigned int port) = 0;
    virtual void close() = 0;
    /// Bytes read, at most `size`; 0 or less when nothing (more) can be read. Without
    /// `blocking` it answers at once with what is there.
    virtual int read(void* buffer, unsigned int size, bool blocking) = 0;
    /// Bytes written, at most `size`; 0 when nothing can be written now.
    virtual int write(const void* buffer, unsigned int size) = 0;

private:
    unsigned int receiveLoop(void* buffer, unsigned int size, bool blocking);

    bool m_connected = false;
    unsigned char* m_sendBuffer = nullptr;
    unsigned int m_sendCapacity = 0;
    unsigned int m_sendLength = 0;
    char m_host[kHostCapacity] = {};
    unsigned int m_port = 0;
};

} // namespace kvr
