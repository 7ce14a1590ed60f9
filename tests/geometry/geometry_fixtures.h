#pragma once

// What the geometry tests share: stored forms written to and read from memory, the scratch
// storage of the nearest-crossing query given back before the leak check, and a tetrahedron.

#include "kvr_item.h"
#include "kvr_memorymanager.h"
#include "kvr_string.h"
#include "kvr_tuple.h"
#include "serialize/kvr_memorystream.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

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

// Adapters over a memory buffer: a reference is the 1-based position of the item in a table
// that both sides share (0 for null).
class TableOut : public SerializeOutputAdapter {
public:
    TableOut(OutputStream* stream, std::vector<Item*>& table)
        : SerializeOutputAdapter(stream, nullptr)
        , m_table(table)
    {
    }
    unsigned int writeItem(Item*, bool, const String&) override { return 0; }
    int writeAllItems(const ItemContainer*, bool) override { return 0; }
    unsigned int writeReference(Item* item) override
    {
        unsigned int position = 0;
        if (item) {
            m_table.push_back(item);
            position = unsigned(m_table.size());
        }
        writeUInt32(position);
        return position;
    }
    void writeReferenceInline(Item*) override { }

protected:
    const SerializedItem* getSerializedItem(const Item*) override { return nullptr; }

private:
    std::vector<Item*>& m_table;
};

class TableIn : public SerializeInputAdapter {
public:
    TableIn(InputStream* stream, const std::vector<Item*>& table)
        : SerializeInputAdapter(stream, nullptr)
        , m_table(table)
    {
    }
    Item* readItem(unsigned int, ItemContainer*) override { return nullptr; }
    Item* readItem(const String&, ItemContainer*) override { return nullptr; }
    void readAllItems(ItemContainer*) override { }
    Item* readReference() override
    {
        const unsigned int position = readUInt32();
        return position > 0 && position <= m_table.size() ? m_table[position - 1] : nullptr;
    }
    void readReferenceInline(Item*) override { }
    Item* readReferenceInline() override { return nullptr; }
    unsigned short getFileVersion() override { return 0; }

protected:
    const SerializedItem* getItem(const String&, bool) override { return nullptr; }
    const SerializedItem* getItem(unsigned int, bool) override { return nullptr; }

private:
    const std::vector<Item*>& m_table;
};

using Bytes = std::vector<unsigned char>;

/// The stored form of an item, with the items it refers to.
struct Stored {
    Bytes bytes;
    std::vector<Item*> table;
};

inline Stored store(Item& item)
{
    Stored stored;
    GrowableMemoryBuffer buffer;
    MemoryOutputStream stream(&buffer);
    TableOut out(&stream, stored.table);
    item.serialize(&out);
    EXPECT_FALSE(out.hasFailed());
    stored.bytes.assign(buffer.getData(), buffer.getData() + buffer.getSize());
    return stored;
}

/// Reads `item` from the bytes; answers whether the adapter kept from failing.
inline bool restore(Item& item, const Stored& stored)
{
    GrowableMemoryBuffer buffer;
    if (!stored.bytes.empty())
        buffer.write(stored.bytes.data(), static_cast<unsigned int>(stored.bytes.size()));
    buffer.seek(0);
    MemoryInputStream stream(&buffer);
    TableIn in(&stream, stored.table);
    item.serialize(&in);
    return !in.hasFailed();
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
