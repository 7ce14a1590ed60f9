/*
 * Pins down what String does with short and long text, null and empty arguments, arguments that
 * point into its own buffer, and refused memory. Heap use is observed from outside, by comparing
 * the test allocator's live block count before and after an operation. The tests build their own
 * strings but share that allocator, so the one that changes its refusal size also sets it back.
 * The last test applies seeded random edits to a String and a std::string side by side and
 * compares them after each step.
 */
#include "kvr_string.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace kvr;

namespace {

std::size_t liveBlocks() { return test::allocator().liveBlocks(); }

class TextStream : public DebugStream {
public:
    std::string text;

protected:
    // Appends instead of assigning, so text that arrives in several calls still ends up joined.
    void output(const char* line) override { text += line; }
};

} // namespace

TEST(String, StaysInsideTheObjectUpToFifteenCharacters)
{
    // Blocks held elsewhere are part of this number, so the checks below use only the difference
    // from it.
    const std::size_t before = liveBlocks();
    String s;
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.getLength(), 0);
    EXPECT_STREQ(s.getArray(), "");
    s = "fifteen chars!!";
    EXPECT_EQ(s.getLength(), 15);
    EXPECT_EQ(liveBlocks(), before);
    s = "sixteen chars!!!";
    EXPECT_EQ(s.getCapacity(), 32);
    EXPECT_EQ(liveBlocks(), before + 1);
    EXPECT_STREQ(s.getArray(), "sixteen chars!!!");
    // Once on the heap, a String stays there.
    s = "x";
    EXPECT_EQ(s.getCapacity(), 32);
}

TEST(String, GrowsToTwiceTheNeededLength)
{
    const std::size_t before = liveBlocks();
    String s;
    std::string model;
    int capacityAt16 = 0;
    for (int i = 0; i < 33; ++i) {
        s += static_cast<char>('a' + i % 26);
        model += static_cast<char>('a' + i % 26);
        // At i == 14 the fifteenth character has just gone in, the last one that needs no block;
        // the next iteration forces the move to the heap.
        if (i == 14) {
            EXPECT_EQ(liveBlocks(), before);
        }
        if (i == 15)
            capacityAt16 = s.getCapacity();
    }
    EXPECT_EQ(capacityAt16, 32);
    // Capacity counts characters without the terminator: 32 characters still fit in 32, and the
    // 33rd makes it 2 * 33 = 66. Had the 32nd already forced growth, the result would be 64.
    EXPECT_EQ(s.getCapacity(), 66);
    EXPECT_EQ(s.getArray(), model);
    EXPECT_EQ(s.getLength(), 33);
}

TEST(String, IsMadeFromNullACharacterOrTheZeroCharacter)
{
    const String fromNull(static_cast<const char*>(nullptr));
    EXPECT_TRUE(fromNull.isEmpty());
    EXPECT_EQ(fromNull.getLength(), 0);

    const String x('x');
    EXPECT_EQ(x.getLength(), 1);
    EXPECT_STREQ(x.getArray(), "x");

    const String zero('\0');
    EXPECT_EQ(zero.getLength(), 1);
    // Length and emptiness can disagree: a single zero character counts towards the length, yet
    // the text it begins is empty.
    EXPECT_TRUE(zero.isEmpty());
    // A copy that measured the text up to its first zero would come out with length 0.
    const String copy(zero);
    EXPECT_EQ(copy.getLength(), 1);
}

TEST(String, Compares)
{
    EXPECT_GT(String("abd").compareTo("abc"), 0);
    EXPECT_LT(String("abc").compareTo(String("abd")), 0);
    EXPECT_TRUE(String("abc") == String("abc"));
    EXPECT_TRUE(String("abc") != "abC");
    EXPECT_EQ(String("abc").compareToIgnoreCase("ABC"), 0);
    EXPECT_LT(String("abc").compareToIgnoreCase("ABD"), 0);
    // '_' is 95, above 'B' once folded to upper case.
    EXPECT_GT(String("a_").compareToIgnoreCase(String("AB")), 0);
    EXPECT_LT(String("ab").compareToIgnoreCase("abc"), 0);
    // Characters are signed bytes: 0xE9 sorts below 'A' whatever char is on the platform.
    EXPECT_LT(String("\xE9").compareToIgnoreCase("A"), 0);
}

