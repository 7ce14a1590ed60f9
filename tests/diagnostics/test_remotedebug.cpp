/*
 * Checks what RemoteDebug writes on the wire and how it hands out keys for addresses. A test
 * connects with a mask, calls the producing functions, and reads the result back as raw bytes or
 * as decoded messages with a type and a payload. Payload offsets are spelled out as numbers, so a
 * change of layout shows up as a failed expectation. RemoteDebug is called through static
 * functions and keeps its stream, socket and connection between calls, so the fixture has to undo
 * them after each test. The later tests follow a key from its first use until its object or last
 * holder goes.
 */
#include "kvr_frame.h"
#include "kvr_interactionblock.h"
#include "kvr_plane.h"
#include "kvr_remotedebug.h"
#include "kvr_scriptedsocket.h"
#include "kvr_string.h"
#include "kvr_testsupport.h"
#include "kvr_wiredecoder.h"
#include "serialize/kvr_memorystream.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kvr;
using test::ObjectMessage;

namespace {

// Captures the stream in memory and leaves the channel disconnected, with nothing set.
class RemoteDebugTest : public ::testing::Test {
protected:
    // Connecting is left to each test, because the mask it passes decides what gets produced.
    void SetUp() override { RemoteDebug::setOutputStream(&m_stream); }
    void TearDown() override
    {
        // The stream and socket are members of the fixture and die with it, so RemoteDebug must
        // let go of both pointers here or the next test would start with dangling ones.
        RemoteDebug::disconnect();
        RemoteDebug::setOutputStream(nullptr);
        RemoteDebug::setSocket(nullptr);
    }
    // Copies everything captured so far. Decoding starts at the first byte each time, so message
    // counts add up over a test unless the buffer is emptied.
    std::vector<unsigned char> bytes() const { return {m_buffer.getData(), m_buffer.getData() + m_buffer.getSize()}; }
    std::vector<ObjectMessage> messages() const { return test::decodeObjectStream(bytes()); }

