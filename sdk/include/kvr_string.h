#pragma once

#include "kvr_config.h"
#include "kvr_debug.h"
#include "kvr_memorymanager.h"

#include <cstring>

namespace kvr {

/// A zero-terminated run of 8-bit characters with its length; a value, so copying copies the
/// text. Up to 15 characters live inside the object; a longer text moves to a block from the
/// memory manager (tag "StringData") of 2n + 1 bytes for n characters, and once there the
/// String keeps its block, however short the text becomes, until it is destroyed.
///
/// A null `const char*` argument counts as the empty text everywhere. Arguments may point into
/// this String's own text. When memory is refused, an operation that needed more room writes
/// an error line and leaves the text as it was.
///
/// Strings are not byte-relocatable values for the containers: keep them out of `Array` and
/// `Set`, which copy elements by bytes.
class KVR_API String {
    KVR_ALLOCATION_OPERATORS("String")

public:
    String() = default;
    String(const char* s) { assign(s); }
    String(const String& other)
    {
        // A short text is copied with its whole in-object buffer, in one fixed-size move: strings
        // are passed by value, so most copies are of names of a few characters. Every buffer,
        // in the object or in a block, holds at least that many bytes.
        if (KVR_LIKELY(other.m_length <= kLocalCapacity)) {
            std::memcpy(m_localBuffer, other.getArray(), sizeof m_localBuffer);
            m_length = other.m_length;
        } else {
            assign(other);
        }
    }
    /// Length 1, even for the zero character, whose text is then empty.
    explicit String(char c);
    virtual ~String();

    String& operator=(const char* s)
    {
        assign(s);
        return *this;
    }
    String& operator=(const String& other)
    {
        assign(other);
        return *this;
    }

    const char* getArray() const { return m_heapBuffer ? m_heapBuffer : m_localBuffer; }
    /// Characters without the terminating zero.
    int getLength() const { return m_length; }
    /// Characters the buffer holds besides the terminating zero: 15 inside the object.
    int getCapacity() const { return m_capacity; }
    /// No bound test: positions 0 to the length (the terminating zero) are valid.
    char& operator[](int i) { return buffer()[i]; }
    char operator[](int i) const { return getArray()[i]; }
    /// Looks at the first character, not at the length.
    bool isEmpty() const { return getArray()[0] == 0; }

    /// Byte-wise, as the C library compares: negative, 0 or positive.
    int compareTo(const char* other) const;
    int compareTo(const String& other) const { return compareTo(other.getArray()); }
    /// Folds a to z to upper case and compares characters as signed bytes, so "a_" sorts after
    /// "AB". Returns the difference of the first differing folded characters.
    int compareToIgnoreCase(const char* other) const;
    int compareToIgnoreCase(const String& other) const { return compareToIgnoreCase(other.getArray()); }
    bool operator==(const char* other) const { return compareTo(other) == 0; }
    bool operator==(const String& other) const { return compareTo(other) == 0; }
    bool operator!=(const char* other) const { return compareTo(other) != 0; }
    bool operator!=(const String& other) const { return compareTo(other) != 0; }
    /// An empty text begins, ends and is contained in every String.
    bool beginsWith(const char* other) const;
    bool beginsWith(const String& other) const { return beginsWith(other.getArray()); }
    bool endsWith(const char* other) const;
    bool endsWith(const String& other) const;
    bool contains(const char* other) const;
    bool contains(const String& other) const { return contains(other.getArray()); }

    String& operator+=(const char* s) { return append(s); }
    String& operator+=(const String& s) { return append(s); }
    String& operator+=(char c);
    String& append(const char* s);
    String& append(const String& s);
    /// Appends the first `count` characters of s, or all of them when s is shorter. The count is
    /// taken as unsigned, so a negative one appends all of s.
    String& append(const char* s, int count);
    String& append(const String& s, int count);

    /// Removes leading and trailing blanks ' ' (tabs and line ends stay); the storage is kept.
    void trim();
    /// Replaces every occurrence of `from` by `to`, left to right, without searching replaced
    /// text again: "aaaa" with "aa" by "a" gives "aa". False, with the text unchanged, when
    /// `from` does not occur or is empty.
    bool replace(const char* from, const char* to);

protected:
    void assign(const char* s);
    void assign(const String& other);
    /// Makes room for `n` characters besides the terminating zero; false when memory is refused.
    bool grow(int n);

private:
    static constexpr int kLocalCapacity = 15;

    char* buffer() { return m_heapBuffer ? m_heapBuffer : m_localBuffer; }

    /// Appends `count` characters of `s`, which may lie in this String's own buffer.
    String& appendCharacters(const char* s, unsigned int count);
    KVR_COLD static void reportOutOfMemory();

    char m_localBuffer[kLocalCapacity + 1] = {};
    char* m_heapBuffer = nullptr;
    int m_capacity = kLocalCapacity;
    int m_length = 0;
};

KVR_API String operator+(const String& a, const char* b);
KVR_API String operator+(const char* a, const String& b);
KVR_API String operator+(const String& a, const String& b);

/// Writes the text as it stands: no quotes, no line end.
inline DebugStream& operator<<(DebugStream& stream, const String& s) { return stream << s.getArray(); }

} // namespace kvr
