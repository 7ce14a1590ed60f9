/*
 * Collects text piece by piece and passes it on a line at a time. Each operator<< turns its value
 * into characters and appends them through addData() to a buffer that grows on demand; flush()
 * ends the text with a zero, gives it to output() and starts again. Debug keeps a pointer each for
 * the info, warning and error streams, which may be null, and an assertion handler, which may not.
 */
#include "kvr_debug.h"

#include "platform/kvr_platform.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kvr {

namespace {
constexpr unsigned int kInitialCapacity = 1024;

DebugStream* s_infoStream = nullptr;
DebugStream* s_warningStream = nullptr;
DebugStream* s_errorStream = nullptr;
Debug::AssertionHandler s_assertionHandler = &platform::reportAssertion;
} // namespace

DebugStream::DebugStream()
    : m_buffer(static_cast<char*>(MemoryManager::allocate(kInitialCapacity, "DebugStreamData")))
    , m_capacity(m_buffer ? kInitialCapacity : 0)
{
}

DebugStream::~DebugStream()
{
    if (m_buffer)
        MemoryManager::deallocate(m_buffer);
}

void DebugStream::addData(const char* data, unsigned int n)
{
    // The count includes the zero that flush() writes, in 64 bits so that the sum cannot wrap.
    // With 1000 characters held and 100 to add it is 1101, which outgrows 1024 and gives a buffer
    // of 2202. After a refused first allocation the capacity is 0, so the next call tries again
    // here.
    const unsigned long long need = static_cast<unsigned long long>(m_length) + n + 1;
    if (need >= m_capacity) {
        // A request beyond 32 bits, or one the allocator refuses, leaves the line as it was:
        // text that cannot be stored is dropped rather than written outside the buffer.
        if (2 * need > 0xFFFFFFFFull)
            return;
        const unsigned int grown = static_cast<unsigned int>(2 * need);
        char* buffer = static_cast<char*>(MemoryManager::allocate(grown, "DebugStreamData"));
        if (!buffer)
            return;
        if (m_buffer) {
            std::memcpy(buffer, m_buffer, m_length);
            MemoryManager::deallocate(m_buffer);
        }
        m_buffer = buffer;
        m_capacity = grown;
    }
    std::memcpy(m_buffer + m_length, data, n);
    m_length += n;
}

void DebugStream::flush()
{
    if (!m_buffer)
        return;
    m_buffer[m_length] = 0;
    // output() gets the stream's own buffer, which the next text overwrites.
    output(m_buffer);
    m_length = 0;
}

DebugStream& DebugStream::operator<<(char c)
{
    addData(&c, 1);
    // A newline sent as a char ends the line; one inside a string, or sent as an unsigned char,
    // just joins the buffer.
    if (c == '\n')
        flush();
    return *this;
}

DebugStream& DebugStream::operator<<(unsigned char c)
{
    addData(reinterpret_cast<const char*>(&c), 1);
    return *this;
}

namespace {
// The widest value ("%f" of the largest double) has over 300 digits.
constexpr int kNumberText = 400;
} // namespace

DebugStream& DebugStream::operator<<(int v)
{
    char text[kNumberText];
    addData(text, static_cast<unsigned int>(std::snprintf(text, sizeof text, "%i", v)));
    return *this;
}

DebugStream& DebugStream::operator<<(unsigned int v)
{
    char text[kNumberText];
    addData(text, static_cast<unsigned int>(std::snprintf(text, sizeof text, "%u", v)));
    return *this;
}

DebugStream& DebugStream::operator<<(float v) { return *this << static_cast<double>(v); }

DebugStream& DebugStream::operator<<(double v)
{
    char text[kNumberText];
    const int length = std::snprintf(text, sizeof text, "%f", v);
    // "%f" writes the decimal point of the application's locale; the library's text always
    // has '.', so a decimal comma is turned back. "%f" groups no thousands, so nothing else
    // can stand where the point does.
    const char localePoint = *std::localeconv()->decimal_point;
    if (localePoint != '.')
        for (char* c = text; *c; ++c)
            if (*c == localePoint)
                *c = '.';
    // snprintf returns the length the full text would have, so it is capped at the 399 characters
    // that fit.
    addData(text, static_cast<unsigned int>(length < kNumberText ? length : kNumberText - 1));
    return *this;
}

DebugStream& DebugStream::operator<<(const void* p)
{
    // Formatted by hand: "%p" differs between C libraries.
    char text[2 + 2 * sizeof(void*)];
    text[0] = '0';
    text[1] = 'x';
    std::uintptr_t value = reinterpret_cast<std::uintptr_t>(p);
    // The lowest four bits go to the last place, working backwards: with 8-byte pointers, 0x2A
    // gives "0x" and sixteen digits ending in 2A. No zero is added, as addData() takes a length.
    for (unsigned int i = 0; i < 2 * sizeof(void*); ++i) {
        text[sizeof text - 1 - i] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    }
    addData(text, sizeof text);
    return *this;
}

DebugStream& DebugStream::operator<<(const char* s)
{
    addData(s, static_cast<unsigned int>(std::strlen(s)));
    return *this;
}

DebugStream& DebugStream::operator<<(const unsigned char* s) { return *this << reinterpret_cast<const char*>(s); }

void Debug::setInfoStream(DebugStream* stream) { s_infoStream = stream; }
DebugStream* Debug::getInfoStream() { return s_infoStream; }
void Debug::setWarningStream(DebugStream* stream) { s_warningStream = stream; }
DebugStream* Debug::getWarningStream() { return s_warningStream; }
void Debug::setErrorStream(DebugStream* stream) { s_errorStream = stream; }
DebugStream* Debug::getErrorStream() { return s_errorStream; }

void Debug::setAssertionHandler(AssertionHandler handler)
{
    // Null brings back the platform's handler, so raiseAssertion() can call through the pointer
    // unchecked.
    s_assertionHandler = handler ? handler : &platform::reportAssertion;
}

Debug::AssertionHandler Debug::getAssertionHandler() { return s_assertionHandler; }

// Leaves a prefix such as [a.cpp:12] in the buffer without ending the line. The caller can go on
// writing to the returned stream, but must allow for null when no error stream is set.
DebugStream* Debug::beginErrorLine(const char* file, int line)
{
    if (!s_errorStream)
        return nullptr;
    *s_errorStream << '[' << file << ':' << line << ']';
    return s_errorStream;
}

void Debug::raiseAssertion(const char* file, int line) { s_assertionHandler("0", file, line); }

} // namespace kvr