    GrowableMemoryBuffer m_buffer;
    MemoryOutputStream m_stream {&m_buffer};
    test::ScriptedSocket m_socket;
    // Only the addresses matter: each int stands for a separate object, and its value is never
    // read.
    int m_objects[4] = {};
};

float floatAt(const ObjectMessage& message, std::size_t offset)
{
    // The payload holds the float's bit pattern as an integer word; copying the bits avoids a
    // numeric conversion and an aliasing cast.
    const std::uint32_t bits = message.word(offset);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Counts how often a macro argument is really evaluated, which shows that publishing costs nothing
// while disconnected.
int s_evaluations = 0;
float evaluated(float value)
{
    ++s_evaluations;
    return value;
}

} // namespace

TEST_F(RemoteDebugTest, ProducesNothingUntilConnected)
{
    RemoteDebug::createObject(&m_objects[0], RemoteDebug::kPlainObject, "Item", RemoteDebug::kObjectMask);
    RemoteDebug::addChild(&m_objects[0], &m_objects[1], RemoteDebug::kObjectMask);
    RemoteDebug::frameBreak(nullptr);
    // The counter outlives a single test, so it is reset before it is compared.
    s_evaluations = 0;
    KVR_REMOTE_REPUBLISH(&m_objects[0], "Mass", evaluated(1.0f));
    EXPECT_EQ(s_evaluations, 0);
    EXPECT_EQ(m_buffer.getSize(), 0u);

    RemoteDebug::connect(RemoteDebug::kObjectMask);
    KVR_REMOTE_REPUBLISH(&m_objects[0], "Mass", evaluated(1.0f));
    EXPECT_EQ(s_evaluations, 1);
}

TEST_F(RemoteDebugTest, CreateObjectIsTypeLengthKindKeyAndName)
{
    RemoteDebug::connect(RemoteDebug::kObjectMask);
    RemoteDebug::createObject(&m_objects[0], RemoteDebug::kBoxShape, "Box", RemoteDebug::kObjectMask);
    const std::vector<unsigned char> wire = bytes();
    // One type byte, four length bytes, one kind byte, a four-byte key and "Box" with its zero
    // make 1 + 4 + 1 + 4 + 4 = 14.
    ASSERT_EQ(wire.size(), 14u);
    // The length counts only what follows it: 14 - 5 = 9, low byte first.
    EXPECT_EQ(std::vector<unsigned char>(wire.begin(), wire.begin() + 6),
        (std::vector<unsigned char> {1, 9, 0, 0, 0, RemoteDebug::kBoxShape}));
    // The key's exact value is not fixed; it just can't be 0, which names no object.
    EXPECT_NE(test::littleEndian32(wire.data() + 6), 0u);
    EXPECT_EQ(
        std::vector<unsigned char>(wire.begin() + 10, wire.end()), (std::vector<unsigned char> {'B', 'o', 'x', 0}));
}

TEST_F(RemoteDebugTest, ParametersCarryTheLabelHashAndTheLabelOnlyWhenAsked)
{
    RemoteDebug::connect(RemoteDebug::kObjectMask);
    const float mass = 2.5f;
    RemoteDebug::writeParameter(mass, &m_objects[0], false, "Mass", RemoteDebug::kObjectMask);
    RemoteDebug::writeParameter(mass, &m_objects[0], true, "Mass", RemoteDebug::kObjectMask);
    RemoteDebug::writeParameter("text", &m_objects[0], true, "ab", RemoteDebug::kObjectMask);
    const std::vector<ObjectMessage> all = messages();
    ASSERT_EQ(all.size(), 3u);

    // "Mass": 1*77 + 2*97 + 3*115 + 4*115.
    const std::uint32_t massHash = 77 + 2 * 97 + 3 * 115 + 4 * 115;
    EXPECT_EQ(all[0].type, 5);
    // Key 4, label hash 4, value type 1, float 4 and the empty label's zero 1 make 14. With "Mass"
    // the label takes five bytes instead of one, hence 18 below.
    EXPECT_EQ(all[0].payload.size(), 14u);
    // The sum is 1076. The hash is sent even when the label is left out, so a reader can still
    // tell parameters apart.
    EXPECT_EQ(all[0].word(4), massHash);
    EXPECT_EQ(all[0].payload[8], 1); // float
    EXPECT_EQ(floatAt(all[0], 9), 2.5f);
    EXPECT_EQ(all[0].payload[13], 0); // empty label
    EXPECT_EQ(all[1].payload.size(), 18u);
    EXPECT_EQ(all[1].text(13), "Mass");
    EXPECT_EQ(all[0].word(0), all[1].word(0)); // one key for one object

    // Text is a string value, not a pointer; "ab" hashes to 97 + 2 * 98.
    EXPECT_EQ(all[2].payload[8], 9);
    EXPECT_EQ(all[2].word(4), 293u);
    EXPECT_EQ(all[2].text(9), "text");
    // The value starts at byte 9 and "text" with its zero takes five bytes, so the label starts at
    // 14.
    EXPECT_EQ(all[2].text(14), "ab");
}

TEST_F(RemoteDebugTest, MasksSelectWhatIsProduced)
{
    struct Case {
        unsigned int connectMask;
        std::size_t messages;
    };
    // Mask 1 lets both calls below through, mask 2 just one of them.
    for (const Case c : {Case {1, 2}, Case {2, 1}}) {
        RemoteDebug::connect(c.connectMask);
        // Drops the previous round's messages; otherwise the second round would count 2 + 1
        // instead of 1.
        m_buffer.releaseAndAllocate(64);
        RemoteDebug::addChild(&m_objects[0], &m_objects[1], RemoteDebug::kRowMask);
        RemoteDebug::addChild(&m_objects[0], &m_objects[2], RemoteDebug::kObjectMask);
        EXPECT_EQ(messages().size(), c.messages) << c.connectMask;
        RemoteDebug::disconnect();
    }
}

TEST_F(RemoteDebugTest, EachMessageGoesToTheStreamAndThenTheSocket)
{
    test::ScriptedSocket& socket = m_socket;
    socket.connect("viewer", 1);
    RemoteDebug::setSocket(&socket);
    RemoteDebug::connect(RemoteDebug::kObjectMask);
    RemoteDebug::createObject(&m_objects[0], RemoteDebug::kPlainObject, "Item", RemoteDebug::kObjectMask);
    RemoteDebug::removeChild(&m_objects[0], &m_objects[1], RemoteDebug::kObjectMask);
    EXPECT_TRUE(socket.written.empty()); // buffered until flushed
    RemoteDebug::flush();
    // Both sinks must get identical bytes in the same order, not merely the same messages.
    EXPECT_EQ(socket.written, bytes());
    EXPECT_EQ(messages().size(), 2u);
}

TEST_F(RemoteDebugTest, FramesAreTheBaseRowByRowThenTheOrigin)
{
    RemoteDebug::connect(RemoteDebug::kObjectMask);
    // Twelve different values, so a swapped row, column or origin component can't go unnoticed.
    const Frame frame(Matrix(1, 2, 3, 4, 5, 6, 7, 8, 9), Point(10, 11, 12));
    RemoteDebug::writeParameter(frame, &m_objects[0], false, "", RemoteDebug::kObjectMask);
    RemoteDebug::frameBreak(nullptr);
    const std::vector<ObjectMessage> all = messages();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].payload[8], 6);
    // The value is 13 words, 12 floats and one filler, so 52 bytes. The other 10 are key 4, hash
    // 4, type 1 and the empty label's zero.
    ASSERT_EQ(all[0].payload.size(), 52u + 10u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(floatAt(all[0], 9 + 4 * std::size_t(i)), float(i + 1));
    EXPECT_EQ(all[0].word(9 + 48), 0u); // the fourth word of the origin
    EXPECT_EQ(all[1].type, 0); // the end of the step
}

