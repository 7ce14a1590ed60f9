#pragma once

#include "kvr_debug.h"

namespace kvr {

template <class T> class List;

namespace detail {
KVR_COLD inline void reportListError(int line, const char* message)
{
    if (DebugStream* stream = Debug::beginErrorLine(__FILE__, line))
        *stream << message << '\n';
    Debug::raiseAssertion(__FILE__, line);
}
} // namespace detail

/// The two links that put an item of type T into a `List<T>`: a class derives from
/// `ListLinks<Class>` to be listed. Only the list writes them; an item is in at most one list of
/// its type at a time. Copying an item copies its links.
template <class T> class ListLinks {
public:
    T* getNextInList() const { return m_next; }
    T* getPreviousInList() const { return m_previous; }

private:
    friend class List<T>;
    T* m_next = nullptr;
    T* m_previous = nullptr;
};

/// A doubly linked list whose links live in the items, so it never allocates. It neither creates
/// nor deletes items. Insertion and removal are constant time; access by position walks the links.
template <class T> class List {
public:
    List() = default;
    /// A copy is the header alone: it names the same items through the same links, so only one of
    /// the two may change afterwards.
    List(const List&) = default;
    List& operator=(const List&) = default;

    /// Forgets the items; their links are left as they are.
    void clear()
    {
        m_count = 0;
        m_first = nullptr;
        m_last = nullptr;
    }

    /// Appends the item, which must not be in a list.
    void insert(T* item)
    {
        links(item).m_previous = m_last;
        links(item).m_next = nullptr;
        if (m_last)
            links(m_last).m_next = item;
        else
            m_first = item;
        m_last = item;
        ++m_count;
    }
    void add(T* item) { insert(item); }

    /// Unlinks the item and clears its links. An item that is plainly not in this list is reported
    /// as "List::remove() - element not in list" and left alone.
    void remove(T* item)
    {
        ListLinks<T>& itemLinks = links(item);
        const bool linkedBefore = itemLinks.m_previous ? links(itemLinks.m_previous).m_next == item : m_first == item;
        const bool linkedAfter = itemLinks.m_next ? links(itemLinks.m_next).m_previous == item : m_last == item;
        if (KVR_UNLIKELY(!linkedBefore || !linkedAfter || m_count == 0)) {
            detail::reportListError(__LINE__, "List::remove() - element not in list");
            return;
        }
        if (itemLinks.m_next)
            links(itemLinks.m_next).m_previous = itemLinks.m_previous;
        else
            m_last = itemLinks.m_previous;
        if (itemLinks.m_previous)
            links(itemLinks.m_previous).m_next = itemLinks.m_next;
        else
            m_first = itemLinks.m_next;
        itemLinks.m_next = nullptr;
        itemLinks.m_previous = nullptr;
        --m_count;
    }

    unsigned int getSize() const { return m_count; }
    T* getFirst() const { return m_first; }
    T* getLast() const { return m_last; }

    /// The item `i` steps from the first. Beyond the last the report is "Element out of bounds"
    /// and the answer null.
    T* get(unsigned int i) const
    {
        if (KVR_UNLIKELY(i >= m_count)) {
            detail::reportListError(__LINE__, "Element out of bounds");
            return nullptr;
        }
        T* item = m_first;
        while (i-- > 0)
            item = links(item).m_next;
        return item;
    }
    T* getElement(unsigned int i) const { return get(i); }

    /// The item's position counting from the first; -1 when it is not in the list.
    int indexOf(const T* item) const
    {
        int index = 0;
        for (T* at = m_first; at; at = links(at).m_next, ++index)
            if (at == item)
                return index;
        return -1;
    }

    /// Walks the list from its first item: `while (it.hasMore()) use(it.next());`. The item handed
    /// out last may be removed from the list during the walk; others may not.
    class Iterator {
    public:
        explicit Iterator(const List& list)
            : m_item(list.m_first)
        {
        }
        bool hasMore() const { return m_item != nullptr; }
        /// The item it stands on, or null once finished.
        T* next()
        {
            T* item = m_item;
            if (item)
                m_item = links(item).m_next;
            return item;
        }

    private:
        T* m_item;
    };

private:
    static ListLinks<T>& links(T* item) { return *static_cast<ListLinks<T>*>(item); }

    unsigned int m_count = 0;
    T* m_first = nullptr;
    T* m_last = nullptr;
};

} // namespace kvr
