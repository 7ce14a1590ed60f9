/*
 * Drives the XML parser, mostly through ReaderModule's load functions, and compares the calls that
 * reach the tag readers with an expected list. The Parsing fixture registers ProbeReaders for the
 * elements a and b, which write a line per call into the shared probe log. Successful documents
 * are judged by that log, and failing ones by the error message with its line, column and quoted
 * characters. A few tests run an XMLParser directly on a stream, to see its own position and where
 * it leaves the stream.
 */
#include "kvr_testsupport.h"
#include "reader/kvr_stringinputstream.h"
#include "reader/kvr_xmlparser.h"
#include "reader_fixtures.h"
#include "serialize/kvr_memorystream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kvr;
using kvr::test::probeLog;
using kvr::test::ProbeReader;

namespace {

using Log = std::vector<std::string>;

/// A reader module outside any engine, reading into a container of its own, with probes for
/// the elements a and b; b's probe tags its lines with "b: ".
struct Parsing : ::testing::Test {
    Parsing()
    {
        reader.setInputItemContainer(&container);
        reader.setOutputItemContainer(&container);
        reader.registerTagReader("/a", ProbeReader());
        reader.registerTagReader("/b", ProbeReader("b"));
        // The log outlives a single test, so lines from an earlier one are dropped before the
        // first load.
        probeLog().clear();
    }
    bool load(const std::string& text) { return reader.loadXMLFromString(text.c_str()); }
    /// The message of the last failed load, without its line and characters.
    std::string message() const
    {
        const std::string error = reader.getErrorMessage();
        // If " at line " does not occur, find returns npos and substr keeps the whole message.
        return error.substr(0, error.find(" at line "));
    }
    /// The calls that the one attribute `x=<value>` makes.
    Log attributeCalls(const std::string& value)
    {
        probeLog().clear();
        // The value is inserted as it stands, so a caller supplies the quotes if it wants them.
        // The blank before "/>" ends a bare value, which would otherwise take the slash and
        // bracket in.
        EXPECT_TRUE(load("<a x=" + value + " />")) << value;
        Log calls(probeLog().begin() + 1, probeLog().end() - 1); // without begin and end
        return calls;
    }

    // Declared before the reader and thus destroyed after it, because the reader holds a pointer
    // to it.
    ItemContainer container;
    ReaderModule reader;
};

/// Hands out its bytes, then fails every read, as a broken file does.
class FailingStream : public InputStream {
public:
    explicit FailingStream(const char* text)
        : m_text(text)
    {
        setOpen(true);
    }
    // Hands out one byte per call however many are asked for, so the parser must cope with short
    // reads. The end is -1, a failure, and not the 0 of an exhausted stream.
    int read(unsigned char* data, unsigned int) override
    {
        if (!*m_text)
            return -1;
        *data = static_cast<unsigned char>(*m_text++);
        return 1;
    }
    unsigned long getCurrentSeekPosition() override { return 0; }
    int seek(unsigned long) override { return -1; }
    void close() override { }

private:
    const char* m_text;
};

} // namespace

TEST_F(Parsing, AnElementsReaderSeesItsWholeLifeInDocumentOrder)
{
    ASSERT_TRUE(load("<!-- first --> <a x='1' y=\"two\"> 3 word <![CDATA[<&>]]> <b z='true'/> <!----> </a>"));
    // A number is delivered twice, as float and as int, so x='1' makes two lines. Comments make
    // none, not even the empty one. The parent's child+ and child- enclose the whole life of b.
    const Log expected = {"begin", "float x 1", "int x 1", "text y two", "data 3", "word word", "cdata <&>", "child+ b",
        "b: begin", "b: bool z true", "b: end", "child- b", "end"};
    EXPECT_EQ(probeLog(), expected);
}

TEST_F(Parsing, EmptyElementsAndEmptyPairsGiveTheSameTwoCalls)
{
    ASSERT_TRUE(load("<a/>"));
    ASSERT_TRUE(load("<a></a>"));
    // The log is not cleared between the two loads, so it holds two equal pairs of calls.
    EXPECT_EQ(probeLog(), (Log {"begin", "end", "begin", "end"}));
}

