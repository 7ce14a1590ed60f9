#pragma once

#include "kvr_memorymanager.h"

namespace kvr {

/// A text stream that gathers one line at a time and hands each finished line to `output`,
/// which the application implements. Messages of the library end with '\n', so each arrives
/// as one line, line feed included.
class KVR_API DebugStream {
    KVR_ALLOCATION_OPERATORS("DebugStream")

public:
    DebugStream();
    DebugStream(const DebugStream&) = delete;
    DebugStream& operator=(const DebugStream&) = delete;
    /// Text of an unfinished line is dropped, not delivered.
    virtual ~DebugStream();

    /// A line feed delivers the line.
    DebugStream& operator<<(char c);
    /// Appends the byte and never delivers, even for a line feed.
    DebugStream& operator<<(unsigned char c);
    DebugStream& operator<<(int v);
    DebugStream& operator<<(unsigned int v);
    /// Six decimals, as "%f".
    DebugStream& operator<<(float v);
    DebugStream& operator<<(double v);
    /// "0x" and the address in upper-case hexadecimal, two digits per address byte.
    DebugStream& operator<<(const void* p);
    /// The bytes up to the terminating zero; a line feed among them delivers nothing.
    DebugStream& operator<<(const char* s);
    DebugStream& operator<<(const unsigned char* s);

    /// Delivers what is gathered, even without a line feed.
    void flush();

    unsigned int getCapacity() const { return m_capacity; }
    unsigned int getLength() const { return m_length; }

protected:
    void addData(const char* data, unsigned int n);
    /// Receives a finished, zero-terminated line; the text is valid only during the call.
    virtual void output(const char* line) = 0;

private:
    char* m_buffer = nullptr;
    unsigned int m_capacity = 0;
    unsigned int m_length = 0;
};

/// The information, warning and error streams. None is installed at load and none is owned:
/// uninstall a stream (set null) before destroying it.
class KVR_API Debug {
public:
    Debug() = delete;

    static void setInfoStream(DebugStream* stream);
    static DebugStream* getInfoStream();
    static void setWarningStream(DebugStream* stream);
    static DebugStream* getWarningStream();
    static void setErrorStream(DebugStream* stream);
    static DebugStream* getErrorStream();

    /// What follows every error line. The default writes one line to standard error and returns,
    /// so the call that reported carries on; tests install their own.
    using AssertionHandler = void (*)(const char* expression, const char* file, int line);
    static void setAssertionHandler(AssertionHandler handler);
    static AssertionHandler getAssertionHandler();

    /// Writes "[file:line]" on the error stream and returns it, or null when none is installed.
    KVR_COLD static DebugStream* beginErrorLine(const char* file, int line);
    /// Raises the assertion report for expression "0".
    KVR_COLD static void raiseAssertion(const char* file, int line);
};

} // namespace kvr

/// Reports misuse or a broken invariant: one line "[file:line]message" on the error stream, then
/// the assertion report. The message is an insertion chain: `KVR_ERROR("Bad index " << i)`.
#define KVR_ERROR(message)                                                                                             \
    do {                                                                                                               \
        if (::kvr::DebugStream* kvrErrorStream = ::kvr::Debug::beginErrorLine(__FILE__, __LINE__))                     \
            *kvrErrorStream << message << '\n';                                                                        \
        ::kvr::Debug::raiseAssertion(__FILE__, __LINE__);                                                              \
    } while (false)

/// The bare message on the warning stream, if one is installed.
#define KVR_WARNING(message)                                                                                           \
    do {                                                                                                               \
        if (::kvr::DebugStream* kvrWarningStream = ::kvr::Debug::getWarningStream())                                   \
            *kvrWarningStream << message << '\n';                                                                      \
    } while (false)

/// The bare message on the information stream, if one is installed.
#define KVR_INFO(message)                                                                                              \
    do {                                                                                                               \
        if (::kvr::DebugStream* kvrInfoStream = ::kvr::Debug::getInfoStream())                                         \
            *kvrInfoStream << message << '\n';                                                                         \
    } while (false)
