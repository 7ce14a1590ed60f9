#pragma once

#include "kvr_debug.h"
#include "kvr_hashmap.h"
#include "kvr_memorymanager.h"
#include "kvr_set.h"

#include <cstdint>

namespace kvr {

namespace detail {
KVR_COLD inline void reportHashTableError(int line, const char* message)
{
    if (DebugStream* stream = Debug::beginErrorLine(__FILE__, line))
        *stream << message << '\n';
    Debug::raiseAssertion(__FILE__, line);
}
} // namespace detail

/// A set of pointers spread over buckets, each bucket a `Set` kept in address order. A derived table
/// decides which elements share a bucket by overriding `getBucket`, and looks elements up by key with
/// `find`. The table owns its buckets, not the elements.
///
/// It starts with 64 buckets and rebuilds with 2n - 1 buckets (127, 253, 505 ...) when it holds twice
/// as many elements as buckets, so buckets hold two elements on average.
template <class T> class HashTable {
    KVR_ALLOCATION_OPERATORS("HashTable")
    static_assert(std::is_pointer_v<T>, "a hash table holds pointers");

public:
    static constexpr unsigned int kInitialBucketCount = 64;

    HashTable()
    {
        m_buckets = allocateBuckets(kInitialBucketCount);
        m_bucketCount = m_buckets ? kInitialBucketCount : 0;
        // The first insertion asks again.
        if (!m_buckets)
            detail::reportHashTableError(__LINE__, "Out of memory");
    }
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    virtual ~HashTable() { releaseBuckets(m_buckets, m_bucketCount); }

    /// True when added; false when the element was held already or could not be stored (the latter
    /// reported as "Out of memory").
    bool insert(T element)
    {
        if (m_count >= 2.0 * m_bucketCount)
            rehash();
        if (!m_buckets)
            return false;
        Set<T>*& bucket = m_buckets[bucketIndex(element)];
        if (!bucket && !(bucket = KVR_NEW Set<T>(0))) {
            detail::reportHashTableError(__LINE__, "Out of memory");
            return false;
        }
        unsigned int position;
        if (!bucket->insert(element, &position))
            return false;
        ++m_count;
        return true;
    }

    /// Takes the element out of its bucket without deleting it; false when it was not held.
    bool remove(T element)
    {
        Set<T>* bucket = m_buckets ? m_buckets[bucketIndex(element)] : nullptr;
        if (!bucket || !bucket->remove(element))
            return false;
        --m_count;
        return true;
    }

    /// The first element of the key's bucket, in address order, for which `element->equals(key)`
    /// holds; null when there is none.
    T find(T key) const
    {
        const Set<T>* bucket = m_buckets ? m_buckets[bucketIndex(key)] : nullptr;
        if (bucket)
            for (T element : *bucket)
                if (element->equals(key))
                    return element;
        return nullptr;
    }

    /// The bucket of an element, below `getBucketCount()`. The base spreads the element's address,
    /// since aligned addresses alone would fall into few buckets.
    virtual unsigned int getBucket(T element) const { return bucketOfCode(reinterpret_cast<std::uintptr_t>(element)); }

    unsigned int getSize() const { return m_count; }
    unsigned int getBucketCount() const { return m_bucketCount; }
    /// The elements of bucket i in address order, or null when the bucket was never used.
    const Set<T>* getBucketSet(unsigned int i) const { return i < m_bucketCount ? m_buckets[i] : nullptr; }

protected:
    /// A bucket for a hash code that derived tables compute from their elements' contents: the code's
    /// bits are spread first, so codes made of addresses do not crowd into a few buckets.
    unsigned int bucketOfCode(std::uint64_t code) const
    {
        return m_bucketCount ? mixHashBits(code) % m_bucketCount : 0;
    }

private:
    // Guards against a derived `getBucket` that strays outside the buckets.
    unsigned int bucketIndex(T element) const { return getBucket(element) % m_bucketCount; }

    void rehash()
    {
        const unsigned int count = m_buckets ? 2 * m_bucketCount - 1 : kInitialBucketCount;
        Set<T>** buckets = count > m_bucketCount ? allocateBuckets(count) : nullptr;
        if (!buckets) {
            // The old buckets keep serving, only fuller.
            detail::reportHashTableError(__LINE__, "Out of memory");
            return;
        }
        Set<T>** old = m_buckets;
        const unsigned int oldCount = m_bucketCount;
        m_buckets = buckets;
        m_bucketCount = count;
        for (unsigned int b = 0; old && b < oldCount; ++b) {
            if (!old[b])
                continue;
            for (T element : *old[b]) {
                Set<T>*& bucket = m_buckets[bucketIndex(element)];
                if (!bucket)
                    bucket = KVR_NEW Set<T>(0);
                unsigned int position;
                if (!bucket || !bucket->insert(element, &position))
                    --m_count; // lost to a refused block, and reported by it
            }
        }
        releaseBuckets(old, oldCount);
    }

    static Set<T>** allocateBuckets(unsigned int count)
    {
        const std::uint64_t bytes = std::uint64_t(count) * sizeof(Set<T>*);
        void* block = bytes <= 0xFFFFFFFFu
            ? MemoryManager::allocate(unsigned(bytes), __FILE__, __LINE__, "HashTableData")
            : nullptr;
        if (block)
            std::memset(block, 0, std::size_t(bytes));
        return static_cast<Set<T>**>(block);
    }

    static void releaseBuckets(Set<T>** buckets, unsigned int count)
    {
        if (!buckets)
            return;
        for (unsigned int b = 0; b < count; ++b)
            delete buckets[b];
        MemoryManager::deallocate(buckets);
    }

    Set<T>** m_buckets = nullptr;
    unsigned int m_bucketCount = 0;
    unsigned int m_count = 0;
};

} // namespace kvr
