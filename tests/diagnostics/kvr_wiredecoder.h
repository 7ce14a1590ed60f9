#pragma once

// Reads the remote-debugging object stream and the agent protocol back from their bytes,
// following the wire formats alone: the library's own code is not used.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kvr::test {

inline std::uint32_t littleEndian32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16)
        | (std::uint32_t(bytes[3]) << 24);
}

inline std::uint32_t bigEndian32(const unsigned char* bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8)
        | std::uint32_t(bytes[3]);
}

inline void appendBigEndian32(std::vector<unsigned char>& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<unsigned char>(value >> shift));
}

/// One message of the object stream: type, payload; an end-of-step mark has type 0 and no payload.
struct ObjectMessage {
    unsigned char type;
    std::vector<unsigned char> payload;

    std::uint32_t word(std::size_t offset) const { return littleEndian32(payload.data() + offset); }
    /// The zero-terminated text that starts at `offset`.
    std::string text(std::size_t offset) const { return reinterpret_cast<const char*>(payload.data() + offset); }
};

/// Splits bytes into messages; `rest` receives the bytes of an incomplete last message.
inline std::vector<ObjectMessage> decodeObjectStream(
    const std::vector<unsigned char>& bytes, std::vector<unsigned char>* rest = nullptr)
{
    std::vector<ObjectMessage> messages;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes[at] == 0) {
            messages.push_back({0, {}});
            ++at;
            continue;
        }
        if (bytes.size() - at < 5)
            break;
        const std::uint32_t length = littleEndian32(bytes.data() + at + 1);
        if (bytes.size() - at - 5 < length)
            break;
        messages.push_back({bytes[at], {bytes.begin() + long(at) + 5, bytes.begin() + long(at + 5 + length)}});
        at += 5 + length;
    }
    if (rest)
        rest->assign(bytes.begin() + long(at), bytes.end());
    return messages;
}

/// One agent message: the header's type and the payload.
struct AgentMessage {
    std::uint32_t magic;
    unsigned char type;
    std::vector<unsigned char> reserved;
    std::vector<unsigned char> payload;
};

inline std::vector<AgentMessage> decodeAgentStream(const std::vector<unsigned char>& bytes)
{
    std::vector<AgentMessage> messages;
    std::size_t at = 0;
    while (bytes.size() - at >= 12) {
        const std::uint32_t length = bigEndian32(bytes.data() + at + 8);
        if (bytes.size() - at - 12 < length)
            break;
        messages.push_back({bigEndian32(bytes.data() + at), bytes[at + 4],
            {bytes.begin() + long(at) + 5, bytes.begin() + long(at) + 8},
            {bytes.begin() + long(at) + 12, bytes.begin() + long(at + 12 + length)}});
        at += 12 + length;
    }
    return messages;
}

/// An agent message as the peer sends it.
inline std::vector<unsigned char> agentMessage(unsigned char type, const std::vector<unsigned char>& payload)
{
    std::vector<unsigned char> bytes;
    appendBigEndian32(bytes, 0xAE9402CDu);
    bytes.push_back(type);
    bytes.insert(bytes.end(), 3, 0);
    appendBigEndian32(bytes, std::uint32_t(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

/// A control message: code, an unused byte, a big-endian 16-bit value.
inline std::vector<unsigned char> controlMessage(unsigned char code, std::uint16_t value)
{
    return agentMessage(3, {code, 0, static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)});
}

} // namespace kvr::test