TEST_F(Parsing, AttributeValuesArriveInTheFormTheyHave)
{
    // The two readings of one number can differ. The integer one follows C prefixes and stops at
    // the first character that does not fit: 010 is octal 8, 08 gives 0, 1e3 gives 1 and 0x1A
    // gives 26, for which the float reading is 0. A list needs blanks between numbers and nothing
    // after the last, so "1, 2" and "1 2 " stay text, and so does a number followed by letters.
    const std::vector<std::pair<std::string, Log>> cases = {
        {"1.5", {"float x 1.5", "int x 1"}},
        {"7", {"float x 7", "int x 7"}},
        {"-2.25e1", {"float x -22.5", "int x -2"}},
        {"1e3", {"float x 1000", "int x 1"}},
        {"010", {"float x 10", "int x 8"}},
        {"08", {"float x 8", "int x 0"}},
        {"0x1A", {"float x 0", "int x 26"}},
        {".5", {"float x 0.5", "int x 0"}},
        {"'1 2 3'", {"floats x 1 2 3", "ints x 1 2 3"}},
        {"'0x10 -1.5'", {"floats x 0 -1.5", "ints x 16 -1"}},
        {"'1, 2'", {"text x 1, 2"}},
        {"'1 2 '", {"text x 1 2 "}},
        {"5abc", {"text x 5abc"}},
        {"1e", {"text x 1e"}},
        {"true", {"bool x true"}},
        {"false", {"bool x false"}},
        {"True", {"text x True"}},
        // Hexadecimal, infinity and NaN are not floating-point numbers in the dialect.
        {"inf", {"text x inf"}},
        {"nan", {"text x nan"}},
        {"0x1p3", {"text x 0x1p3"}},
        {"'a\"b'", {"text x a\"b"}},
        {"\"a'b\"", {"text x a'b"}},
    };
    for (const auto& [value, calls] : cases)
        EXPECT_EQ(attributeCalls(value), calls) << value;
}

TEST_F(Parsing, ListsOfEveryLengthArriveWhole)
{
    // Short lists and long ones are gathered apart; the lengths around the change are the ones
    // that show a number dropped or doubled there.
    for (int length : {2, 15, 16, 17, 40}) {
        // The quotes are needed because the list contains blanks, which would end a bare value.
        std::string value = "'";
        std::string numbers;
        for (int i = 1; i <= length; ++i) {
            value += (i > 1 ? " " : "") + std::to_string(i);
            numbers += " " + std::to_string(i);
        }
        value += "'";
        EXPECT_EQ(attributeCalls(value), (Log {"floats x" + numbers, "ints x" + numbers})) << length;
    }
}

TEST_F(Parsing, IntegersSaturateExceptHexadecimalOfUpTo32BitsWhichKeepsItsBits)
{
    // Hexadecimal of up to 32 bits is taken as a bit pattern, so 0xFFFFFFFF is -1, while
    // 0x100000000 needs 33 bits and saturates. Octal has no such exception: eleven sevens are 33
    // bits, or 8589934591, and give the largest int.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2147483647", "int x 2147483647"},
        {"2147483648", "int x 2147483647"},
        {"99999999999999999999", "int x 2147483647"},
        {"-2147483648", "int x -2147483648"},
        {"-99999999999", "int x -2147483648"},
        {"0x7FFFFFFF", "int x 2147483647"},
        {"0x80000000", "int x -2147483648"},
        {"0xFFFFFFFF", "int x -1"},
        {"0xbeef", "int x 48879"},
        {"-0x1", "int x -1"},
        {"0x100000000", "int x 2147483647"},
        {"077777777777", "int x 2147483647"},
    };
    for (const auto& [value, call] : cases) {
        const Log calls = attributeCalls(value);
        // The float call comes first and the int call second. Both must be there before the second
        // is indexed.
        ASSERT_EQ(calls.size(), 2u) << value;
        EXPECT_EQ(calls[1], call) << value;
    }
}

TEST_F(Parsing, NumbersBeyondTheFloatRangeFailTheDocumentAtTheirLine)
{
    // In an attribute, alone or in a list, and in the contents; the reader is told nothing of them.
    for (const char* element : {"<a x='1e39'/>", "<a x='1 -1e400 2'/>", "<a>1 1e400</a>"}) {
        probeLog().clear();
        EXPECT_FALSE(load(std::string("<b>\n") + element + "</b>")) << element;
        EXPECT_EQ(message(), "Number beyond the range of a float") << element;
        EXPECT_NE(std::string(reader.getErrorMessage()).find(" at line 2"), std::string::npos) << element;
        // An overflowing number read with the C library becomes infinity, so "inf" in the log
        // would mean that it was passed on.
        for (const std::string& call : probeLog())
            EXPECT_EQ(call.find("inf"), std::string::npos) << call;
    }
    // The largest float is a number; one too small for a float is 0.
    EXPECT_TRUE(load("<a x='3.4028235e38'/>"));
    // The integer reading stops at the e and gives 1, although the number as a float is 0.
    EXPECT_EQ(attributeCalls("1e-400"), (Log {"float x 0", "int x 1"}));
}

