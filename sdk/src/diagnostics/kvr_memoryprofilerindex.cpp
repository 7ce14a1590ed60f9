#include "diagnostics/kvr_memoryprofilerindex.h"

#include "kvr_memoryprofiler.h"

#include <unordered_map>
#include <utility>

namespace kvr::profilerIndex {

namespace {
struct Key {
    const MemoryProfiler* profiler;
    void* pointer;
    bool operator==(const Key& other) const { return profiler == other.profiler && pointer == other.pointer; }
};
struct KeyHash {
    std::size_t operator()(const Key& key) const
    {
        return std::hash<const void*>()(key.pointer) ^ (std::hash<const void*>()(key.profiler) << 1);
    }
};
// Several records may share an address (a null from failed requests, or a block seen twice);
// a multimap keeps them all.
using Index = std::unordered_multimap<Key, ProfilingAllocation*, KeyHash>;

// Made on first use and never destroyed, so exit runs no code of ours.
Index& index()
{
    static Index* instance = new Index();
    return *instance;
}
} // namespace

void add(const MemoryProfiler* profiler, ProfilingAllocation* record)
{
    index().emplace(Key {profiler, record->getPointer()}, record);
}

void remove(const MemoryProfiler* profiler, ProfilingAllocation* record)
{
    auto range = index().equal_range(Key {profiler, record->getPointer()});
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == record) {
            index().erase(it);
            return;
        }
}

ProfilingAllocation* find(const MemoryProfiler* profiler, void* pointer)
{
    auto found = index().find(Key {profiler, pointer});
    return found == index().end() ? nullptr : found->second;
}

void forget(const MemoryProfiler* profiler)
{
    for (auto it = index().begin(); it != index().end();)
        it = it->first.profiler == profiler ? index().erase(it) : std::next(it);
}

} // namespace kvr::profilerIndex
