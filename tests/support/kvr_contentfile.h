#pragma once

// Content files in memory, as tests write, damage and read them: every item of an engine written
// whole, read back into any container, and the big-endian words and table-of-contents entries
// that a test swaps.

#include "kvr_engine.h"
#include "kvr_itemcontainer.h"
#include "serialize/kvr_binaryserializeinputadapter.h"
#include "serialize/kvr_binaryserializeoutputadapter.h"
#include "serialize/kvr_memorystream.h"
#include "serialize/kvr_serializemodule.h"

#include <cstddef>
#include <vector>

namespace kvr::test {

using FileBytes = std::vector<unsigned char>;

/// Every item of the engine (modules are left out by the default filter) and what they refer to.
/// `failed`, when given, tells whether the writer failed.
inline FileBytes saveEngine(Engine& engine, SerializeModule* serializer, bool* failed = nullptr)
{
    GrowableMemoryBuffer buffer;
    {
        MemoryOutputStream stream(&buffer);
        BinarySerializeOutputAdapter out(&stream, serializer);
        out.writeAllItems(&engine, true);
        out.close();
        if (failed)
            *failed = out.hasFailed();
    }
    return FileBytes(buffer.getData(), buffer.getData() + buffer.getSize());
}

/// Reads every item of `file` into `target`, an engine or a plain container; answers whether the
/// reader found the file sound.
inline bool loadItems(const FileBytes& file, ItemContainer& target, SerializeModule* serializer)
{
    GrowableMemoryBuffer buffer;
    buffer.write(file.data(), static_cast<unsigned int>(file.size()));
    buffer.seek(0);
    MemoryInputStream stream(&buffer);
    BinarySerializeInputAdapter in(&stream, serializer);
    in.readAllItems(&target);
    return !in.hasFailed();
}

/// Deletes what an application owns of a container it read into: the items that are not managed,
/// which delete the parts they manage (a bone its body).
inline void deleteUnmanaged(ItemContainer& container)
{
    std::vector<Item*> owned;
    for (Item* item : container.getItems())
        if (!item->isManaged())
            owned.push_back(item);
    container.removeAll();
    for (Item* item : owned)
        delete item;
}

inline unsigned int wordIn(const FileBytes& bytes, std::size_t at)
{
    return (unsigned(bytes[at]) << 24) | (unsigned(bytes[at + 1]) << 16) | (unsigned(bytes[at + 2]) << 8)
        | bytes[at + 3];
}

inline void putWordIn(FileBytes& bytes, std::size_t at, unsigned int value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

/// One entry of the table of contents: where its identifier and its class id stand.
struct TocEntry {
    std::size_t identifierAt;
    std::size_t classIdAt;
};

/// The entries of the file's table, in order: each is an identifier, a name (its length, and its
/// characters with a zero byte when there are any), the size, the class id and the position.
inline std::vector<TocEntry> tocEntries(const FileBytes& file)
{
    std::vector<TocEntry> entries;
    std::size_t at = wordIn(file, 10);
    const unsigned int count = wordIn(file, at);
    at += 4;
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned int nameLength = wordIn(file, at + 4);
        const std::size_t afterName = at + 8 + (nameLength > 0 ? nameLength + 1 : 0);
        entries.push_back({at, afterName + 4});
        at = afterName + 12;
    }
    return entries;
}

/// Swaps the words at two places: two identifiers, or two class ids.
inline void swapWordsIn(FileBytes& file, std::size_t a, std::size_t b)
{
    const unsigned int first = wordIn(file, a);
    putWordIn(file, a, wordIn(file, b));
    putWordIn(file, b, first);
}

} // namespace kvr::test
