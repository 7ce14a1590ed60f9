/*
 * Tests a memory buffer that grows on demand and the two streams laid over it. The buffer has a
 * capacity (getLength), a content size (getSize) and one position for both reading and writing
 * (tell). The streams work at that same position, so what one does moves the other. Running out of
 * memory is staged by a refusal size on the test allocator, which is shared and so must be set
 * back within the test.
 */
#include "kvr_testsupport.h"
#include "serialize/kvr_memorystream.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kvr;

namespace {

std::vector<unsigned char> bytes(unsigned int count, unsigned char first = 0)
{
    std::vector<unsigned char> data(count);
    for (unsigned int i = 0; i < count; ++i)
        data[i] = static_cast<unsigned char>(first + i);
    return data;
}

} // namespace

TEST(GrowableMemoryBuffer, StartsEmptyWithItsCapacity)
{
    GrowableMemoryBuffer buffer;
    EXPECT_TRUE(buffer.eof());
    EXPECT_EQ(buffer.getSize(), 0u);
    EXPECT_EQ(buffer.getLength(), 1024u);
}

TEST(GrowableMemoryBuffer, GrowsToTwiceItsCapacityOrToWhatIsNeeded)
{
    struct Case {
        unsigned int written;
        unsigned int capacity;
    };
    // 1500 fits in twice 1024, which gives 2048; 5000 exceeds that and gets exactly 5000; 1024
    // just fits and causes no growth.
    for (const Case c : {Case {1500, 2048}, Case {5000, 5000}, Case {1024, 1024}}) {
        GrowableMemoryBuffer buffer(1024);
        const std::vector<unsigned char> data = bytes(c.written);
        EXPECT_TRUE(buffer.write(data.data(), c.written));
        EXPECT_EQ(buffer.getLength(), c.capacity) << c.written;
        EXPECT_EQ(buffer.getSize(), c.written);
        EXPECT_EQ(std::vector<unsigned char>(buffer.getData(), buffer.getData() + c.written), data);
    }
}

