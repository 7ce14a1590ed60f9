#pragma once

#include "kvr_memorymanager.h"

namespace kvr {

class ChunkListAllocator;

/// A general-purpose allocator that serves small requests from fixed-size slots cut out of large
/// chunks, so that most requests cost no call to another allocator.
///
/// Requests of up to 508 bytes fall into eight size classes of 4 to 512 bytes, counting four bytes
/// for the size word that precedes every block; larger requests, and the chunks themselves, come from
/// the system allocator given to the constructor. Chunks stay with this allocator until `flush` finds
/// them empty or it is destroyed. Every block is 16-aligned when the system allocator's are.
///
/// Where the operating system offers large pages for ordinary memory (64-bit Linux with
/// transparent huge pages), the whole 2 MB pages inside a large block are advised to it as
/// candidates for them; the block still comes from the system allocator, which is asked for
/// nothing more. The advice stays with that memory after the block goes back.
class KVR_API DefaultAllocator : public Allocator {
public:
    /// The system allocator is not owned and must outlive this one.
    explicit DefaultAllocator(Allocator* systemAllocator);
    DefaultAllocator(const DefaultAllocator&) = delete;
    DefaultAllocator& operator=(const DefaultAllocator&) = delete;
    /// Gives every chunk back, whether or not its slots are in use; large blocks still in use are
    /// left to the system allocator.
    ~DefaultAllocator() override;

    /// `file`, `line` and `tag` are not kept. Null when the request (with its header) does not fit
    /// 32 bits or the system allocator refuses it.
    void* allocate(unsigned int size, const char* file, int line, const char* tag) override;
    /// Always moves the block, also when the new size would fit its slot. A null `p` allocates;
    /// a size of 0 releases `p` and answers a fresh empty block. When the new block cannot be had,
    /// the answer is null and `p` stays valid and unchanged.
    void* reallocate(void* p, unsigned int size) override;
    void deallocate(void* p) override;
    /// Gives back every chunk whose slots are all free.
    void flush() override;

    Allocator* getSystemAllocator() const { return m_systemAllocator; }

    static constexpr unsigned int kClassCount = 8;
    /// The largest request served from a slot; one byte more is a large block.
    static constexpr unsigned int kLargestSmallRequest = 508;

private:
    ChunkListAllocator* m_chunkLists[kClassCount] = {};
    Allocator* m_systemAllocator;
};

} // namespace kvr
