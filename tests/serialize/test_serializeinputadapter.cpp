/*
 * Feeds hand-written bytes to the typed reads of the input adapter and checks both the values and
 * the way bad data is refused. A small adapter over a memory buffer supplies the bytes, and the
 * helpers build length-prefixed strings whose length may be false. A failed read gives a zero or
 * empty result and sets a failure that lasts, so tests of several bad inputs use a new adapter for
 * each.
 */
#include "kvr_boundedentity.h"
#include "kvr_entity.h"
#include "kvr_frame.h"
#include "kvr_obb.h"
#include "kvr_string.h"
#include "kvr_testsupport.h"
#include "serialize/kvr_memorystream.h"
#include "serialize/kvr_serializeinputadapter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kvr;

namespace {

// The typed reads over hand-written bytes; the item operations are not needed here.
class BytesInputAdapter : public SerializeInputAdapter {
public:
    // The base class is constructed before the members, so m_stream is only an address at that
    // point and must not be used until the constructor body runs.
    BytesInputAdapter(const std::vector<unsigned char>& bytes, bool quickMode = false, bool doubles = false)
        : SerializeInputAdapter(&m_stream, nullptr, quickMode)
    {
        m_buffer.write(bytes.data(), unsigned(bytes.size()));
        // Writing leaves the position behind the last byte; without going back to 0 the reads
        // would start at the end of the data.
        m_buffer.seek(0);
        setRealsAreDoubles(doubles);
    }
    unsigned int position() const { return m_buffer.tell(); }

    Item* readItem(unsigned int, ItemContainer*) override { return nullptr; }
    Item* readItem(const String&, ItemContainer*) override { return nullptr; }
    void readAllItems(ItemContainer*) override { }
    Item* readReference() override { return nullptr; }
    void readReferenceInline(Item*) override { }
    Item* readReferenceInline() override { return nullptr; }
    unsigned short getFileVersion() override { return 0; }

protected:
    const SerializedItem* getItem(const String&, bool) override { return nullptr; }
    const SerializedItem* getItem(unsigned int, bool) override { return nullptr; }

private:
    // Must be declared before m_stream, which takes its address: members are built in this order
    // and destroyed in reverse, so the buffer outlives the stream.
    GrowableMemoryBuffer m_buffer;
    MemoryInputStream m_stream {&m_buffer};
};

void appendWord(std::vector<unsigned char>& bytes, unsigned int word)
{
    // The highest byte goes first: 0x07EA0420 becomes 07, EA, 04, 20.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<unsigned char>(word >> shift));
}

// The length is written as given and not compared with the text, so a caller can describe a
// damaged string: 10 with "abc" gives 0, 0, 0, 10, 'a', 'b', 'c', 0.
std::vector<unsigned char> lengthThen(unsigned int length, const std::string& text, bool terminated = true)
{
    std::vector<unsigned char> bytes;
    appendWord(bytes, length);
    for (char c : text)
        bytes.push_back(static_cast<unsigned char>(c));
    if (terminated)
        bytes.push_back(0);
    return bytes;
}

} // namespace

