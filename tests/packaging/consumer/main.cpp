// The few lines an application writes first: it hands the library an allocator of its own and
// takes memory through it. Exits with 0 when the library used that allocator for the block.

#include "kvr_memorymanager.h"

#include <cstdio>
#include <cstdlib>

static_assert(
    KVR_VERSION_MAJOR == EXPECTED_MAJOR && KVR_VERSION_MINOR == EXPECTED_MINOR && KVR_VERSION_PATCH == EXPECTED_PATCH,
    "the headers are not those of the package");

namespace {

// It ignores some parameters, as allocators do: had the library's warnings-as-errors reached its
// users, this would not compile.
class CountingAllocator : public kvr::Allocator {
public:
    void* allocate(unsigned int size, const char* file, int line, const char* tag) override
    {
        ++m_liveBlocks;
        return std::malloc(size);
    }
    void* reallocate(void* p, unsigned int size) override { return std::realloc(p, size); }
    void deallocate(void* p) override
    {
        --m_liveBlocks;
        std::free(p);
    }

    int liveBlocks() const { return m_liveBlocks; }

private:
    int m_liveBlocks = 0;
};

} // namespace

int main()
{
    constexpr unsigned int kBlockSize = 64;
    CountingAllocator allocator;
    kvr::MemoryManager::setAllocator(&allocator);

    void* block = kvr::MemoryManager::allocate(kBlockSize, "ConsumerBlock");
    const bool allocated = block != nullptr && allocator.liveBlocks() == 1;
    kvr::MemoryManager::deallocate(block);
    const bool released = allocator.liveBlocks() == 0;
    kvr::MemoryManager::setAllocator(nullptr);

    if (!allocated || !released) {
        std::fprintf(stderr, "consumer: the library did not use the installed allocator\n");
        return 1;
    }
    std::puts("consumer: ok");
    return 0;
}
