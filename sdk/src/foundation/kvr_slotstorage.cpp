#include "kvr_slotstorage.h"

#include <cstring>

namespace kvr::detail {

namespace {

/// The block that a shift down moves at a time: four 16-byte registers.
constexpr std::size_t kShiftBlock = 64;

} // namespace

void shiftBytesDown(void* to, const void* from, std::size_t bytes)
{
    // A long move goes in blocks that are each read whole before any of them is written, so that
    // it is a short loop of vector moves whatever its length: the C library takes long forward
    // moves to a string instruction, which pays a start-up cost and which instruction counters
    // count once per byte. Each block is written below the bytes still to be read, since `to`
    // lies below `from`.
    unsigned char* out = static_cast<unsigned char*>(to);
    const unsigned char* in = static_cast<const unsigned char*>(from);
    for (; bytes >= kShiftBlock; bytes -= kShiftBlock, out += kShiftBlock, in += kShiftBlock) {
        unsigned char block[kShiftBlock];
        std::memcpy(block, in, kShiftBlock);
        std::memcpy(out, block, kShiftBlock);
    }
    std::memmove(out, in, bytes);
}

} // namespace kvr::detail
