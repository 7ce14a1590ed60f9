/*
 * Turns events about objects into binary messages and hands them to an output stream, a socket, or
 * both. An event first passes the mask test, then addresses are swapped for 32-bit keys from the
 * shared key table, and the finished message writes its type, length and fields. Each change to
 * the key table is followed by a refresh of s_liveKeys, which has to match the table's count.
 * Disconnecting clears the table, and the step's end is marked separately for stream and socket.
 */
#include "kvr_remotedebug.h"

#include "kvr_remotedebugkeys.h"
#include "kvr_remotedebugwire.h"
#include "kvr_socket.h"
#include "serialize/kvr_outputstream.h"

namespace kvr {

using namespace remotedebug;

bool RemoteDebug::s_connected = false;
unsigned int RemoteDebug::s_eventMask = 1;
unsigned int RemoteDebug::s_activeMask = 0;
unsigned int RemoteDebug::s_liveKeys = 0;
OutputStream* RemoteDebug::s_outputStream = nullptr;
Socket* RemoteDebug::s_outputSocket = nullptr;

namespace {

KeyTable s_keys;

// Payload lengths are 32-bit; a message that would pass them is not sent.
constexpr std::uint64_t kLargestPayload = 0xFFFFFFFFu;

} // namespace

namespace remotedebug {

void Message::emit() const
{
    // The check comes before the first write, so a message that is too long leaves no partial
    // header in either output.
    if (m_length > kLargestPayload)
        return;
    unsigned char header[5];
    header[0] = m_type;
    // The length counts the fields only, not these five header bytes. A removal carries one 4-byte
    // key, so its length bytes are 4, 0, 0, 0.
    putLittleEndian32(header + 1, static_cast<std::uint32_t>(m_length));
    if (OutputStream* stream = RemoteDebug::getOutputStream()) {
        stream->write(header, 1);
        stream->write(header + 1, 4);
        for (unsigned int i = 0; i < m_count; ++i)
            stream->write(m_fields[i].data, m_fields[i].size);
    }
    if (Socket* socket = RemoteDebug::getSocket()) {
        socket->send(header, 1);
        socket->send(header + 1, 4);
        for (unsigned int i = 0; i < m_count; ++i)
            socket->send(m_fields[i].data, m_fields[i].size);
    }
}

void emitParameter(
    std::uint32_t key, bool sendLabel, const char* label, ValueKind kind, const void* value, unsigned int valueSize)
{
    if (!label)
        label = "";
    unsigned char head[8];
    putLittleEndian32(head, key);
    // The hash goes out even when the label's text does not, so a receiver can still tell
    // parameters apart. A float labelled "mass" has a payload of 4 + 4 + 1 + 4 + 5 = 18 bytes with
    // the text and 14 without it.
    putLittleEndian32(head + 4, RemoteDebug::hashLabel(label));
    const unsigned char valueKind = kind;
    const std::size_t labelLength = sendLabel ? std::strlen(label) : 0;
    // Equality is refused too, because the zero byte is added in 32 bits: 0xFFFFFFFF + 1 would
    // wrap to a field size of 0.
    if (labelLength >= kLargestPayload)
        return;
    Message message(kParameter);
    message.add(head, 4);
    message.add(head + 4, 4);
    message.add(&valueKind, 1);
    message.add(value, valueSize);
    // The label, or nothing, and its zero byte in one field.
    message.add(sendLabel ? label : "", unsigned(labelLength) + 1);
    message.emit();
}

} // namespace remotedebug

void RemoteDebug::connect(unsigned int mask)
{
    s_eventMask = mask;
    s_connected = true;
    s_activeMask = mask;
}

void RemoteDebug::disconnect()
{
    // This must precede clearing s_connected, since flush does nothing once that flag is false.
    flush();
    s_connected = false;
    s_activeMask = 0;
    // Keys belong to one connection: a later connection announces afresh.
    s_keys.clear();
    s_liveKeys = 0;
}

void RemoteDebug::flush()
{
    if (s_connected && s_outputSocket)
        s_outputSocket->flush();
}

void RemoteDebug::createObject(const void* key, unsigned char kind, const char* name, unsigned int mask)
{
    if (!wants(mask))
        return;
    if (!name)
        name = "";
    const std::size_t nameLength = std::strlen(name);
    if (nameLength >= kLargestPayload)
        return;
    unsigned char keyBytes[4];
    // The key is announced here, which lets findObject resolve it from now on. An address that
    // earlier messages already mentioned keeps the key it had. The returns above come first, so an
    // object whose message is not sent is not announced.
    putLittleEndian32(keyBytes, keyFor(key, true));
    Message message(kCreateObject);
    message.add(&kind, 1);
    message.add(keyBytes, 4);
    message.add(name, unsigned(nameLength) + 1);
    message.emit();
}

void RemoteDebug::removeKnownObject(const void* key, unsigned int mask)
{
    // A drag spring that left its engine has now gone, and its anchor with it at the next step.
    if (key == s_straySpring)
        s_straySpring = nullptr;
    // The address leaves the table before the mask is tested, wanted or not. Otherwise a new
    // object placed at the same address would inherit the old key.
    std::uint32_t wireKey = s_keys.remove(key);
    s_liveKeys = s_keys.getCount();
    if (!wants(mask))
        return;
    // An object that the stream never heard of gets a key of its own for its one message.
    if (wireKey == 0 && key) {
        // The key is taken and dropped at once, so the table's count is the same afterwards and
        // s_liveKeys needs no second refresh.
        wireKey = s_keys.keyOf(key, false);
        s_keys.remove(key);
    }
    unsigned char keyBytes[4];
    putLittleEndian32(keyBytes, wireKey);
    Message message(kRemoveObject);
    message.add(keyBytes, 4);
    message.emit();
}

namespace {

void emitLink(MessageType type, std::uint32_t parent, std::uint32_t child)
{
    unsigned char keys[8];
    putLittleEndian32(keys, parent);
    putLittleEndian32(keys + 4, child);
    Message message(type);
    message.add(keys, 4);
    message.add(keys + 4, 4);
    message.emit();
}

} // namespace

void RemoteDebug::addChild(const void* parent, const void* child, unsigned int mask)
{
    if (!wants(mask))
        return;
    emitLink(kAddChild, keyFor(parent), keyFor(child));
}

void RemoteDebug::removeChild(const void* parent, const void* child, unsigned int mask)
{
    if (!wants(mask))
        return;
    emitLink(kRemoveChild, keyFor(parent), keyFor(child));
}

void RemoteDebug::writeParameter(
    const float& value, const void* key, bool sendLabel, const char* label, unsigned int mask)
{
    if (!wants(mask))
        return;
    unsigned char bytes[4];
    putFloat(bytes, value);
    emitParameter(keyFor(key), sendLabel, label, kFloatValue, bytes, sizeof(bytes));
}

void RemoteDebug::writeParameter(
    const unsigned int& value, const void* key, bool sendLabel, const char* label, unsigned int mask)
{
    if (!wants(mask))
        return;
    unsigned char bytes[4];
    putLittleEndian32(bytes, value);
    emitParameter(keyFor(key), sendLabel, label, kUnsignedValue, bytes, sizeof(bytes));
}

void RemoteDebug::writeParameter(
    const bool& value, const void* key, bool sendLabel, const char* label, unsigned int mask)
{
    if (!wants(mask))
        return;
    const unsigned char byte = value ? 1 : 0;
    emitParameter(keyFor(key), sendLabel, label, kBoolValue, &byte, 1);
}

void RemoteDebug::writeParameter(
    const char* text, const void* key, bool sendLabel, const char* label, unsigned int mask)
{
    if (!wants(mask))
        return;
    if (!text)
        text = "";
    const std::size_t length = std::strlen(text);
    if (length >= kLargestPayload)
        return;
    // The zero byte travels with the text, so a null or empty text still sends one byte. The label
    // and the other fields add to this length, and the sum is checked when the message is emitted.
    emitParameter(keyFor(key), sendLabel, label, kStringValue, text, unsigned(length) + 1);
}

void RemoteDebug::writeParameter(
    const unsigned char* block, const void* key, bool sendLabel, const char* label, unsigned int mask)
{
    if (!wants(mask))
        return;
    // The block's first word, in machine order, is its size in bytes, that word included.
    std::uint32_t size = 0;
    // The word is copied out because a byte pointer need not be aligned for a 32-bit read. A block
    // that starts with 12 sends 12 bytes, of which 8 follow the size word; a null block sends no
    // value bytes.
    if (block)
        std::memcpy(&size, block, sizeof(size));
    emitParameter(keyFor(key), sendLabel, label, kBlockValue, block, block ? size : 0);
}

void RemoteDebug::writeParameter(
    const void* object, const void* key, bool sendLabel, const char* label, unsigned int mask)
{
    if (!wants(mask))
        return;
    unsigned char bytes[4];
    // The value is itself a key, so the receiver can link the two objects. A null object is sent
    // as 0, which no address is ever given.
    putLittleEndian32(bytes, keyFor(object));
    emitParameter(keyFor(key), sendLabel, label, kObjectValue, bytes, sizeof(bytes));
}

void RemoteDebug::frameBreak(Engine* engine)
{
    // An anchor whose spring has gone goes now, connected or not.
    if (KVR_UNLIKELY(s_strayAnchor != nullptr))
        destroyStrayAnchor(engine);
    if (!s_connected)
        return;
    if (s_outputStream) {
        // This is a bare byte with no length after it, unlike the messages, which have a five-byte
        // header.
        const unsigned char endOfStep = 0;
        s_outputStream->write(&endOfStep, 1);
    }
    // On the socket the end of the step is the viewer's exchange, whose answer to the end
    // command is the socket's end-of-step mark.
    if (s_outputSocket && s_outputSocket->isConnected())
        exchangeWithViewer(engine);
}

unsigned int RemoteDebug::getKey(const void* object) { return keyFor(object); }

unsigned int RemoteDebug::keyFor(const void* object, bool announce)
{
    const unsigned int key = s_keys.keyOf(object, announce);
    s_liveKeys = s_keys.getCount();
    return key;
}

unsigned int RemoteDebug::holdKey(const void* address)
{
    const unsigned int key = s_keys.hold(address);
    s_liveKeys = s_keys.getCount();
    return key;
}

void RemoteDebug::releaseKey(const void* address)
{
    s_keys.release(address);
    s_liveKeys = s_keys.getCount();
}

void* RemoteDebug::findObject(unsigned int key) { return s_keys.find(key); }

// Unlike findObject, this also resolves keys that were handed out without an announcement, such as
// those made by holdKey.
void* RemoteDebug::findAddress(unsigned int key) { return s_keys.find(key, false); }

} // namespace kvr
