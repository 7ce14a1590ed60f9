#pragma once

// Saving and loading items through memory for the triangle-source tests: a reference is the
// 1-based position of the item in a table that both sides share (0 for null).

#include "kvr_item.h"
#include "kvr_memorymanager.h"
#include "kvr_storedform.h"
#include "kvr_string.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvr::test {

/// Queries keep process-wide scratch storage, which the leak check would count: a test of them
/// gives it back when it ends.
class ScratchTest : public ::testing::Test {
protected:
    void TearDown() override { MemoryManager::flush(0); }
};

/// The item's stored form, with the items it refers to in `table`.
inline Bytes save(Item& item, std::vector<Item*>& table)
{
    StoredForm form(&table);
    return form.write([&](SerializeOutputAdapter& out) { item.serialize(&out); });
}

/// Reads `bytes` into the item; answers whether the adapter stayed sound. `trailer`, if given,
/// receives a UInt32 that follows the item's form.
inline bool load(Item& item, const Bytes& bytes, const std::vector<Item*>& table, unsigned int* trailer = nullptr)
{
    std::vector<Item*> shared = table;
    StoredForm form(&shared);
    form.put(bytes);
    return form.read([&](SerializeInputAdapter& in) {
        item.serialize(&in);
        if (trailer)
            *trailer = in.readUInt32();
    });
}

/// Big-endian UInt32, as the stored forms write it.
inline void put32(Bytes& bytes, unsigned int value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<unsigned char>(value >> shift));
}

} // namespace kvr::test
