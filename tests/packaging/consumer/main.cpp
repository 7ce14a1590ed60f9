// The few lines an application writes first: it hands the library an allocator of its own and
// takes memory through it; then it measures the distance between two convex shapes of its own
// with the library's distance query. Exits with 0 when the library used that allocator for the
// block and the distance is right.

#include "kvr_frame.h"
#include "kvr_memorymanager.h"
#include "rigidbody/kvr_gjk.h"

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

// An application's own convex shapes, known to the query by their support mappings alone.
struct Ball {
    float radius;
    kvr::Point support(const kvr::Vector& direction, const kvr::Point&) const
    {
        return kvr::Point(direction.normalize().scale(radius));
    }
};
struct Pyramid {
    float halfBase;
    float height;
    kvr::Point support(const kvr::Vector& direction, const kvr::Point&) const
    {
        const kvr::Point corners[5] = {kvr::Point(0, height, 0), kvr::Point(-halfBase, 0, -halfBase),
            kvr::Point(halfBase, 0, -halfBase), kvr::Point(-halfBase, 0, halfBase), kvr::Point(halfBase, 0, halfBase)};
        kvr::Point best = corners[0];
        for (const kvr::Point& corner : corners)
            if (direction.dot(kvr::Vector(corner)) > direction.dot(kvr::Vector(best)))
                best = corner;
        return best;
    }
};

/// A ball of radius 0.5 centred 3 above the base of a pyramid 1 high: 1.5 from its apex.
bool measuresItsOwnShapes()
{
    const Ball ball {0.5f};
    const Pyramid pyramid {1.0f, 1.0f};
    kvr::GJK<Ball, Pyramid> query(
        kvr::Frame(kvr::Point(0, 3, 0)), kvr::Frame(), &ball, &pyramid, kvr::Point(), kvr::Point(), 100, true);
    const float distance = query.getClosestVector().getLength();
    return !query.intersects() && distance > 1.499f && distance < 1.501f;
}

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
    if (!measuresItsOwnShapes()) {
        std::fprintf(stderr, "consumer: the distance query measured the application's shapes wrong\n");
        return 1;
    }
    std::puts("consumer: ok");
    return 0;
}
