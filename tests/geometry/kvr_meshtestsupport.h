#pragma once

// Saving and loading items through memory for the triangle-source tests: a reference is the
// 1-based position of the item in a table that both sides share (0 for null).

#include "kvr_item.h"
#include "kvr_memorymanager.h"
#include "kvr_string.h"
#include "serialize/kvr_memorystream.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvr::test {

/// Queries keep process-wide scratch storage, which the leak check would count: a test of them
/// gives it back when it ends.
class ScratchTest : public ::testing::Test {
protected:
    void TearDown() override { MemoryManager::flush(0); }
};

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

/// The item's stored form, with the items it refers to in `table`.
inline Bytes save(Item& item, std::vector<Item*>& table)
{
    GrowableMemoryBuffer buffer;
    MemoryOutputStream stream(&buffer);
    TableOut out(&stream, table);
    item.serialize(&out);
    return Bytes(buffer.getData(), buffer.getData() + buffer.getSize());
}

/// Reads `bytes` into the item; answers whether the adapter stayed sound. `trailer`, if given,
/// receives a UInt32 that follows the item's form.
inline bool load(Item& item, const Bytes& bytes, const std::vector<Item*>& table, unsigned int* trailer = nullptr)
{
    GrowableMemoryBuffer buffer;
    {
        MemoryOutputStream stream(&buffer);
        stream.write(bytes.data(), static_cast<unsigned int>(bytes.size()));
    }
    buffer.seek(0);
    MemoryInputStream stream(&buffer);
    TableIn in(&stream, table);
    item.serialize(&in);
    if (trailer)
        *trailer = in.readUInt32();
    return !in.hasFailed();
}

/// Big-endian UInt32, as the stored forms write it.
inline void put32(Bytes& bytes, unsigned int value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<unsigned char>(value >> shift));
}

} // namespace kvr::test
