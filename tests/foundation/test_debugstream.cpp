/*
 * Checks how the debug stream formats values and when it hands over a line. Each test writes to a
 * RecordingStream, whose lines vector holds what was delivered, so the buffer's handling shows
 * through plain strings and getCapacity().
 */
#include "kvr_debug.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace kvr;

namespace {

// Sets a locale for the life of a test and gives the "C" locale back.
class LocaleScope {
public:
    explicit LocaleScope(const char* name)
        : m_set(std::setlocale(LC_ALL, name) != nullptr)
    {
    }
    ~LocaleScope() { std::setlocale(LC_ALL, "C"); }
    bool isSet() const { return m_set; }

private:
    bool m_set;
};

} // namespace

TEST(DebugStream, NumbersAreWrittenWithAPointWhateverTheLocale)
{
    LocaleScope german("de_DE.UTF-8");
    // The locale may not be installed, and without a decimal comma in force the test would prove
    // nothing.
    if (!german.isSet())
        GTEST_SKIP() << "no decimal-comma locale on this machine";
    test::RecordingStream stream;
    stream << 1.5f << ' ' << -0.25 << '\n';
    ASSERT_EQ(stream.lines.size(), 1u);
    EXPECT_EQ(stream.lines[0], "1.500000 -0.250000\n");
}

TEST(DebugStream, PointersAreUpperCaseHexWithTwoDigitsPerByte)
{
    test::RecordingStream stream;
    stream << reinterpret_cast<const void*>(0x1234) << ' ' << reinterpret_cast<const void*>(0xab) << '\n';
    // With 8-byte pointers the width is 16 digits, so 0x1234 needs 12 leading zeros and 0xAB needs
    // 14.
    const std::string zeros(2 * sizeof(void*) - 4, '0');
    const std::string zerosAb(2 * sizeof(void*) - 2, '0');
    EXPECT_EQ(stream.lines[0], "0x" + zeros + "1234 0x" + zerosAb + "AB\n");
}

TEST(DebugStream, OnlyTheCharacterLineFeedDeliversALine)
{
    test::RecordingStream stream;
    // Neither a line feed inside a string nor one sent as an unsigned char ends the line; both are
    // stored as content.
    stream << "a\nb" << static_cast<unsigned char>('\n');
    EXPECT_TRUE(stream.lines.empty());
    stream << '\n';
    ASSERT_EQ(stream.lines.size(), 1u);
    EXPECT_EQ(stream.lines[0], "a\nb\n\n");
}

TEST(DebugStream, GrowsBeforeTheLineAndItsZeroWouldFillIt)
{
    test::RecordingStream stream;
    EXPECT_EQ(stream.getCapacity(), 1024u);
    // 1022 characters and the closing zero take 1023 of 1024 bytes. One more character would fill
    // the buffer exactly, and that already doubles it.
    stream << std::string(1022, 'x').c_str();
    EXPECT_EQ(stream.getCapacity(), 1024u);
    stream << 'y';
    EXPECT_EQ(stream.getCapacity(), 2048u);
}
