#pragma once

// What the geometry tests share: stored forms written to and read from memory, the scratch
// storage of the nearest-crossing query given back before the leak check, and a tetrahedron.

#include "kvr_item.h"
#include "kvr_memorymanager.h"
#include "kvr_storedform.h"
#include "kvr_string.h"
#include "kvr_tuple.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvr::test {

/// Gives back the process-wide scratch storage of the queries when the test ends, which the
/// leak check would otherwise count.
struct ScratchReturned {
    ScratchReturned() = default;
    ScratchReturned(const ScratchReturned&) = delete;
    ScratchReturned& operator=(const ScratchReturned&) = delete;
    ~ScratchReturned() { MemoryManager::flush(0); }
};

/// The stored form of an item, with the items it refers to.
struct Stored {
    Bytes bytes;
    std::vector<Item*> table;
};

inline Stored store(Item& item)
{
    Stored stored;
    StoredForm form(&stored.table);
    stored.bytes = form.write([&](SerializeOutputAdapter& out) { item.serialize(&out); });
    return stored;
}

/// Reads `item` from the bytes; answers whether the adapter kept from failing.
inline bool restore(Item& item, const Stored& stored)
{
    std::vector<Item*> table = stored.table;
    StoredForm form(&table);
    form.put(stored.bytes);
    return form.read([&](SerializeInputAdapter& in) { item.serialize(&in); });
}

/// How far apart two vectors are.
inline float gap(const Vector& a, const Vector& b) { return (a - b).getLength(); }

/// Big-endian word at a byte offset, as the stored form holds it.
inline void putWord(Bytes& bytes, std::size_t at, unsigned int word)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<unsigned char>(word >> (24 - 8 * i));
}

/// The tetrahedron on (0,0,0), (1,0,0), (0,1,0), (0,0,1), faces outward.
constexpr float kTetrahedronCoordinates[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr int kTetrahedronPolygons[] = {0, 2, 1, -1, 0, 1, 3, -1, 0, 3, 2, -1, 1, 2, 3, -1};

} // namespace kvr::test
