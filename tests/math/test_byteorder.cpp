#include "kvr_byteorder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kvr;

TEST(ByteOrder, BigEndianFieldsReadIntoHostValues)
{
    // A 32-bit and a 16-bit field as a big-endian message carries them.
    const unsigned char wire[6] = {0x12, 0x34, 0x56, 0x78, 0xAB, 0xCD};
    unsigned int word;
    unsigned short half;
    std::memcpy(&word, wire, 4);
    std::memcpy(&half, wire + 4, 2);
    EXPECT_EQ(swapBytes(&word), 0x12345678u);
    EXPECT_EQ(swapBytes(&half), 0xABCDu);

    const unsigned int value = 0xDEADBEEFu;
    const unsigned int swapped = swapBytes(&value);
    EXPECT_EQ(swapped, 0xEFBEADDEu);
    EXPECT_EQ(swapBytes(&swapped), value);
}
