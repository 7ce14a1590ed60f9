#pragma once

#include "kvr_debug.h"
#include "kvr_memorymanager.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kvr {

namespace detail {
KVR_COLD inline void reportQueueError(int line, const char* message)
{
    if (DebugStream* stream = Debug::beginErrorLine(__FILE__, line))
        *stream << message << '\n';
    Debug::raiseAssertion(__FILE__, line);
}
} // namespace detail

/// A first-in first-out ring buffer. Elements are moved by byte copies, so T must be trivially
/// copyable (pointers, numbers, small records). The storage doubles when a push finds it full and
/// never shrinks.
template <class T> class Queue {
    KVR_ALLOCATION_OPERATORS("Queue")
    static_assert(std::is_trivially_copyable_v<T>, "queue elements move by byte copies");

public:
    static constexpr unsigned int kInitialCapacity = 4;

    Queue()
    {
        m_data = allocateSlots(kInitialCapacity);
        if (m_data)
            m_capacity = kInitialCapacity;
        else
            detail::reportQueueError(__LINE__, "Queue::Queue(): Out of memory");
    }

    /// The copy has a block of its own, of the same capacity and layout.
    Queue(const Queue& other)
    {
        if (other.m_capacity == 0)
            return;
        m_data = allocateSlots(other.m_capacity);
        if (!m_data) {
            detail::reportQueueError(__LINE__, "Queue::Queue(Queue&): Out of memory");
            return;
        }
        std::memcpy(static_cast<void*>(m_data), other.m_data, sizeof(T) * other.m_capacity);
        m_capacity = other.m_capacity;
        m_count = other.m_count;
        m_head = other.m_head;
    }

    /// Copies the other queue's elements, oldest first, from slot 0 on; the storage grows to the
    /// other's count when it must and never shrinks. Assigning a queue to itself changes nothing;
    /// when the storage cannot grow, the report is "Queue::operator=: Out of memory" and this queue
    /// is left as it was.
    Queue& operator=(const Queue& other)
    {
        if (this == &other)
            return *this;
        if (m_capacity < other.m_count) {
            const std::uint64_t bytes = std::uint64_t(other.m_count) * sizeof(T);
            void* block = MemoryManager::reallocate(m_data, unsigned(bytes));
            if (!block) {
                detail::reportQueueError(__LINE__, "Queue::operator=: Out of memory");
                return *this;
            }
            m_data = static_cast<T*>(block);
            m_capacity = other.m_count;
        }
        other.copyInOrder(m_data);
        m_head = 0;
        m_count = other.m_count;
        return *this;
    }

    ~Queue()
    {
        if (m_data)
            MemoryManager::deallocate(m_data);
    }

    /// When the storage cannot grow the report is "Queue::grow(): Out of memory" and the element is
    /// not queued.
    void push(const T& element)
    {
        // A copy first: the element may live in this queue's own storage, which growth releases.
        const T copy = element;
        if (m_capacity <= m_count) {
            grow(2 * (m_capacity > 1 ? m_capacity : 1));
            if (m_capacity <= m_count)
                return;
        }
        m_data[slotOf(m_count)] = copy;
        ++m_count;
    }

    /// Takes the oldest element. On an empty queue the report is "Queue::get() - no objects in
    /// queue" and the answer a default T.
    T get()
    {
        if (KVR_UNLIKELY(m_count == 0)) {
            detail::reportQueueError(__LINE__, "Queue::get() - no objects in queue");
            return T();
        }
        const T element = m_data[m_head];
        m_head = m_head + 1 == m_capacity ? 0 : m_head + 1;
        --m_count;
        return element;
    }

    /// The element `offset` places behind the oldest, left queued. Beyond the last the report is
    /// "Queue::peek() - peek offset out of range" and the answer a default T.
    T peek(unsigned int offset) const
    {
        if (KVR_UNLIKELY(offset >= m_count)) {
            detail::reportQueueError(__LINE__, "Queue::peek() - peek offset out of range");
            return T();
        }
        return m_data[slotOf(offset)];
    }

    /// Makes room for `n` elements, putting the oldest in slot 0; nothing when there is room.
    void grow(unsigned int n)
    {
        if (m_capacity >= n)
            return;
        T* data = allocateSlots(n);
        if (!data) {
            detail::reportQueueError(__LINE__, "Queue::grow(): Out of memory");
            return;
        }
        copyInOrder(data);
        if (m_data)
            MemoryManager::deallocate(m_data);
        m_data = data;
        m_capacity = n;
        m_head = 0;
    }

    unsigned int getSize() const { return m_count; }
    unsigned int getCapacity() const { return m_capacity; }
    bool hasElements() const { return m_count > 0; }

private:
    // Null also for a count whose bytes do not fit the allocator's 32-bit sizes.
    static T* allocateSlots(unsigned int n)
    {
        const std::uint64_t bytes = std::uint64_t(n) * sizeof(T);
        if (n == 0 || bytes > 0xFFFFFFFFu)
            return nullptr;
        return static_cast<T*>(MemoryManager::allocate(unsigned(bytes), __FILE__, __LINE__, "QueueData"));
    }

    unsigned int slotOf(unsigned int offset) const
    {
        const std::uint64_t slot = std::uint64_t(m_head) + offset;
        return unsigned(slot < m_capacity ? slot : slot - m_capacity);
    }

    // The elements, oldest first, in one run when they do not wrap and in two when they do.
    void copyInOrder(T* to) const
    {
        const unsigned int untilEnd = m_capacity - m_head;
        const unsigned int first = m_count < untilEnd ? m_count : untilEnd;
        std::memmove(static_cast<void*>(to), m_data + m_head, sizeof(T) * first);
        std::memmove(static_cast<void*>(to + first), m_data, sizeof(T) * (m_count - first));
    }

    T* m_data = nullptr;
    unsigned int m_capacity = 0;
    unsigned int m_count = 0;
    unsigned int m_head = 0;
};

} // namespace kvr
