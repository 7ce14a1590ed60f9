#include "kvr_defaultallocator.h"

#include "platform/kvr_platform.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace kvr {

namespace {
constexpr unsigned int kAlignment = 16;
// A request is classed by its size plus the size word, as though the word were part of the block.
constexpr unsigned int kSizeWordBytes = 4;
constexpr unsigned int kSmallestClassBytes = 4;
constexpr unsigned int kLargestClassBytes = 512;
constexpr unsigned int kSlotsPerChunk = 32;

// Precedes every block handed out, small or large. The size word sits in the four bytes just below
// the caller's address; the rest pads the header to the alignment of the blocks.
struct alignas(kAlignment) BlockHeader {
    // A slot in use points to its chunk, a free slot to the next free slot of its chunk; a large
    // block holds null.
    void* link;
    unsigned char reserved[kAlignment - sizeof(void*) - sizeof(std::uint32_t)];
    std::uint32_t size;
};
static_assert(sizeof(BlockHeader) == kAlignment, "the header keeps blocks aligned");

BlockHeader* headerOf(void* p) { return static_cast<BlockHeader*>(p) - 1; }
void* blockOf(BlockHeader* header) { return header + 1; }

// The class of a request whose size plus size word is `total` (at most 512): the smallest c with
// 4 << c at least total.
unsigned int classOf(unsigned int total)
{
    const unsigned int bits = total > 1 ? 32 - unsigned(__builtin_clz(total - 1)) : 0;
    return bits > 2 ? bits - 2 : 0;
}

unsigned int roundUp(unsigned int n, unsigned int multiple) { return (n + multiple - 1) / multiple * multiple; }
} // namespace

// One request to the system allocator: this header, then its slots.
struct alignas(kAlignment) Chunk {
    Chunk* next;
    Chunk* previous;
    BlockHeader* firstFree;
    unsigned int freeCount;
};

// The chunks of one size class. Chunks with a free slot and full chunks are kept in two lists, so
// that a request never walks past full chunks and a release stays constant time.
class ChunkListAllocator {
public:
    ChunkListAllocator(Allocator* systemAllocator, unsigned int sizeClass)
        : m_systemAllocator(systemAllocator)
        , m_slotStride(sizeof(BlockHeader) + roundUp((kSmallestClassBytes << sizeClass) - kSizeWordBytes, kAlignment))
    {
        if (m_slotStride == sizeof(BlockHeader))
            m_slotStride += kAlignment; // distinct addresses for blocks of 0 bytes
    }

    ChunkListAllocator(const ChunkListAllocator&) = delete;
    ChunkListAllocator& operator=(const ChunkListAllocator&) = delete;

    ~ChunkListAllocator()
    {
        releaseAll(m_firstChunk);
        releaseAll(m_firstFullChunk);
    }

    /// The header of a free slot, now marked in use; null when no chunk can be had.
    BlockHeader* allocate()
    {
        if (!m_firstChunk && !addChunk())
            return nullptr;
        Chunk* chunk = m_firstChunk;
        BlockHeader* slot = chunk->firstFree;
        chunk->firstFree = static_cast<BlockHeader*>(slot->link);
        slot->link = chunk;
        if (--chunk->freeCount == 0) {
            unlink(chunk, m_firstChunk);
            pushFront(chunk, m_firstFullChunk);
        }
        return slot;
    }

    void deallocate(BlockHeader* slot)
    {
        Chunk* chunk = static_cast<Chunk*>(slot->link);
        if (!chunk)
            return;
        if (chunk->freeCount == 0) {
            unlink(chunk, m_firstFullChunk);
            pushFront(chunk, m_firstChunk);
        }
        slot->link = chunk->firstFree;
        chunk->firstFree = slot;
        ++chunk->freeCount;
    }

    void flush()
    {
        for (Chunk* chunk = m_firstChunk; chunk;) {
            Chunk* next = chunk->next;
            if (chunk->freeCount == kSlotsPerChunk) {
                unlink(chunk, m_firstChunk);
                m_systemAllocator->deallocate(chunk);
            }
            chunk = next;
        }
    }

private:
    bool addChunk()
    {
        const unsigned int size = sizeof(Chunk) + kSlotsPerChunk * m_slotStride;
        auto* chunk = static_cast<Chunk*>(m_systemAllocator->allocate(size, __FILE__, __LINE__, "MM_CHUNK"));
        if (!chunk)
            return false;
        // Threaded so that the highest slot comes first: a fresh chunk is handed out top down.
        unsigned char* slots = reinterpret_cast<unsigned char*>(chunk + 1);
        BlockHeader* below = nullptr;
        for (unsigned int i = 0; i < kSlotsPerChunk; ++i) {
            auto* slot = reinterpret_cast<BlockHeader*>(slots + i * m_slotStride);
            slot->link = below;
            below = slot;
        }
        chunk->firstFree = below;
        chunk->freeCount = kSlotsPerChunk;
        pushFront(chunk, m_firstChunk);
        return true;
    }

