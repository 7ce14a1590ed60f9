#pragma once

#include "serialize/kvr_inputstream.h"

namespace kvr {

/// Reads a caller's zero-terminated text, without its terminating zero. The text is neither
/// copied nor owned: keep it alive and unchanged while the stream is used.
class KVR_API StringInputStream : public InputStream {
    KVR_ALLOCATION_OPERATORS("StringInputStream")

public:
    /// A null text reads as the empty text. The stream is open.
    explicit StringInputStream(const char* text);
    ~StringInputStream() override;

    /// Copies at most `count` bytes from the position, stopping before the terminating zero.
    int read(unsigned char* data, unsigned int count) override;
    unsigned long getCurrentSeekPosition() override { return m_position; }
    /// Answers 0. A position beyond the text is moved back to its end, so that reading never
    /// passes the terminating zero.
    int seek(unsigned long position) override;
    unsigned long getAvailable() override { return m_length - m_position; }
    /// Does nothing: the text is the caller's.
    void close() override;

private:
    const char* m_text;
    unsigned long m_length;
    unsigned long m_position = 0;
};

} // namespace kvr
