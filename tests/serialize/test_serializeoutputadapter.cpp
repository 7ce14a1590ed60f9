/*
 * Checks the bytes that the typed writes of the output adapter produce, and how its filter and a
 * closed stream behave. A small adapter writes into a growable buffer whose contents each test
 * compares with bytes spelled out by hand. The layouts match those that the input adapter tests
 * read.
 */
#include "kvr_entity.h"
#include "kvr_frame.h"
#include "kvr_module.h"
#include "kvr_string.h"
#include "kvr_testsupport.h"
#include "serialize/kvr_memorystream.h"
#include "serialize/kvr_serializefilter.h"
#include "serialize/kvr_serializeoutputadapter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kvr;

namespace {

// The typed writes into memory; the item operations are not needed here.
class BytesOutputAdapter : public SerializeOutputAdapter {
public:
    // The base class receives the address of m_stream before that member is constructed, so it may
    // keep the pointer but not use it yet.
    explicit BytesOutputAdapter(bool quickMode = false)
        : SerializeOutputAdapter(&m_stream, nullptr, defaultFilter(), quickMode)
    {
    }
    std::vector<unsigned char> bytes() const { return {m_buffer.getData(), m_buffer.getData() + m_buffer.getSize()}; }

    unsigned int writeItem(Item*, bool, const String&) override { return 0; }
    int writeAllItems(const ItemContainer*, bool) override { return 0; }
    unsigned int writeReference(Item*) override { return 0; }
    void writeReferenceInline(Item*) override { }

protected:
    const SerializedItem* getSerializedItem(const Item*) override { return nullptr; }

private:
    GrowableMemoryBuffer m_buffer;
    MemoryOutputStream m_stream {&m_buffer};
};

using Bytes = std::vector<unsigned char>;

// Modules are made by their subsystems; any derived one will do.
class PlainModule : public Module { };

} // namespace

TEST(SerializeOutputAdapter, WritesBigEndianIntegersAndReals)
{
    BytesOutputAdapter out;
    out.writeUInt32(0x07EA0420u);
    out.writeInt16(-2);
    out.writeReal(1.0f);
    out.writeBool(true);
    EXPECT_EQ(out.bytes(), (Bytes {0x07, 0xEA, 0x04, 0x20, 0xFF, 0xFE, 0x3F, 0x80, 0x00, 0x00, 0x01}));

    BytesOutputAdapter quick(true);
    // Quick mode writes the lowest byte first, the reverse of the bytes above.
    quick.writeReal(1.0f);
    EXPECT_EQ(quick.bytes(), (Bytes {0x00, 0x00, 0x80, 0x3F}));
}

TEST(SerializeOutputAdapter, WritesStringsWithLengthAndZeroAndFramesOriginFirst)
{
    BytesOutputAdapter out;
    // An empty string is only its zero length; the terminator follows just the non-empty one.
    out.writeString(String());
    out.writeString(String("abc"));
    EXPECT_EQ(out.bytes(), (Bytes {0, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c', 0}));

    BytesOutputAdapter frame;
    frame.writeFrame(Frame(Point(1, 2, 3)));
    // 1, 2, 3, then the identity row by row.
    const Bytes one = {0x3F, 0x80, 0, 0}, zero = {0, 0, 0, 0};
    Bytes expected = {0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0x40, 0x40, 0, 0};
    // In a 3 by 3 matrix written row by row, the diagonal lies at 0, 4 and 8, the multiples of 4.
    // The conditional names one of the two vectors without copying it, so begin and end belong
    // together.
    for (int i = 0; i < 9; ++i)
        expected.insert(expected.end(), (i % 4 == 0 ? one : zero).begin(), (i % 4 == 0 ? one : zero).end());
    EXPECT_EQ(frame.bytes(), expected);
}

TEST(SerializeOutputAdapter, TheDefaultFilterRefusesNullAndTheMarkerInstallsAFreshOne)
{
    BytesOutputAdapter out;
    const PlainModule module;
    const Entity entity;
    EXPECT_FALSE(out.getFilter()->serializeItem(nullptr));
    // A module is refused although it is a valid object.
    EXPECT_FALSE(out.getFilter()->serializeItem(&module));
    EXPECT_TRUE(out.getFilter()->serializeItem(&entity));
    // Ownership of the replaced filter passes to the caller, which has to delete it.
    SerializeFilter* previous = out.setFilter(SerializeOutputAdapter::defaultFilter());
    ASSERT_NE(previous, nullptr);
    EXPECT_NE(out.getFilter(), previous);
    delete previous;
}

TEST(SerializeOutputAdapter, AWriteWithoutAStreamFails)
{
    BytesOutputAdapter out;
    out.close();
    // The write after close does not reach the buffer's stream but is remembered as a failure.
    out.writeUInt8(1);
    EXPECT_TRUE(out.hasFailed());
}
