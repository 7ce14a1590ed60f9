#pragma once

// How the remote-debugging stream puts a message on the wire: a type byte, a little-endian
// 32-bit payload length, the payload. Each field goes out with one write to the output stream,
// then with one send to the socket.

#include <cstdint>
#include <cstring>

namespace kvr::remotedebug {

enum MessageType : unsigned char {
    kCreateObject = 1,
    kRemoveObject = 2,
    kAddChild = 3,
    kRemoveChild = 4,
    kParameter = 5,
};

enum ValueKind : unsigned char {
    kFloatValue = 1,
    kUnsignedValue = 2,
    kPointValue = 3,
    kVectorValue = 4,
    kPlaneValue = 5,
    kFrameValue = 6,
    kMatrixValue = 7,
    kBlockValue = 8,
    kStringValue = 9,
    kBoolValue = 10,
    kObjectValue = 11,
};

inline void putLittleEndian32(unsigned char* bytes, std::uint32_t value)
{
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
    bytes[2] = static_cast<unsigned char>(value >> 16);
    bytes[3] = static_cast<unsigned char>(value >> 24);
}

inline void putFloat(unsigned char* bytes, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    putLittleEndian32(bytes, bits);
}

inline std::uint32_t getLittleEndian32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16)
        | (std::uint32_t(bytes[3]) << 24);
}

inline float getFloat(const unsigned char* bytes)
{
    const std::uint32_t bits = getLittleEndian32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

/// The fields of one message, in order; the bytes are referred to, not copied.
class Message {
public:
    static constexpr unsigned int kMaxFields = 8;

    explicit Message(MessageType type)
        : m_type(type)
    {
    }
    void add(const void* data, unsigned int size)
    {
        m_fields[m_count] = {static_cast<const unsigned char*>(data), size};
        m_length += size;
        ++m_count;
    }
    /// Writes the message to the stream and the socket that are set.
    void emit() const;

private:
    struct Field {
        const unsigned char* data;
        unsigned int size;
    };
    MessageType m_type;
    Field m_fields[kMaxFields] = {};
    unsigned int m_count = 0;
    std::uint64_t m_length = 0;
};

/// Sends a parameter message: key, label hash, value kind, the value's bytes, the label.
void emitParameter(
    std::uint32_t key, bool sendLabel, const char* label, ValueKind kind, const void* value, unsigned int valueSize);

} // namespace kvr::remotedebug