TEST_F(Parsing, AttributesNeedNoBlankBetweenThem)
{
    ASSERT_TRUE(load("<a x='1'y='2'/>"));
    EXPECT_EQ(probeLog(), (Log {"begin", "float x 1", "int x 1", "float y 2", "int y 2", "end"}));
}

TEST_F(Parsing, ContentsAreTokensSeparatedByBlanksAndCommas)
{
    // Two commas in a row produce no empty token. 0x10 is a word here, although the same text in
    // an attribute is read as a number.
    ASSERT_TRUE(load("<a>1,2 3\t1.5e1,,abc 0x10 -0.125</a>"));
    EXPECT_EQ(probeLog(),
        (Log {"begin", "data 1", "data 2", "data 3", "data 15", "word abc", "word 0x10", "data -0.125", "end"}));
}

TEST_F(Parsing, EntitiesAreDecodedOnceAndCDataNotAtAll)
{
    // "&amp;quot;" becomes "&quot;" and is not decoded again. An unknown entity and a lone & stay
    // as they are. In the CDATA section, "]] ]>" does not end it, because the three closing
    // characters must be adjacent.
    ASSERT_TRUE(load("<a x='&lt;&amp;&gt;' y='&amp;quot;&amp;lt;' z='&quot;&apos;&bogus;&'>&lt;b&gt; "
                     "<![CDATA[&lt; ]] ]>]]></a>"));
    EXPECT_EQ(probeLog(),
        (Log {
            "begin", "text x <&>", "text y &quot;&lt;", "text z \"'&bogus;&", "word <b>", "cdata &lt; ]] ]>", "end"}));
}

// Parsing ends with the root's end tag, so the broken markup behind it cannot fail the load.
TEST_F(Parsing, NothingAfterTheRootElementIsRead) { EXPECT_TRUE(load("<a/> <<< not even <xml")); }

TEST_F(Parsing, MalformedDocumentsFailWithTheirMessage)
{
    // Messages are compared letter by letter, so their spelling and even a final blank count. A
    // byte order mark and an XML declaration are both refused. In "<a x=1/>" the bare value runs
    // on to the next blank and swallows "/>", so the input ends inside the tag.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "Unexpected token"},
        {" \r\n\t", "Unexpected token"},
        {"\xEF\xBB\xBF<a/>", "Unexpected token"},
        {"<?xml version=\"1.0\"?><a/>", "Expected tag name"},
        {"< a/>", "Expected tag name"},
        {"<!- -><a/>", "Unexpected token"},
        {"<!-- open", "Unexpected end of stream"},
        {"<a", "Unexpeceted end of stream"},
        {"<a x='1'", "Unexpected end of stream"},
        {"<a x='1", "Unexpected end of stream"},
        {"<a x=1/>", "Unexpected end of stream"},
        {"<a =1/>", "Expected attribute name"},
        {"<a x/>", "Expected character '='"},
        {"<a x=''/>", "Expected attribute value"},
        {"<a/ >", "Unexpected token"},
        {"<a>1", "Unexpected end of stream"},
        {"<a><!x></a>", "Expected '-' or '['"},
        {"<a><![CDATA x]]></a>", "Unexpected token"},
        {"<a><![CDATA[x]]</a>", "Unexpected end of stream"},
        {"<a></a", "Unexpeceted end of stream"},
        {"<a></a x>", "Expected token '>' "},
        {"<a></b>", "End tag does not match start tag"},
        {"<a><a></aa></a>", "End tag does not match start tag"},
        {"<c/>", "Unrecognized tag"},
        {"<a><c/></a>", "Unrecognized tag"},
        {"<a></", "Unexpeceted end of stream"},
        {"<a>", "Unexpected end of stream"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_FALSE(load(text)) << text;
        EXPECT_EQ(message(), expected) << text;
    }
}

TEST_F(Parsing, AZeroByteOrAFailedReadEndsTheInput)
{
    GrowableMemoryBuffer buffer;
    // The end tag behind the zero byte is never reached, so the element counts as unclosed.
    const unsigned char bytes[] = {'<', 'a', '>', 0, '<', '/', 'a', '>'};
    buffer.write(bytes, sizeof bytes);
    buffer.seek(0);
    MemoryInputStream memory(&buffer);
    EXPECT_FALSE(reader.loadXMLFromStream(&memory));
    EXPECT_EQ(message(), "Unexpected end of stream");

    // A read that returns -1 gives the same message as an input that simply stops.
    FailingStream failing("<a>");
    EXPECT_FALSE(reader.loadXMLFromStream(&failing));
    EXPECT_EQ(message(), "Unexpected end of stream");
}

