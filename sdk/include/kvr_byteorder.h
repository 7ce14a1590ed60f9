#pragma once

#include <cstring>

namespace kvr {

/// The 16-bit value at the given address with its bytes reversed: on this little-endian library,
/// host order to the big-endian order of files and wire messages, and back. The bytes are copied
/// out, not read through the pointer's type.
inline unsigned short swapBytes(const unsigned short* value)
{
    unsigned char b[2];
    std::memcpy(b, value, sizeof b);
    return static_cast<unsigned short>(b[0] << 8 | b[1]);
}

/// The 32-bit value at the given address with its bytes reversed.
inline unsigned int swapBytes(const unsigned int* value)
{
    static_assert(sizeof(unsigned int) == 4, "four-byte words");
    unsigned char b[4];
    std::memcpy(b, value, sizeof b);
    return static_cast<unsigned int>(b[0]) << 24 | static_cast<unsigned int>(b[1]) << 16
        | static_cast<unsigned int>(b[2]) << 8 | b[3];
}

} // namespace kvr
