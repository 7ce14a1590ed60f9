#pragma once

#include "serialize/kvr_stream.h"

namespace kvr {

/// A stream that bytes are read from.
class KVR_API InputStream : public Stream {
    KVR_ALLOCATION_OPERATORS("InputStream")

public:
    /// What `getAvailable` answers for a stream that cannot tell how much is left.
    static constexpr unsigned long kUnknownAvailable = ~0ul;

    /// Reads at most `count` bytes from the current position; answers the bytes read.
    virtual int read(unsigned char* data, unsigned int count) = 0;
    /// The bytes between the current position and the end, or `kUnknownAvailable`. Readers of
    /// stored data bound every count they read by it, so a damaged count cannot make them
    /// allocate or loop beyond what the stream holds.
    virtual unsigned long getAvailable() { return kUnknownAvailable; }

protected:
    InputStream() = default;
};

} // namespace kvr
