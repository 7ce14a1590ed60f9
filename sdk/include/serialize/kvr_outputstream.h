#pragma once

#include "serialize/kvr_stream.h"

namespace kvr {

/// A stream that bytes are written to.
class KVR_API OutputStream : public Stream {
    KVR_ALLOCATION_OPERATORS("OutputStream")

public:
    /// Writes `count` bytes at the current position. What the result means is the stream's own
    /// business (a file stream answers the bytes written, a memory stream 0); `hasFailed` tells
    /// whether any write went wrong.
    virtual int write(const unsigned char* data, unsigned int count) = 0;

protected:
    OutputStream() = default;
};

} // namespace kvr