    static void pushFront(Chunk* chunk, Chunk*& head)
    {
        chunk->previous = nullptr;
        chunk->next = head;
        if (head)
            head->previous = chunk;
        head = chunk;
    }

    static void unlink(Chunk* chunk, Chunk*& head)
    {
        if (chunk->next)
            chunk->next->previous = chunk->previous;
        if (chunk->previous)
            chunk->previous->next = chunk->next;
        else
            head = chunk->next;
    }

    void releaseAll(Chunk* chunk)
    {
        while (chunk) {
            Chunk* next = chunk->next;
            m_systemAllocator->deallocate(chunk);
            chunk = next;
        }
    }

    Allocator* m_systemAllocator;
    unsigned int m_slotStride;
    Chunk* m_firstChunk = nullptr;
    Chunk* m_firstFullChunk = nullptr;
};

DefaultAllocator::DefaultAllocator(Allocator* systemAllocator)
    : m_systemAllocator(systemAllocator)
{
    for (unsigned int c = 0; c < kClassCount; ++c) {
        void* place = m_systemAllocator->allocate(sizeof(ChunkListAllocator), __FILE__, __LINE__, "ChunkListAllocator");
        // A class whose list could not be made answers its requests with null.
        if (place)
            m_chunkLists[c] = new (place) ChunkListAllocator(m_systemAllocator, c);
    }
}

DefaultAllocator::~DefaultAllocator()
{
    for (ChunkListAllocator* list : m_chunkLists) {
        if (!list)
            continue;
        list->~ChunkListAllocator();
        m_systemAllocator->deallocate(list);
    }
}

void* DefaultAllocator::allocate(unsigned int size, const char*, int, const char*)
{
    if (size <= kLargestSmallRequest) {
        // A small request that finds no slot fails: served as a large block, its size word would
        // later send it back to a chunk it never belonged to.
        ChunkListAllocator* list = m_chunkLists[classOf(size + kSizeWordBytes)];
        BlockHeader* slot = list ? list->allocate() : nullptr;
        if (!slot)
            return nullptr;
        slot->size = size;
        return blockOf(slot);
    }
    if (size > 0xFFFFFFFFu - sizeof(BlockHeader))
        return nullptr;
    auto* header = static_cast<BlockHeader*>(m_systemAllocator->allocate(
        size + unsigned(sizeof(BlockHeader)), __FILE__, __LINE__, "DefaultAllocatorLargeBlock"));
    if (!header)
        return nullptr;
    // A large block (the solver's records, the broad phase's arrays) is mostly touched for the
    // first time right after it is taken; on large pages that costs a fault per 2 MB rather than
    // per 4 KB. Before the header is written, so that its page can be a large one too.
    platform::adviseLargePages(header, size + sizeof(BlockHeader));
    header->link = nullptr;
    header->size = size;
    return blockOf(header);
}

void* DefaultAllocator::reallocate(void* p, unsigned int size)
{
    if (!p)
        return allocate(size, nullptr, 0, nullptr);
    if (size == 0) {
        deallocate(p);
        return allocate(0, nullptr, 0, nullptr);
    }
    void* block = allocate(size, nullptr, 0, nullptr);
    if (!block)
        return nullptr;
    const unsigned int oldSize = headerOf(p)->size;
    std::memcpy(block, p, oldSize < size ? oldSize : size);
    deallocate(p);
    return block;
}

void DefaultAllocator::deallocate(void* p)
{
    if (!p)
        return;
    BlockHeader* header = headerOf(p);
    if (header->size > kLargestSmallRequest) {
        m_systemAllocator->deallocate(header);
        return;
    }
    if (ChunkListAllocator* list = m_chunkLists[classOf(header->size + kSizeWordBytes)])
        list->deallocate(header);
}

void DefaultAllocator::flush()
{
    for (ChunkListAllocator* list : m_chunkLists)
        if (list)
            list->flush();
}

static_assert(DefaultAllocator::kLargestSmallRequest + kSizeWordBytes == kLargestClassBytes,
    "the largest class serves the largest small request");

} // namespace kvr
