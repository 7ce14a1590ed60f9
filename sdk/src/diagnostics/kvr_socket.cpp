/*
 * Queues outgoing bytes in a growing buffer until flush hands them to the transport, and reads
 * incoming bytes straight into the caller's memory. send appends whether connected or not, while
 * flush and both receive calls need a connection. connect drops any earlier connection before it
 * opens a new one.
 */
#include "kvr_socket.h"

#include "kvr_debug.h"

#include <cstring>

namespace kvr {

namespace {

constexpr const char* kSendBufferTag = "Socket Data";

} // namespace

Socket::Socket()
    : m_sendBuffer(
        static_cast<unsigned char*>(MemoryManager::allocate(kInitialSendCapacity, __FILE__, __LINE__, kSendBufferTag)))
    , m_sendCapacity(m_sendBuffer ? kInitialSendCapacity : 0)
{
}

Socket::~Socket()
{
    if (m_sendBuffer)
        MemoryManager::deallocate(m_sendBuffer);
}

bool Socket::connect(const char* host, unsigned int port)
{
    disconnect();
    // Only a host whose terminator lies within kHostCapacity passes, which bounds the strcpy
    // below.
    if (!host || strnlen(host, kHostCapacity) == kHostCapacity)
        return false;
    if (!open(host, port))
        return false;
    std::strcpy(m_host, host);
    m_port = port;
    m_connected = true;
    return true;
}

void Socket::disconnect()
{
    if (!m_connected)
        return;
    close();
    m_connected = false;
    m_host[0] = 0;
    m_port = 0;
}

void Socket::send(const void* data, unsigned int size)
{
    if (size == 0)
        return;
    // The buffer keeps a byte of room beyond its content and doubles what it needs when full.
    const unsigned long long need = static_cast<unsigned long long>(m_sendLength) + 1 + size;
    // With 100 bytes queued and 50 more to add, need is 151; a capacity of 151 or less grows to
    // 302.
    if (m_sendCapacity <= need) {
        const unsigned long long capacity = 2 * need;
        void* grown = capacity <= 0xFFFFFFFFu ? MemoryManager::reallocate(m_sendBuffer, unsigned(capacity)) : nullptr;
        if (!grown) {
            KVR_ERROR("Socket::send - out of memory, " << size << " bytes dropped");
            return;
        }
        m_sendBuffer = static_cast<unsigned char*>(grown);
        m_sendCapacity = static_cast<unsigned int>(capacity);
    }
    std::memcpy(m_sendBuffer + m_sendLength, data, size);
    m_sendLength += size;
}

void Socket::flush()
{
    if (!m_connected)
        return;
    unsigned int sent = 0;
    while (sent < m_sendLength) {
        const int written = write(m_sendBuffer + sent, m_sendLength - sent);
        if (written <= 0)
            break;
        // A transport that claims more than it was given has written what it was given.
        const unsigned int remaining = m_sendLength - sent;
        sent += unsigned(written) > remaining ? remaining : unsigned(written);
    }
    // What the transport did not take moves to the front for the next flush: of 10 bytes with 6
    // written, the last 4 stay queued.
    std::memmove(m_sendBuffer, m_sendBuffer + sent, m_sendLength - sent);
    m_sendLength -= sent;
}

// Returns fewer bytes than asked for once a read yields nothing or fails, so callers compare the
// result with size.
unsigned int Socket::receiveLoop(void* buffer, unsigned int size, bool blocking)
{
    if (!m_connected)
        return 0;
    unsigned int got = 0;
    while (got < size) {
        const int count = read(static_cast<unsigned char*>(buffer) + got, size - got, blocking);
        if (count <= 0)
            break;
        const unsigned int remaining = size - got;
        got += unsigned(count) > remaining ? remaining : unsigned(count);
    }
    return got;
}

unsigned int Socket::receive(void* buffer, unsigned int size) { return receiveLoop(buffer, size, false); }

unsigned int Socket::receiveBlocking(void* buffer, unsigned int size) { return receiveLoop(buffer, size, true); }

} // namespace kvr
