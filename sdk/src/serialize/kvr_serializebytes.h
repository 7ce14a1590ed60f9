/*
 * Converts integers to and from byte arrays, most significant byte first, and copies bit patterns
 * between types of one size. The adapters combine the two: a float becomes a 32-bit integer
 * through bitCast(), then four bytes through putBigEndian32(), and comes back the other way round.
 */
#pragma once

// Big-endian encoding of the adapters' integers and reals, independent of the host's order.

#include <cstdint>
#include <cstring>

namespace kvr::serialize {

inline void putBigEndian16(unsigned char* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<unsigned char>(value >> 8);
    bytes[1] = static_cast<unsigned char>(value);
}

inline void putBigEndian32(unsigned char* bytes, std::uint32_t value)
{
    bytes[0] = static_cast<unsigned char>(value >> 24);
    bytes[1] = static_cast<unsigned char>(value >> 16);
    bytes[2] = static_cast<unsigned char>(value >> 8);
    bytes[3] = static_cast<unsigned char>(value);
}

inline std::uint16_t getBigEndian16(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

inline std::uint32_t getBigEndian32(const unsigned char* bytes)
{
    // The casts come before the shifts: a byte of 0x80 or more, promoted to int and shifted by 24,
    // would not fit a signed int.
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8)
        | std::uint32_t(bytes[3]);
}

inline std::uint64_t getBigEndian64(const unsigned char* bytes)
{
    return (std::uint64_t(getBigEndian32(bytes)) << 32) | getBigEndian32(bytes + 4);
}

template <class To, class From> To bitCast(const From& from)
{
    static_assert(sizeof(To) == sizeof(From), "sizes differ");
    To to;
    // A memcpy, since reading through a cast pointer would break the aliasing rules.
    std::memcpy(&to, &from, sizeof(To));
    return to;
}

} // namespace kvr::serialize