TEST(String, TestsPrefixesSuffixesAndContents)
{
    const String file("file.xml");
    EXPECT_TRUE(file.beginsWith("file"));
    EXPECT_TRUE(file.endsWith(".xml"));
    EXPECT_TRUE(file.endsWith(String("file.xml")));
    EXPECT_FALSE(file.endsWith("a file.xml"));
    EXPECT_FALSE(file.beginsWith("file.xml2"));
    EXPECT_TRUE(file.contains("e.x"));
    EXPECT_FALSE(file.contains("xml."));
    // Null has to behave like "". The cast gives both list elements the type const char*, without
    // which the loop's list type could not be deduced.
    for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
        EXPECT_TRUE(file.beginsWith(empty));
        EXPECT_TRUE(file.contains(empty));
        EXPECT_TRUE(String().contains(empty));
        EXPECT_TRUE(file.endsWith(empty));
    }
}

TEST(String, TrimStripsBlanksOnly)
{
    struct Case {
        const char* text;
        const char* trimmed;
    };
    // Only the space character is stripped. A tab or newline stays and also shields what lies
    // behind it, so " \n x" loses just its first space.
    const Case cases[] = {
        {"  a b  ", "a b"},
        {"\ta b\t", "\ta b\t"},
        {"   ", ""},
        {"", ""},
        {" \n x", "\n x"},
    };
    for (const Case& c : cases) {
        String s(c.text);
        s.trim();
        EXPECT_STREQ(s.getArray(), c.trimmed);
        EXPECT_EQ(s.getLength(), static_cast<int>(std::string(c.trimmed).size()));
    }
    String onHeap("        a long text between blanks        ");
    onHeap.trim();
    EXPECT_STREQ(onHeap.getArray(), "a long text between blanks");
    // The literal has 42 characters with its blanks, hence a capacity of 84. Trimming to 26
    // characters shortens the text but keeps the block.
    EXPECT_EQ(onHeap.getCapacity(), 84);
}

TEST(String, ReplacesEveryOccurrenceWithoutSearchingReplacedText)
{
    String s("a &lt; b &lt; c");
    EXPECT_TRUE(s.replace("&lt;", "<"));
    EXPECT_STREQ(s.getArray(), "a < b < c");

    String untouched("abc");
    EXPECT_FALSE(untouched.replace("x", "y"));
    EXPECT_STREQ(untouched.getArray(), "abc");

    // Matches do not overlap and the output is not scanned again: "aaaa" holds two matches and
    // gives "aa". A second pass over the result would shrink it to "a".
    String repeated("aaaa");
    EXPECT_TRUE(repeated.replace("aa", "a"));
    EXPECT_STREQ(repeated.getArray(), "aa");

    // The text grows from 17 to 9 * 6 + 8 = 62 characters, so the replacement also has to cope
    // with leaving the object for the heap.
    String growing("x.x.x.x.x.x.x.x.x");
    EXPECT_TRUE(growing.replace("x", "<long>"));
    EXPECT_STREQ(growing.getArray(), "<long>.<long>.<long>.<long>.<long>.<long>.<long>.<long>.<long>");

    String erased("a-b-");
    // A null replacement stands for empty text, so the matches are deleted. A null search text,
    // tested below, matches nothing instead.
    EXPECT_TRUE(erased.replace("-", nullptr));
    EXPECT_STREQ(erased.getArray(), "ab");

    // An empty search text would match without end.
    String any("abc");
    EXPECT_FALSE(any.replace("", "z"));
    EXPECT_FALSE(any.replace(nullptr, "z"));
    EXPECT_STREQ(any.getArray(), "abc");
}

TEST(String, AppendsAllOrACountedPrefix)
{
    struct Case {
        const char* tail;
        int count;
        const char* result;
    };
    // A count beyond the tail's length is cut to it, -1 takes the whole tail, and 0 takes nothing.
    const Case cases[] = {{"abcdef", 3, "xyabc"}, {"ab", 10, "xyab"}, {"ab", -1, "xyab"}, {"ab", 0, "xy"}};
    for (const Case& c : cases) {
        String s("xy");
        s.append(c.tail, c.count);
        EXPECT_STREQ(s.getArray(), c.result);
        String t("xy");
        t.append(String(c.tail), c.count);
        EXPECT_STREQ(t.getArray(), c.result);
        EXPECT_EQ(t.getLength(), static_cast<int>(std::string(c.result).size()));
    }
    String s("ab");
    s += "cd";
    s += String("ef");
    s.append(static_cast<const char*>(nullptr));
    EXPECT_STREQ(s.getArray(), "abcdef");
}

