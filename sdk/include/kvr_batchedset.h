#pragma once

#include "kvr_set.h"

namespace kvr {

/// A `Set` whose insertions wait in a small batch and join it together, merged in from its back
/// in one pass, when it is next read. Loading a world inserts thousands of entities at addresses
/// in no order, and inserting each on its own would move half of the set every time. Removals
/// from a large set wait the same way, in a batch of their own that leaves in one pass: putting
/// a world to sleep body by body would otherwise move half of the set for each body.
///
/// Every read (`get`) sees exactly what the plain Set would hold after the same insertions and
/// removals, and the storage grows as it would. The batch keeps the storage it was made with: a
/// full batch is merged rather than grown.
template <typename T> class BatchedSet {
    KVR_ALLOCATION_OPERATORS("Set")

public:
    static constexpr unsigned int kBatch = 64;

    BatchedSet() = default;
    BatchedSet(const BatchedSet&) = delete;
    BatchedSet& operator=(const BatchedSet&) = delete;

    /// The elements, in ascending order. Ask again after a change rather than keep the reference.
    const Set<T>& get() const
    {
        if (!m_batch.isEmpty() || !m_removed.isEmpty())
            settle();
        return m_elements;
    }
    /// False when an equal element is held already.
    bool insert(const T& element)
    {
        // The element inserted last asked for again, as an entity is when its activation and its
        // insertion are both told, is held without a search.
        if (m_lastInsertedHeld && m_lastInserted == element)
            return false;
        // One that waits to leave the set stays in it.
        if (!m_removed.isEmpty() && m_removed.remove(element))
            return true;
        if (m_batch.getSize() >= kBatch && !m_batch.contains(element))
            settle();
        // Entities made one after another mostly lie at rising addresses, above all those held.
        if (!m_elements.isAboveAll(element) && m_elements.contains(element))
            return false;
        // The batch never grows, so an insertion into it fails only for an element it holds:
        // either way the element is held from here on.
        m_lastInserted = element;
        m_lastInsertedHeld = true;
        return m_batch.insert(element);
    }
    /// False when no equal element is held.
    bool remove(const T& element)
    {
        if (m_lastInsertedHeld && m_lastInserted == element)
            m_lastInsertedHeld = false;
        if (!m_batch.isEmpty() && m_batch.remove(element))
            return true;
        // A small set, or its last element, loses it at once; so does a set whose removals
        // memory was refused for.
        const unsigned int size = m_elements.getSize();
        if (size < kBatch || m_elements[size - 1] == element)
            return removeNow(element);
        if (!m_elements.contains(element) || (!m_removed.isEmpty() && m_removed.contains(element)))
            return false;
        if (m_removed.getSize() >= kBatch)
            settle();
        return m_removed.insert(element) || m_elements.remove(element);
    }
    bool contains(const T& element) const
    {
        if (!m_batch.isEmpty() && m_batch.contains(element))
            return true;
        return m_elements.contains(element) && (m_removed.isEmpty() || !m_removed.contains(element));
    }
    /// Size 0; storage kept.
    void clear()
    {
        m_elements.clear();
        m_batch.clear();
        m_removed.clear();
        m_lastInsertedHeld = false;
    }

private:
    bool removeNow(const T& element)
    {
        if (!m_removed.isEmpty() && m_removed.contains(element))
            return false;
        return m_elements.remove(element);
    }
    void settle() const
    {
        m_elements.removeEach(m_removed);
        m_removed.clear();
        m_elements.insertEach(m_batch);
        m_batch.clear();
        // A merge that memory was refused for may have dropped it.
        m_lastInsertedHeld = false;
    }

    mutable Set<T> m_elements;
    mutable Set<T> m_batch {kBatch};
    /// Elements of `m_elements` that have left it, none of them in `m_batch`. Its storage is
    /// taken at the first removal from a large set.
    mutable Set<T> m_removed {0u};
    /// The element of the last insertion that took one in, while it is still held.
    T m_lastInserted {};
    mutable bool m_lastInsertedHeld = false;
};

} // namespace kvr
