#pragma once

// The bytes of a content file as a test damages them: big-endian words and the places of the
// entries of its table of contents.

#include <cstddef>
#include <vector>

namespace kvr::test {

using FileBytes = std::vector<unsigned char>;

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