TEST(SerializeInputAdapter, ReadsBigEndianIntegersAndReals)
{
    // In order: four bytes for the unsigned integer, FF FE for -2 in two's complement, 3F800000
    // for the single 1.0, 07 and 00 for the booleans, and FF for -1.
    BytesInputAdapter in({0x07, 0xEA, 0x04, 0x20, 0xFF, 0xFE, 0x3F, 0x80, 0x00, 0x00, 0x07, 0x00, 0xFF});
    EXPECT_EQ(in.readUInt32(), 0x07EA0420u);
    EXPECT_EQ(in.readInt16(), -2);
    EXPECT_EQ(in.readReal(), 1.0f);
    EXPECT_TRUE(in.readBool()); // any non-zero byte
    EXPECT_FALSE(in.readBool());
    EXPECT_EQ(in.readInt8(), -1);
    EXPECT_FALSE(in.hasFailed());

    // Quick mode takes the bytes of a real in the opposite order, lowest first.
    BytesInputAdapter quick({0x00, 0x00, 0x80, 0x3F}, true);
    EXPECT_EQ(quick.readReal(), 1.0f);
    // With doubles set, a real takes eight bytes from the stream and is converted to Real.
    BytesInputAdapter doubles({0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, false, true);
    EXPECT_EQ(doubles.readReal(), 1.0f);
}

TEST(SerializeInputAdapter, ReadsStringsAndFramesOriginFirst)
{
    std::vector<unsigned char> bytes = lengthThen(3, "abc");
    // A zero length stands alone, with no terminator behind it; an extra byte here would shift the
    // whole frame that follows.
    appendWord(bytes, 0); // the empty string
    // The origin (1, 2, 3), then the identity row by row: IEEE singles 1 = 3F800000,
    // 2 = 40000000, 3 = 40400000.
    for (const unsigned int word :
        {0x3F800000u, 0x40000000u, 0x40400000u, 0x3F800000u, 0u, 0u, 0u, 0x3F800000u, 0u, 0u, 0u, 0x3F800000u})
        appendWord(bytes, word);
    BytesInputAdapter in(bytes);
    EXPECT_STREQ(in.readString().getArray(), "abc");
    EXPECT_TRUE(in.readString().isEmpty());
    const Frame frame = in.readFrame();
    EXPECT_EQ(frame.getOrigin(), Point(1, 2, 3));
    EXPECT_EQ(frame.getBase().get(0, 0), 1.0f);
    EXPECT_EQ(frame.getBase().get(1, 1), 1.0f);
    EXPECT_EQ(frame.getBase().get(0, 1), 0.0f);
    EXPECT_FALSE(in.hasFailed());
}

TEST(SerializeInputAdapter, GrowsItsStringBufferToTwiceOrToWhatIsNeeded)
{
    struct Case {
        unsigned int length;
        unsigned int capacity;
    };
    BytesInputAdapter fresh({});
    EXPECT_EQ(fresh.getStringBufferCapacity(), 128u);
    std::vector<unsigned char> bytes;
    for (const unsigned int length : {200u, 300u}) {
        const std::vector<unsigned char> one = lengthThen(length, std::string(length, 'x'));
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    // One adapter reads both strings, so the second growth starts from the first: 201 bytes with
    // the terminator exceed 128 and get 256, then 301 exceed 256 and get 512.
    BytesInputAdapter in(bytes);
    for (const Case c : {Case {200, 256}, Case {300, 512}}) {
        EXPECT_EQ(in.readString().getLength(), int(c.length));
        EXPECT_EQ(in.getStringBufferCapacity(), c.capacity);
    }
    // 128 characters and the zero byte do not fit 128 bytes.
    BytesInputAdapter exact(lengthThen(128, std::string(128, 'y')));
    exact.readString();
    EXPECT_EQ(exact.getStringBufferCapacity(), 256u);
}

TEST(SerializeInputAdapter, DamagedStringsFailAndReadNothingBeyondTheData)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    // Adding one for the terminator to 0xFFFFFFFF gives 0 in 32 bits, which would seem to fit. A
    // length of 10 needs 11 bytes where 4 remain. In the last case 'd' stands where the zero is
    // due.
    const Case cases[] = {
        {"a length that wraps", lengthThen(0xFFFFFFFFu, "abc")},
        {"a length beyond the data", lengthThen(10, "abc")},
        {"no terminating zero", lengthThen(3, "abcd", false)},
    };
    for (const Case& c : cases) {
        BytesInputAdapter in(c.bytes);
        EXPECT_TRUE(in.readString().isEmpty()) << c.what;
        EXPECT_TRUE(in.hasFailed()) << c.what;
        // The unchanged capacity shows that a false length is refused before any memory is claimed
        // for it.
        EXPECT_EQ(in.getStringBufferCapacity(), 128u) << c.what;
    }
}

TEST(SerializeInputAdapter, AShortReadYieldsZeroAndTheFailureIsRemembered)
{
    BytesInputAdapter in({0x12, 0x34, 0x56});
    // Three bytes cannot fill four, and the result is 0 rather than a value made of the bytes that
    // were there.
    EXPECT_EQ(in.readUInt32(), 0u);
    EXPECT_TRUE(in.hasFailed());
    EXPECT_STREQ(in.getFailure(), "the stream ended inside a value");
    EXPECT_EQ(in.readUInt8(), 0u);
    // Filled beforehand to show that a failed readData clears the destination instead of leaving
    // old contents.
    unsigned char data[4] = {1, 2, 3, 4};
    EXPECT_EQ(in.readData(data, 4), 0);
    EXPECT_EQ(data[0], 0);
}

TEST(SerializeInputAdapter, CountsAreBoundedByTheBytesThatAreThere)
{
    // A count of 3 elements of 4 bytes, with 12 bytes behind it; then a count of 0x40000000.
    std::vector<unsigned char> bytes = {0, 0, 0, 3};
    bytes.insert(bytes.end(), 12, 0);
    BytesInputAdapter in(bytes);
    EXPECT_EQ(in.readCount(4), 3u);
    // Reading the count consumed only its own four bytes, so 12 remain: 3 * 4 fits exactly, 4 * 4
    // = 16 does not.
    EXPECT_FALSE(in.checkCount(4, 4));
    EXPECT_TRUE(in.hasFailed());

    BytesInputAdapter huge({0x40, 0, 0, 0, 1, 2, 3, 4});
    // The refused count comes back as 0, so a loop running up to it does nothing.
    EXPECT_EQ(huge.readCount(1), 0u);
    EXPECT_TRUE(huge.hasFailed());
}

TEST(SerializeInputAdapter, IndicesOutsideTheirContainerFail)
{
    BytesInputAdapter in({});
    EXPECT_TRUE(in.checkIndex(0, 1));
    EXPECT_FALSE(in.hasFailed());
    // Below the range, equal to the size, and a value whose low 32 bits are zero, which would pass
    // as index 0 if it were narrowed before the check.
    for (const long long index : {-1ll, 1ll, 1ll << 40}) {
        BytesInputAdapter each({});
        EXPECT_FALSE(each.checkIndex(index, 1)) << index;
        EXPECT_TRUE(each.hasFailed());
    }
}

TEST(SerializeInputAdapter, ABoxWithANegativeExtentFails)
{
    // Base, extent, origin: fifteen Reals of 1 (3F800000) but for the extent's y, -1 (BF800000).
    std::vector<unsigned char> bytes;
    // Values 0 to 8 are the base and 9 to 11 the extent, so 10 is the extent's y.
    for (int i = 0; i < 15; ++i)
        appendWord(bytes, i == 10 ? 0xBF800000u : 0x3F800000u);
    BytesInputAdapter in(bytes);
    OBB box;
    in.readOBB(box);
    EXPECT_TRUE(in.hasFailed());
    EXPECT_EQ(box.getExtent(), Vector());
}

TEST(SerializeInputAdapter, AReferenceOfAnotherClassFails)
{
    const Entity entity;
    const BoundedEntity bounded;
    BytesInputAdapter in({});
    // A null reference passes for any class, and so does an object of a derived class; a base
    // object where the derived class is wanted does not.
    EXPECT_TRUE(in.checkClass(nullptr, BoundedEntity::classID()));
    EXPECT_TRUE(in.checkClass(&bounded, Entity::classID()));
    EXPECT_FALSE(in.hasFailed());
    EXPECT_FALSE(in.checkClass(&entity, BoundedEntity::classID()));
    EXPECT_TRUE(in.hasFailed());
}