TEST_F(Parsing, LinesCountEachLineEndOnceAndTheErrorQuotesTheLastCharacters)
{
    // Lines: \r\n is one break, a lone \r and a lone \n one each.
    EXPECT_FALSE(load("<a>\r\n\r\r\n\n<c/></a>"));
    EXPECT_EQ(std::string(reader.getErrorMessage()), "Unrecognized tag at line 5: <a>\r\n\r\r\n\n<c");

    XMLParser parser;
    StringInputStream stream("<a>\n  <c/>");
    parser.parse(&reader, &stream);
    EXPECT_STREQ(parser.getErrorMessage(), "Unrecognized tag");
    EXPECT_EQ(parser.getLine(), 2);
    // Two blanks, '<' and 'c' have been read on this line. Columns count from 1 and point at the
    // next character, hence 5.
    EXPECT_EQ(parser.getColumn(), 5);
}

TEST_F(Parsing, TheDumpHoldsTheLast128CharactersOldestFirst)
{
    std::string tail;
    for (int i = 0; i < 200; ++i)
        tail += char('a' + i % 26);
    EXPECT_FALSE(load("<a>" + tail + "<c/></a>"));
    // 200 letters and "<c" are 202 characters, so the last 128 begin at index 74 and the opening
    // "<a>" has dropped out.
    const std::string expected = (tail + "<c").substr(tail.size() + 2 - XMLParser::kRingSize);
    EXPECT_EQ(std::string(reader.getErrorMessage()), "Unrecognized tag at line 1: " + expected);
}

TEST(StringInputStream, ReadsTheTextWithoutItsTerminatorAndNeverPastIt)
{
    StringInputStream stream("abcde");
    unsigned char bytes[8] = {};
    EXPECT_EQ(stream.read(bytes, 3), 3);
    EXPECT_EQ(stream.getCurrentSeekPosition(), 3u);
    // Eight bytes are asked for but two are left: the count returned is what was delivered, and
    // the terminator is not among it.
    EXPECT_EQ(stream.read(bytes + 3, 8), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes)), "abcde");
    EXPECT_EQ(stream.read(bytes, 8), 0);
    // Seeking past the end is not refused, but the read that follows finds nothing. The seek to 1
    // shows that the stream can be used again afterwards.
    EXPECT_EQ(stream.seek(100), 0);
    EXPECT_EQ(stream.read(bytes, 8), 0);
    EXPECT_EQ(stream.seek(1), 0);
    EXPECT_EQ(stream.read(bytes, 1), 1);
    EXPECT_EQ(bytes[0], 'b');
}

TEST_F(Parsing, AParserRunOutsideALoadThatPassesTheDepthBoundLeavesLaterLoadsAlone)
{
    std::string deep;
    // The <= opens one element more than the bound allows, 257 for a bound of 256.
    for (unsigned int i = 0; i <= ReaderModule::kMaxElementDepth; ++i)
        deep += "<a>";
    XMLParser parser;
    StringInputStream stream(deep.c_str());
    parser.parse(&reader, &stream);
    EXPECT_STREQ(parser.getErrorMessage(), "Elements nested too deeply");
    // The parser reported to the module while no load was running. If that mark stayed in the
    // module, this load would fail without any fault of its own.
    EXPECT_TRUE(load("<a/>")) << reader.getErrorMessage();
}

TEST_F(Parsing, TheStreamIsLeftJustAfterTheRootElementAndLongTokensArriveWhole)
{
    // Names, values and data longer than any block the parser reads or gathers, in a document
    // longer than one block, followed by text that belongs to whoever reads the stream next.
    const std::string name(300, 'n');
    const std::string value(5000, 'v');
    const std::string data(9000, 'd');
    const std::string document = "<a " + name + "='" + value + "'> " + data + " </a>";
    const std::string text = document + "<after/>";
    XMLParser parser;
    StringInputStream stream(text.c_str());
    parser.parse(&reader, &stream);
    ASSERT_FALSE(parser.hasError()) << parser.getErrorMessage();
    // However far ahead the parser has read, the stream must stand right behind the root's end
    // tag, so that "<after/>" is left for the next user of the stream.
    EXPECT_EQ(stream.getCurrentSeekPosition(), document.size());
    // Each long token must arrive in a single call, neither split nor shortened where one block
    // ends and the next begins.
    EXPECT_EQ(probeLog(), (Log {"begin", "text " + name + " " + value, "word " + data, "end"}));
}
