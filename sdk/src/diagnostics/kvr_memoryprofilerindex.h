#pragma once

// Finds a memory profiler's record by block address in constant time, so that releasing a
// block does not walk every live record. The index lives on the process heap, beside the records.

namespace kvr {
class MemoryProfiler;
class ProfilingAllocation;

namespace profilerIndex {
void add(const MemoryProfiler* profiler, ProfilingAllocation* record);
void remove(const MemoryProfiler* profiler, ProfilingAllocation* record);
/// A live record of `pointer`, or null.
ProfilingAllocation* find(const MemoryProfiler* profiler, void* pointer);
void forget(const MemoryProfiler* profiler);
} // namespace profilerIndex
} // namespace kvr