TEST_F(RemoteDebugTest, PlanesAndStringsKeepTheirStoredForm)
{
    RemoteDebug::connect(RemoteDebug::kObjectMask);
    RemoteDebug::writeParameter(Plane(0, 1, 0, -2), &m_objects[0], false, "", RemoteDebug::kObjectMask);
    RemoteDebug::writeParameter(String("name"), &m_objects[0], false, "", RemoteDebug::kObjectMask);
    const std::vector<ObjectMessage> all = messages();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].payload[8], 5);
    // The value begins at byte 9, four bytes a component: the 1 is the second at 9 + 4, the -2 the
    // fourth at 9 + 12.
    EXPECT_EQ(floatAt(all[0], 13), 1.0f);
    EXPECT_EQ(floatAt(all[0], 21), -2.0f);
    EXPECT_EQ(all[1].payload[8], 9);
    EXPECT_EQ(all[1].payload.size(), 10u + 5u);
    EXPECT_EQ(all[1].text(9), "name");
}

TEST_F(RemoteDebugTest, KeysResolveOnlyWhileTheirObjectIsAnnounced)
{
    RemoteDebug::connect(RemoteDebug::kObjectMask);
    RemoteDebug::createObject(&m_objects[0], RemoteDebug::kPlainObject, "Item", RemoteDebug::kObjectMask);
    RemoteDebug::addChild(&m_objects[0], &m_objects[1], RemoteDebug::kObjectMask);
    const std::vector<ObjectMessage> all = messages();
    // The key follows the one-byte kind, so it sits at offset 1.
    const std::uint32_t announced = all[0].word(1);
    const std::uint32_t linkedOnly = all[1].word(4);
    EXPECT_NE(announced, linkedOnly);
    EXPECT_EQ(RemoteDebug::findObject(announced), &m_objects[0]);
    // Being linked as a child gives an address a key on the wire, but without createObject that
    // key does not resolve.
    EXPECT_EQ(RemoteDebug::findObject(linkedOnly), nullptr);
    EXPECT_EQ(RemoteDebug::findObject(0), nullptr);

    RemoteDebug::removeObject(&m_objects[0], RemoteDebug::kObjectMask);
    EXPECT_EQ(messages().back().type, 2);
    EXPECT_EQ(messages().back().word(0), announced);
    EXPECT_EQ(RemoteDebug::findObject(announced), nullptr); // a stale key names nothing
}

TEST_F(RemoteDebugTest, RemovalsWhileDisconnectedStillForgetTheKey)
{
    RemoteDebug::connect(RemoteDebug::kObjectMask);
    RemoteDebug::createObject(&m_objects[0], RemoteDebug::kPlainObject, "Item", RemoteDebug::kObjectMask);
    const std::uint32_t key = messages()[0].word(1);
    // The mask changes without a disconnect in between, so the key from the first connection is
    // still known when the removal comes.
    RemoteDebug::connect(0); // connected, producing nothing
    RemoteDebug::removeObject(&m_objects[0], RemoteDebug::kObjectMask);
    EXPECT_EQ(RemoteDebug::findObject(key), nullptr);
    // The one message is the earlier creation: the removal wrote nothing, yet the key was
    // forgotten.
    EXPECT_EQ(messages().size(), 1u);
}

TEST_F(RemoteDebugTest, AUserDataKeyLastsAsLongAsSomeItemHoldsItsAddress)
{
    RemoteDebug::connect(RemoteDebug::kObjectMask);
    // A game that spawns and drops objects hands out ever new user data: no key outlives the
    // last item that held its address, so the keys don't grow without end.
    int data[64] = {};
    std::vector<unsigned int> keys;
    for (int& value : data) {
        auto* item = new InteractionBlock;
        item->setUserData(&value);
        // The key has to be read while the item still holds the address, since deleting the item
        // is what ends it.
        keys.push_back(RemoteDebug::getKey(&value));
        delete item;
    }
    for (const unsigned int key : keys)
        EXPECT_EQ(RemoteDebug::findAddress(key), nullptr);

    // Two items hold one address; changing the user data lets go of the old one.
    auto first = std::make_unique<InteractionBlock>();
    auto second = std::make_unique<InteractionBlock>();
    first->setUserData(&data[0]);
    second->setUserData(&data[0]);
    const unsigned int key = RemoteDebug::getKey(&data[0]);
    ASSERT_NE(key, 0u);
    EXPECT_EQ(messages().back().word(9), key); // the published value is the key
    // The second item still holds the address, so the key must survive the first one's end.
    first.reset();
    EXPECT_EQ(RemoteDebug::findAddress(key), &data[0]);
    second->setUserData(&data[1]);
    EXPECT_EQ(RemoteDebug::findAddress(key), nullptr);
    // The user data of an announced object is that object's key, which stays while it lives.
    InteractionBlock named;
    second->setUserData(&named);
    second.reset();
    EXPECT_EQ(RemoteDebug::findObject(RemoteDebug::getKey(&named)), &named);
}
