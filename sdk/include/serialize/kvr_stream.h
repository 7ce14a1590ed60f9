#pragma once

#include "kvr_memorymanager.h"

namespace kvr {

/// A seekable sequence of bytes: the common base of the input and output streams through which
/// every serialized byte passes. Streams are neither copied nor assigned.
class KVR_API Stream {
    KVR_ALLOCATION_OPERATORS("Stream")

public:
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream() = default;

    /// Bytes from the start of the stream.
    virtual unsigned long getCurrentSeekPosition() = 0;
    /// Moves to `position` bytes from the start; 0 means success.
    virtual int seek(unsigned long position) = 0;
    virtual bool isOpen() const { return m_open; }
    virtual void close() = 0;

    /// True once a transfer has gone wrong (a short file write, a refused growth of a memory
    /// buffer): results that the stream's operations do not show are remembered here.
    bool hasFailed() const { return m_failed; }

protected:
    Stream() = default;

    void setOpen(bool open) { m_open = open; }
    void markFailed() { m_failed = true; }

private:
    bool m_open = false;
    bool m_failed = false;
};

} // namespace kvr
