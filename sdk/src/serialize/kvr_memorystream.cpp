#include "serialize/kvr_memorystream.h"

#include "kvr_debug.h"

#include <cstring>

namespace kvr {

namespace {

constexpr const char* kBufferTag = "GrowableMemoryBufferData";
constexpr unsigned int kLargestCapacity = 0xFFFFFFFFu;

unsigned char* allocateStorage(unsigned int capacity)
{
    return static_cast<unsigned char*>(MemoryManager::allocate(capacity, __FILE__, __LINE__, kBufferTag));
}

} // namespace

GrowableMemoryBuffer::GrowableMemoryBuffer(unsigned int capacity) { releaseAndAllocate(capacity); }

GrowableMemoryBuffer::~GrowableMemoryBuffer()
{
    if (m_data)
        MemoryManager::deallocate(m_data);
}

bool GrowableMemoryBuffer::grow(unsigned int needed)
{
    if (needed <= m_capacity)
        return true;
    // Doubling is bounded by what 32 bits can count.
    const unsigned long long doubled = 2ull * m_capacity;
    const unsigned int capacity
        = doubled > needed ? (doubled > kLargestCapacity ? kLargestCapacity : unsigned(doubled)) : needed;
    void* storage = m_data ? MemoryManager::reallocate(m_data, capacity) : allocateStorage(capacity);
    if (!storage) {
        KVR_ERROR("GrowableMemoryBuffer::grow - out of memory for " << capacity << " bytes");
        return false;
    }
    m_data = static_cast<unsigned char*>(storage);
    m_capacity = capacity;
    return true;
}

bool GrowableMemoryBuffer::write(const unsigned char* data, unsigned int count)
{
    if (count == 0)
        return true;
    const unsigned long long end = static_cast<unsigned long long>(m_position) + count;
    if (end > kLargestCapacity) {
        KVR_ERROR("GrowableMemoryBuffer::write - " << count << " bytes at " << m_position << " pass 32 bits");
        return false;
    }
    if (!grow(static_cast<unsigned int>(end)))
        return false;
    std::memcpy(m_data + m_position, data, count);
    m_position = static_cast<unsigned int>(end);
    if (m_position > m_size)
        m_size = m_position;
    return true;
}

int GrowableMemoryBuffer::read(unsigned char* data, unsigned int count)
{
    const unsigned int remaining = m_size - m_position;
    if (count > remaining)
        count = remaining;
    // The count is an int: a single read never hands over more than the int range.
    constexpr unsigned int kLargestRead = 0x7FFFFFFFu;
    if (count > kLargestRead)
        count = kLargestRead;
    if (count > 0)
        std::memcpy(data, m_data + m_position, count);
    m_position += count;
    return static_cast<int>(count);
}

bool GrowableMemoryBuffer::releaseAndAllocate(unsigned int capacity)
{
    if (m_data)
        MemoryManager::deallocate(m_data);
    m_data = capacity > 0 ? allocateStorage(capacity) : nullptr;
    m_capacity = m_data ? capacity : 0;
    m_position = 0;
    m_size = 0;
    if (capacity > 0 && !m_data) {
        KVR_ERROR("GrowableMemoryBuffer - out of memory for " << capacity << " bytes");
        return false;
    }
    return true;
}

namespace {

// Memory positions are 32-bit; a farther position is refused rather than cut.
bool fitsBuffer(unsigned long position) { return static_cast<unsigned long long>(position) <= kLargestCapacity; }

} // namespace

MemoryOutputStream::MemoryOutputStream(GrowableMemoryBuffer* buffer)
    : m_buffer(buffer)
{
    setOpen(true);
}

int MemoryOutputStream::seek(unsigned long position)
{
    if (!fitsBuffer(position))
        return -1;
    m_buffer->seek(static_cast<unsigned int>(position));
    return 0;
}

int MemoryOutputStream::write(const unsigned char* data, unsigned int count)
{
    if (!m_buffer->write(data, count))
        markFailed();
    return 0;
}

MemoryInputStream::MemoryInputStream(GrowableMemoryBuffer* buffer)
    : m_buffer(buffer)
{
    setOpen(true);
}

int MemoryInputStream::seek(unsigned long position)
{
    if (!fitsBuffer(position))
        return -1;
    m_buffer->seek(static_cast<unsigned int>(position));
    return 0;
}

} // namespace kvr
