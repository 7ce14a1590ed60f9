/*
 * Holds text in a buffer inside the object until it needs more room, then in a heap block. Changes
 * that may lengthen the text pass through grow(), which either makes room or reports the refusal
 * and leaves the text as it was, so callers stop at a false result. A zero stands after the last
 * character, m_length stays within m_capacity, and a null argument mostly counts as empty text.
 * m_length may count zero characters, whereas strcmp, strlen and their kin stop at the first.
 */
#include "kvr_string.h"

#include <cstdint>
#include <cstring>

namespace kvr {

namespace {

const char* orEmpty(const char* s) { return s ? s : ""; }

// The library's lengths are ints: a text that reaches this many characters cannot be held.
constexpr unsigned long long kLongestText = 0x7FFFFFFFull / 2;

// Changes a to z alone, whatever the locale; other bytes come back as they are.
char foldToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

String::String(char c)
{
    // A zero counts as well: the length is then 1 although the text reads as empty.
    m_localBuffer[0] = c;
    m_length = 1;
}

String::~String()
{
    if (m_heapBuffer)
        MemoryManager::deallocate(m_heapBuffer);
}

bool String::grow(int n)
{
    if (n <= m_capacity)
        return true;
    // 2n + 1 bytes, so that appending one character at a time moves the text rarely.
    const unsigned long long wanted = static_cast<unsigned long long>(n);
    // The limit of 0x3FFFFFFF keeps the new capacity, 2n, within an int. For n = 20 this asks for
    // 41 bytes, and the next 20 single characters need no new block.
    char* block = wanted <= kLongestText ? static_cast<char*>(MemoryManager::allocate(
                      static_cast<unsigned int>(2 * wanted + 1), __FILE__, __LINE__, "StringData"))
                                         : nullptr;
    if (!block) {
        reportOutOfMemory();
        return false;
    }
    std::memset(block, 0, static_cast<std::size_t>(2 * wanted + 1));
    // The whole old buffer, so that a zero character counted in the length comes along.
    std::memcpy(block, getArray(), static_cast<std::size_t>(m_capacity) + 1);
    // Not earlier, because getArray() above still read the old block.
    if (m_heapBuffer)
        MemoryManager::deallocate(m_heapBuffer);
    m_heapBuffer = block;
    m_capacity = 2 * n;
    return true;
}

void String::assign(const char* s)
{
    s = orEmpty(s);
    const std::size_t length = std::strlen(s);
    if (length > kLongestText) {
        reportOutOfMemory();
        return;
    }
    // Compared as integers, since the language does not define the order of pointers into
    // different objects.
    const std::uintptr_t own = reinterpret_cast<std::uintptr_t>(getArray());
    const std::uintptr_t source = reinterpret_cast<std::uintptr_t>(s);
    if (source >= own && source <= own + static_cast<std::uintptr_t>(m_capacity)) {
        // A tail of our own text: it fits where it is and only moves down.
        std::memmove(buffer(), s, length + 1);
        // For "hello" assigned from its own third character, four bytes move down by two and the
        // length becomes 3.
        m_length = static_cast<int>(length);
        return;
    }
    if (!grow(static_cast<int>(length)))
        return;
    std::memcpy(buffer(), s, length + 1);
    m_length = static_cast<int>(length);
}

void String::assign(const String& other)
{
    if (this == &other)
        return;
    if (!grow(other.m_length))
        return;
    // The length may count a zero character, so copy by the length, not up to the first zero.
    std::memcpy(buffer(), other.getArray(), static_cast<std::size_t>(other.m_length) + 1);
    m_length = other.m_length;
}

int String::compareTo(const char* other) const { return std::strcmp(getArray(), orEmpty(other)); }

// The first differing pair, or the end of the shorter text, decides: "abc" against "ABD" gives 67
// - 68 = -1. A byte 0xE9 counts as -23 and so comes before 'A', while compareTo() puts it after.
int String::compareToIgnoreCase(const char* other) const
{
    const char* a = getArray();
    const char* b = orEmpty(other);
    for (; *a && *b; ++a, ++b)
        if (foldToUpper(*a) != foldToUpper(*b))
            break;
    // Signed 8-bit characters, whatever the platform's char.
    return static_cast<signed char>(foldToUpper(*a)) - static_cast<signed char>(foldToUpper(*b));
}

// An empty or null argument gives true, as no characters are compared.
bool String::beginsWith(const char* other) const
{
    other = orEmpty(other);
    return std::strncmp(getArray(), other, std::strlen(other)) == 0;
}

bool String::endsWith(const char* other) const
{
    other = orEmpty(other);
    // Signed and in 64 bits, so a longer ending gives a negative start and is refused before a
    // pointer is formed from it. "abc" against "bc" starts at 1.
    const long long start = static_cast<long long>(m_length) - static_cast<long long>(std::strlen(other));
    return start >= 0 && std::strcmp(getArray() + start, other) == 0;
}

bool String::endsWith(const String& other) const
{
    const long long start = static_cast<long long>(m_length) - other.m_length;
    return start >= 0 && std::strcmp(getArray() + start, other.getArray()) == 0;
}

bool String::contains(const char* other) const { return std::strstr(getArray(), orEmpty(other)) != nullptr; }

String& String::operator+=(char c)
{
    if (!grow(m_length + 1))
        return *this;
    char* text = buffer();
    text[m_length] = c;
    text[m_length + 1] = 0;
    ++m_length;
    return *this;
}

String& String::append(const char* s)
{
    s = orEmpty(s);
    return appendCharacters(s, static_cast<unsigned int>(std::strlen(s)));
}

String& String::append(const String& s)
{
    return appendCharacters(s.getArray(), static_cast<unsigned int>(s.m_length));
}

String& String::append(const char* s, int count)
{
    s = orEmpty(s);
    const std::size_t length = std::strlen(s);
    // A negative count turns into a huge one and so takes the whole text: -1 becomes 4294967295.
    const unsigned int limit = static_cast<unsigned int>(count);
    return appendCharacters(s, length < limit ? static_cast<unsigned int>(length) : limit);
}

String& String::append(const String& s, int count)
{
    const unsigned int length = static_cast<unsigned int>(s.m_length);
    const unsigned int limit = static_cast<unsigned int>(count);
    return appendCharacters(s.getArray(), length < limit ? length : limit);
}

String& String::appendCharacters(const char* s, unsigned int count)
{
    const unsigned long long length = static_cast<unsigned long long>(m_length) + count;
    if (length > kLongestText) {
        reportOutOfMemory();
        return *this;
    }
    // Growth moves our text, and `s` may point into it.
    const std::uintptr_t own = reinterpret_cast<std::uintptr_t>(getArray());
    const std::uintptr_t source = reinterpret_cast<std::uintptr_t>(s);
    // The upper bound is included, so that a pointer to the final zero of a full buffer counts as
    // ours.
    const bool ours = source >= own && source <= own + static_cast<std::uintptr_t>(m_capacity);
    const std::size_t offset = ours ? source - own : 0;
    if (!grow(static_cast<int>(length)))
        return *this;
    char* text = buffer();
    if (ours)
        s = text + offset;
    std::memmove(text + m_length, s, count);
    text[length] = 0;
    m_length = static_cast<int>(length);
    return *this;
}

void String::trim()
{
    char* text = buffer();
    const char* first = text;
    // Spaces alone are cut, not tabs or line ends. For "  ab " first stops at 2 and last at 4, so
    // two characters move to the front.
    while (*first == ' ')
        ++first;
    const char* last = first + std::strlen(first);
    while (last > first && last[-1] == ' ')
        --last;
    const std::size_t kept = static_cast<std::size_t>(last - first);
    std::memmove(text, first, kept);
    text[kept] = 0;
    m_length = static_cast<int>(kept);
}

bool String::replace(const char* from, const char* to)
{
    // An empty search text occurs everywhere and would never let the search move on.
    if (!from || !*from)
        return false;
    to = orEmpty(to);
    const char* text = buffer();
    const char* found = std::strstr(text, from);
    if (!found)
        return false;
    const std::size_t fromLength = std::strlen(from);
    const std::size_t toLength = std::strlen(to);
    // Built apart, so that `from` and `to` may point into this text.
    String result;
    unsigned long long expected = 0;
    const char* rest = text;
    for (; found; found = std::strstr(rest, from)) {
        const std::size_t between = static_cast<std::size_t>(found - rest);
        result.appendCharacters(rest, static_cast<unsigned int>(between));
        result.appendCharacters(to, static_cast<unsigned int>(toLength));
        expected += between + toLength;
        // The search goes on behind the match in the old text, so inserted text is not searched
        // again, even if it contains the search text. Replacing X by -- in aXbXc adds 3, 3 and 1
        // characters, 7 in all.
        rest = found + fromLength;
    }
    result.append(rest);
    expected += std::strlen(rest);
    // Refused memory has been reported; the text stays as it was.
    if (static_cast<unsigned long long>(result.m_length) != expected)
        return false;
    assign(result);
    // A refused assign() leaves the old, shorter length, so the comparison tells whether the new
    // text arrived.
    return static_cast<unsigned long long>(m_length) == expected;
}

void String::reportOutOfMemory() { KVR_ERROR("Out of memory"); }

String operator+(const String& a, const char* b)
{
    // The copy takes the appended text, so both operands stay as they are.
    String result(a);
    result += b;
    return result;
}

String operator+(const char* a, const String& b)
{
    String result(a);
    result += b;
    return result;
}

String operator+(const String& a, const String& b)
{
    String result(a);
    result += b;
    return result;
}

} // namespace kvr
