#pragma once

#include "serialize/kvr_inputstream.h"
#include "serialize/kvr_outputstream.h"

namespace kvr {

/// The library's growable byte buffer: storage that at least doubles when it runs out, a
/// position where the next read or write begins, and a size, the high-water mark of writes
/// since the storage was last replaced. Invariant: position <= size <= capacity.
class KVR_API GrowableMemoryBuffer {
    KVR_ALLOCATION_OPERATORS("GrowableMemoryBuffer")

public:
    static constexpr unsigned int kDefaultCapacity = 1024;

    /// When the storage cannot be allocated the buffer starts with a capacity of 0.
    explicit GrowableMemoryBuffer(unsigned int capacity = kDefaultCapacity);
    ~GrowableMemoryBuffer();
    GrowableMemoryBuffer(const GrowableMemoryBuffer&) = delete;
    GrowableMemoryBuffer& operator=(const GrowableMemoryBuffer&) = delete;

    unsigned char* getData() const { return m_data; }
    /// The capacity in bytes, not the size of the content.
    unsigned int getLength() const { return m_capacity; }
    unsigned int getSize() const { return m_size; }
    unsigned int tell() const { return m_position; }
    bool eof() const { return m_position == m_size; }
    /// Never moves beyond the size.
    void seek(unsigned int position) { m_position = position < m_size ? position : m_size; }

    /// Writes at the position, overwriting or appending, and advances it. Answers false, and
    /// writes nothing, when the end would pass 32 bits or the storage cannot grow.
    bool write(const unsigned char* data, unsigned int count);
    /// Copies at most `count` bytes from the position; answers the count copied.
    int read(unsigned char* data, unsigned int count);
    /// Makes the capacity at least `needed`, growing to the larger of `needed` and twice the
    /// capacity (bounded by 32 bits); the content is kept. False when the storage is refused,
    /// which leaves the buffer as it was.
    bool grow(unsigned int needed);
    /// Drops the storage and its content and starts over, empty, with a new capacity. False
    /// when the new storage is refused; the buffer then has a capacity of 0.
    bool releaseAndAllocate(unsigned int capacity);

private:
    unsigned char* m_data = nullptr;
    unsigned int m_capacity = 0;
    unsigned int m_position = 0;
    unsigned int m_size = 0;
};

/// Writes into a `GrowableMemoryBuffer` at its position. The buffer is not owned and must
/// outlive the stream; an input stream on the same buffer shares its one position. `write`,
/// `seek` and `getCurrentSeekPosition` work whether or not the stream is open.
class KVR_API MemoryOutputStream : public OutputStream {
    KVR_ALLOCATION_OPERATORS("MemoryOutputStream")

public:
    /// A new memory stream is open.
    explicit MemoryOutputStream(GrowableMemoryBuffer* buffer);

    GrowableMemoryBuffer* getBuffer() const { return m_buffer; }

    unsigned long getCurrentSeekPosition() override { return m_buffer->tell(); }
    /// 0, or -1 for a position beyond 32 bits, which leaves the position where it was.
    int seek(unsigned long position) override;
    /// Leaves the buffer's content and position alone.
    void close() override { setOpen(false); }
    /// Always answers 0; a write the buffer refuses marks the stream failed.
    int write(const unsigned char* data, unsigned int count) override;

private:
    GrowableMemoryBuffer* m_buffer;
};

/// Reads from a `GrowableMemoryBuffer` at its position; the buffer is not owned.
class KVR_API MemoryInputStream : public InputStream {
    KVR_ALLOCATION_OPERATORS("MemoryInputStream")

public:
    explicit MemoryInputStream(GrowableMemoryBuffer* buffer);

    GrowableMemoryBuffer* getBuffer() const { return m_buffer; }

    unsigned long getCurrentSeekPosition() override { return m_buffer->tell(); }
    int seek(unsigned long position) override;
    void close() override { setOpen(false); }
    int read(unsigned char* data, unsigned int count) override { return m_buffer->read(data, count); }
    unsigned long getAvailable() override { return m_buffer->getSize() - m_buffer->tell(); }

private:
    GrowableMemoryBuffer* m_buffer;
};

} // namespace kvr