TEST(GrowableMemoryBuffer, OverwritesAfterSeekingBackAndKeepsItsHighWaterMark)
{
    GrowableMemoryBuffer buffer(4);
    const std::vector<unsigned char> ten = bytes(10, 1);
    const std::vector<unsigned char> three = {0xA, 0xB, 0xC};
    buffer.write(ten.data(), 10);
    buffer.seek(0);
    buffer.write(three.data(), 3);
    EXPECT_EQ(buffer.getSize(), 10u);
    EXPECT_EQ(buffer.tell(), 3u);
    const std::vector<unsigned char> expected = {0xA, 0xB, 0xC, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(std::vector<unsigned char>(buffer.getData(), buffer.getData() + 10), expected);
}

TEST(GrowableMemoryBuffer, SeeksNoFartherThanItsContentAndReadsWhatRemains)
{
    GrowableMemoryBuffer buffer;
    const std::vector<unsigned char> forty = bytes(40);
    buffer.write(forty.data(), 40);
    buffer.seek(100);
    EXPECT_EQ(buffer.tell(), 40u);

    buffer.seek(36);
    unsigned char out[10] = {};
    // Ten bytes asked for at 36 of 40 give four; each byte equals its offset, so 36 to 39 come
    // out. A further read at the end answers 0 rather than an error.
    EXPECT_EQ(buffer.read(out, 10), 4);
    EXPECT_EQ(out[0], 36);
    EXPECT_EQ(out[3], 39);
    EXPECT_TRUE(buffer.eof());
    EXPECT_EQ(buffer.read(out, 10), 0);
}

TEST(GrowableMemoryBuffer, ReleaseAndAllocateStartsOverEmpty)
{
    GrowableMemoryBuffer buffer(16);
    const std::vector<unsigned char> data = bytes(8);
    buffer.write(data.data(), 8);
    EXPECT_TRUE(buffer.releaseAndAllocate(64));
    EXPECT_EQ(buffer.getLength(), 64u);
    EXPECT_EQ(buffer.getSize(), 0u);
    EXPECT_EQ(buffer.tell(), 0u);
}

TEST(GrowableMemoryBuffer, RefusedGrowthKeepsTheContentAndWritesNothing)
{
    GrowableMemoryBuffer buffer(16);
    const std::vector<unsigned char> data = bytes(16, 1);
    buffer.write(data.data(), 16);
    // One byte more on a full buffer of 16 asks for twice that, 32 bytes, which this limit turns
    // down.
    test::allocator().setRefusalSize(32);
    {
        test::ExpectedErrors expected("out of memory");
        EXPECT_FALSE(buffer.write(data.data(), 1));
    }
    // Set back before anything can leave the test, or later tests would run under the small limit.
    test::allocator().setRefusalSize(0x80000000u);
    EXPECT_EQ(buffer.getLength(), 16u);
    EXPECT_EQ(buffer.getSize(), 16u);
    EXPECT_EQ(std::vector<unsigned char>(buffer.getData(), buffer.getData() + 16), data);
}

TEST(GrowableMemoryBuffer, RefusesAWriteWhoseEndPassesThirtyTwoBits)
{
    // 8 + 0xFFFFFFFC wraps to 4 in 32 bits, which would pass the capacity test and copy.
    GrowableMemoryBuffer buffer(8);
    const std::vector<unsigned char> data = bytes(8);
    buffer.write(data.data(), 8);
    test::ExpectedErrors expected("pass 32 bits");
    // Only 8 bytes stand behind the pointer, so the refusal must come before any copying.
    EXPECT_FALSE(buffer.write(data.data(), 0xFFFFFFFCu));
    EXPECT_EQ(buffer.getSize(), 8u);
    EXPECT_EQ(buffer.tell(), 8u);
}

TEST(MemoryStreams, ShareTheBufferAndItsPosition)
{
    GrowableMemoryBuffer buffer;
    MemoryOutputStream output(&buffer);
    MemoryInputStream input(&buffer);
    EXPECT_TRUE(output.isOpen());
    EXPECT_TRUE(input.isOpen());

    const unsigned char data[] = {1, 2, 3, 4, 5};
    // This stream answers 0 for a write that succeeded, where the file stream answers the count; a
    // refused write gives 0 as well, so hasFailed() is what tells them apart.
    EXPECT_EQ(output.write(data, 5), 0);
    EXPECT_EQ(input.getCurrentSeekPosition(), 5u);
    EXPECT_EQ(input.seek(1), 0);
    EXPECT_EQ(input.getAvailable(), 4u);
    unsigned char out[8] = {};
    EXPECT_EQ(input.read(out, 8), 4);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[3], 5);
    EXPECT_FALSE(output.hasFailed());
}

TEST(MemoryStreams, CloseKeepsTheBufferAndStillReadsAndWrites)
{
    GrowableMemoryBuffer buffer;
    MemoryOutputStream output(&buffer);
    output.close();
    EXPECT_FALSE(output.isOpen());
    const unsigned char data[] = {9};
    // Unlike a closed file stream, this one still passes the byte on; the buffer is the test's own
    // and closing leaves it usable.
    output.write(data, 1);
    EXPECT_EQ(buffer.getSize(), 1u);
}

TEST(MemoryStreams, RefuseAPositionBeyondThirtyTwoBits)
{
    // With 32-bit positions the cast below would itself give 1, an ordinary position with nothing
    // to refuse.
    if (sizeof(unsigned long) <= 4)
        GTEST_SKIP() << "positions of this machine cannot pass 32 bits";
    GrowableMemoryBuffer buffer;
    const unsigned char data[] = {1, 2, 3};
    MemoryOutputStream output(&buffer);
    MemoryInputStream input(&buffer);
    output.write(data, 3);
    const unsigned long beyond = static_cast<unsigned long>(0x100000000ull + 1);
    EXPECT_NE(output.seek(beyond), 0);
    EXPECT_NE(input.seek(beyond), 0);
    // Cut to 32 bits the position would have been 1.
    EXPECT_EQ(buffer.tell(), 3u);
}

TEST(MemoryStreams, ARefusedWriteMarksTheStreamFailed)
{
    GrowableMemoryBuffer buffer(4);
    MemoryOutputStream output(&buffer);
    const std::vector<unsigned char> data = bytes(64);
    // Growing from 4 to hold 64 bytes needs more than this limit of 8.
    test::allocator().setRefusalSize(8);
    {
        test::ExpectedErrors expected("out of memory");
        EXPECT_EQ(output.write(data.data(), 64), 0);
    }
    test::allocator().setRefusalSize(0x80000000u);
    EXPECT_TRUE(output.hasFailed());
}
