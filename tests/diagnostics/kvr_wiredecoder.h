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

/// The object-stream message types that the tests look for.
constexpr unsigned char kCreateObjectMessage = 1;
constexpr unsigned char kAddChildMessage = 3;
constexpr unsigned char kParameterMessage = 5;

/// The wire's label hash, from its definition: the sum of (position + 1) times each signed byte.
inline std::uint32_t labelHash(const std::string& label)
{
    std::uint32_t hash = 0;
    for (std::size_t i = 0; i < label.size(); ++i)
        hash += std::uint32_t(i + 1) * std::uint32_t(static_cast<signed char>(label[i]));
    return hash;
}

/// Whether an add-child message put `child` beneath `parent`.
inline bool hasChild(const std::vector<ObjectMessage>& messages, std::uint32_t parent, std::uint32_t child)
{
    for (const ObjectMessage& message : messages)
        if (message.type == kAddChildMessage && message.word(0) == parent && message.word(4) == child)
            return true;
    return false;
}

/// Of the given labels, those published for the object, in the order they were published.
inline std::vector<std::string> publishedOf(
    const std::vector<ObjectMessage>& messages, std::uint32_t key, const std::vector<std::string>& labels)
{
    std::vector<std::string> published;
    for (const ObjectMessage& message : messages) {
        if (message.type != kParameterMessage || message.word(0) != key)
            continue;
        for (const std::string& label : labels)
            if (message.word(4) == labelHash(label))
                published.push_back(label);
    }
    return published;
}

} // namespace kvr::test
