/*
 * Serves a zero-terminated text as a byte stream, copying out of the caller's own memory, so that
 * text must outlive the stream.
 */
#include "reader/kvr_stringinputstream.h"

#include <cstring>

namespace kvr {

StringInputStream::StringInputStream(const char* text)
    : m_text(text ? text : "")
    , m_length(std::strlen(m_text))
{
    setOpen(true);
}

StringInputStream::~StringInputStream() = default;

int StringInputStream::read(unsigned char* data, unsigned int count)
{
    // Both read and seek keep the position within the length, so this cannot wrap.
    const unsigned long left = m_length - m_position;
    const unsigned int taken = left < count ? static_cast<unsigned int>(left) : count;
    std::memcpy(data, m_text + m_position, taken);
    m_position += taken;
    return static_cast<int>(taken);
}

int StringInputStream::seek(unsigned long position)
{
    m_position = position < m_length ? position : m_length;
    return 0;
}

void StringInputStream::close() { }

} // namespace kvr