TEST(String, ConcatenationLeavesItsOperandsAlone)
{
    const String fix("fix");
    // The concatenated temporary lives until the end of the full expression, so its array may be
    // read here but must not be kept in a pointer.
    EXPECT_STREQ(("pre" + fix).getArray(), "prefix");
    EXPECT_STREQ((fix + "ed").getArray(), "fixed");
    EXPECT_STREQ((fix + fix).getArray(), "fixfix");
    EXPECT_STREQ(fix.getArray(), "fix");
}

TEST(String, ItsOwnTextCanBeAppendedOrAssigned)
{
    String s("0123456789abc");
    // Growth to the heap moves the text that the argument is.
    s += s;
    EXPECT_STREQ(s.getArray(), "0123456789abc0123456789abc");
    // Offset 20 is the '7' of the second copy, so "789abc" is appended. The 32 characters fit the
    // 52 already reserved, so nothing moves; the first character written lands on the terminator
    // that ends the argument, and a copy that looked for that terminator while writing would run
    // on.
    s.append(s.getArray() + 20);
    EXPECT_STREQ(s.getArray(), "0123456789abc0123456789abc789abc");
    s = s.getArray() + 26;
    EXPECT_STREQ(s.getArray(), "789abc");
    s = s;
    EXPECT_STREQ(s.getArray(), "789abc");
    // Both arguments point into the text being rewritten: "bc" is sought and "789abc" put in its
    // place, so "789a" + "789abc" results. They have to stay readable until the new text is
    // complete.
    EXPECT_TRUE(s.replace(s.getArray() + 4, s.getArray()));
    EXPECT_STREQ(s.getArray(), "789a789abc");
}

TEST(String, RefusedMemoryIsReportedAndKeepsTheText)
{
    String s("short");
    // "short" lies inside the object and needs no block, while the three operations below need 25
    // characters or more and so must ask the allocator.
    test::allocator().setRefusalSize(8);
    {
        test::ExpectedErrors expected("Out of memory");
        s += "and now far too long";
        EXPECT_FALSE(s.replace("o", "a very long replacement"));
        const String copy("a text that needs a block");
        EXPECT_TRUE(copy.isEmpty());
    }
    // The setting belongs to the shared allocator and would outlive this test, so it is raised
    // again before the test ends.
    test::allocator().setRefusalSize(0x80000000u);
    EXPECT_STREQ(s.getArray(), "short");
    EXPECT_EQ(s.getLength(), 5);
}

TEST(String, GoesIntoADebugStreamAsItsBareText)
{
    TextStream stream;
    stream << "<" << String("name") << ">";
    stream.flush();
    EXPECT_EQ(stream.text, "<name>");
}

TEST(String, RandomEditsMatchAStandardString)
{
    // The fixed seed yields the same edits on every run, so a failing step can be reproduced.
    std::mt19937 random(7);
    String s;
    std::string model;
    const char* pieces[] = {"", " ", "a", "ab", "  x ", "&amp;", "0123456789abcdefgh"};
    for (int step = 0; step < 3000; ++step) {
        const char* piece = pieces[random() % 7];
        switch (random() % 5) {
        case 0:
            s += piece;
            model += piece;
            break;
        case 1:
            s += static_cast<char>('a' + random() % 3);
            model += s[s.getLength() - 1];
            break;
        case 2: {
            s.trim();
            const std::size_t first = model.find_first_not_of(' ');
            // A model of blanks only has no first non-blank, and substr from npos would throw,
            // hence the separate case. For "  x " both searches give 2, so one character is kept.
            model = first == std::string::npos ? "" : model.substr(first, model.find_last_not_of(' ') - first + 1);
            break;
        }
        case 3: {
            const std::string from = std::string(1, static_cast<char>('a' + random() % 3));
            std::string replaced;
            std::size_t at = 0;
            for (std::size_t found; (found = model.find(from, at)) != std::string::npos; at = found + 1)
                replaced += model.substr(at, found - at) + "b";
            replaced += model.substr(at);
            // Has to run before the model takes the new text, since the expected answer depends on
            // the old one. When the search text is "b" itself nothing changes, yet the answer must
            // still be true.
            EXPECT_EQ(s.replace(from.c_str(), "b"), model.find(from) != std::string::npos);
            model = replaced;
            break;
        }
        default:
            // Keeps the text from growing without bound; at 300 characters or fewer this step
            // edits nothing.
            if (model.size() > 300) {
                s = "";
                model.clear();
            }
            break;
        }
        // ASSERT stops at the first difference, since every later step would build on it. The
        // length is compared separately because reading the array stops at the first zero.
        ASSERT_EQ(std::string(s.getArray()), model);
        ASSERT_EQ(s.getLength(), static_cast<int>(model.size()));
    }
}
