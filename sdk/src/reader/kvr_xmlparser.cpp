#include "reader/kvr_xmlparser.h"

#include "kvr_array.h"
#include "reader/kvr_readermodule.h"
#include "reader/kvr_tagreader.h"
#include "reader/kvr_xmlnumbers.h"
#include "serialize/kvr_inputstream.h"

#include <cmath>
#include <cstring>

namespace kvr {

namespace {

// The messages, spelt as applications have always matched them.
constexpr const char* kUnexpectedToken = "Unexpected token";
constexpr const char* kEndInTagName = "Unexpeceted end of stream";
constexpr const char* kUnexpectedEnd = "Unexpected end of stream";
constexpr const char* kExpectedTagName = "Expected tag name";
constexpr const char* kExpectedAttributeName = "Expected attribute name";
constexpr const char* kExpectedEquals = "Expected character '='";
constexpr const char* kExpectedValue = "Expected attribute value";
constexpr const char* kExpectedData = "Expected data";
constexpr const char* kExpectedCommentOrCData = "Expected '-' or '['";
constexpr const char* kExpectedClose = "Expected token '>' ";
constexpr const char* kEndTagMismatch = "End tag does not match start tag";
constexpr const char* kUnrecognizedTag = "Unrecognized tag";
constexpr const char* kNoContainer = "No item container to read into";
constexpr const char* kNumberOutOfRange = "Number beyond the range of a float";

bool isWhitespace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool isLineBreak(char c) { return c == '\n' || c == '\r'; }
bool isQuote(char c) { return c == '"' || c == '\''; }
bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool isDataDelimiter(char c) { return isWhitespace(c) || c == ',' || c == '<'; }

// Gathers the characters of a token and appends them to its string in blocks, rather than with
// one call to the string for every character.
class TokenText {
public:
    explicit TokenText(String& text)
        : m_text(text)
    {
    }
    ~TokenText() { flush(); }
    TokenText(const TokenText&) = delete;
    TokenText& operator=(const TokenText&) = delete;

    /// Adds `count` characters, none of them zero.
    void add(const char* characters, unsigned int count)
    {
        while (count > 0) {
            if (m_count == kBlock)
                flush();
            const unsigned int part = count < kBlock - m_count ? count : kBlock - m_count;
            std::memcpy(m_pending + m_count, characters, part);
            m_count += part;
            characters += part;
            count -= part;
        }
    }

private:
    void flush()
    {
        // No character read is zero, so the block ends at its terminator.
        m_pending[m_count] = 0;
        if (m_count > 0)
            m_text.append(m_pending, static_cast<int>(m_count));
        m_count = 0;
    }

    static constexpr unsigned int kBlock = 64;
    String& m_text;
    char m_pending[kBlock + 1];
    unsigned int m_count = 0;
};

// What `readWhile` does with a run: add it to a token, or let it go.
auto gatherInto(TokenText& text)
{
    return [&text](const char* run, unsigned int count) { text.add(run, count); };
}
constexpr auto skip = [](const char*, unsigned int) {};

bool endsWith(const String& text, const char* tail)
{
    const int length = static_cast<int>(std::strlen(tail));
    return text.getLength() >= length && std::memcmp(text.getArray() + text.getLength() - length, tail, length) == 0;
}

} // namespace

XMLParser::~XMLParser() = default;

// --- Characters --------------------------------------------------------------------------------

char XMLParser::fetch()
{
    if (m_ended)
        return 0;
    if (m_bufferNext == m_bufferEnd) {
        const int count = m_stream->read(m_buffer, kBufferSize);
        m_bufferNext = 0;
        m_bufferEnd = count > 0 ? static_cast<unsigned int>(count) : 0;
    }
    // A zero byte ends the input just as the end of the stream or a failed read does; it is never
    // taken for "no lookahead" and skipped.
    const unsigned char byte = m_bufferNext < m_bufferEnd ? m_buffer[m_bufferNext++] : 0;
    if (byte == 0) {
        m_ended = true;
        return 0;
    }
    return static_cast<char>(byte);
}

void XMLParser::giveBackUnread()
{
    const unsigned int unread = m_bufferEnd - m_bufferNext;
    m_bufferNext = m_bufferEnd = 0;
    if (unread == 0)
        return;
    const unsigned long position = m_stream->getCurrentSeekPosition();
    if (position >= unread)
        m_stream->seek(position - unread);
}

char XMLParser::peekChar()
{
    if (!m_hasLookahead) {
        m_lookahead = fetch();
        m_hasLookahead = true;
    }
    return m_lookahead;
}

namespace {

// Counts one character into the line and column reached; `last` is the one counted before it, so
// that a line feed after a carriage return counts once.
void count(char c, int& line, int& column, char& last)
{
    if (isLineBreak(c)) {
        if (!(c == '\n' && last == '\r')) {
            ++line;
            column = 1;
        }
    } else {
        ++column;
    }
    last = c;
}

static_assert((XMLParser::kRingSize & (XMLParser::kRingSize - 1)) == 0, "the ring wraps by a mask");
constexpr int kRingMask = XMLParser::kRingSize - 1;

} // namespace

void XMLParser::record(char c)
{
    count(c, m_line, m_column, m_lastCounted);
    m_ring[m_ringPosition] = c;
    m_ringPosition = (m_ringPosition + 1) & kRingMask;
}

void XMLParser::record(const char* characters, unsigned int length)
{
    // The counters stay in locals over the run: a store to the ring could otherwise be taken
    // for a change of the members, to be read again for every character.
    int line = m_line;
    int column = m_column;
    char last = m_lastCounted;
    int ringPosition = m_ringPosition;
    for (unsigned int k = 0; k < length; ++k) {
        const char c = characters[k];
        count(c, line, column, last);
        m_ring[ringPosition] = c;
        ringPosition = (ringPosition + 1) & kRingMask;
    }
    m_line = line;
    m_column = column;
    m_lastCounted = last;
    m_ringPosition = ringPosition;
}

char XMLParser::readChar()
{
    const char c = m_hasLookahead ? m_lookahead : fetch();
    m_hasLookahead = false;
    if (c == 0)
        return 0;
    record(c);
    return c;
}

template <class Keep, class Take> void XMLParser::readWhile(Keep keep, Take take)
{
    for (;;) {
        if (m_hasLookahead || m_ended || m_bufferNext == m_bufferEnd) {
            // One character the usual way, which also reads the next block.
            const char c = peekChar();
            if (c == 0 || !keep(c))
                return;
            const char taken = readChar();
            take(&taken, 1u);
            continue;
        }
        // The run of characters that `keep` takes, counted and handed over as one.
        const char* const start = reinterpret_cast<const char*>(m_buffer + m_bufferNext);
        const char* const end = reinterpret_cast<const char*>(m_buffer + m_bufferEnd);
        const char* p = start;
        while (p < end && *p != 0 && keep(*p))
            ++p;
        const unsigned int count = static_cast<unsigned int>(p - start);
        if (count > 0) {
            m_bufferNext += count;
            record(start, count);
            take(start, count);
        }
        if (p < end) {
            // The end of the input is taken as `peekChar` takes it; any other character that
            // ends the run stays in the block, as if only peeked at.
            if (*p == 0)
                peekChar();
            return;
        }
    }
}

void XMLParser::skipWhitespace()
{
    // Most places hold no blank at all, which the next character, peeked at or in the block,
    // tells at once. The end of the input and the end of the block take the usual way.
    const bool inBlock = m_bufferNext < m_bufferEnd;
    const char next = m_hasLookahead ? m_lookahead : (inBlock ? static_cast<char>(m_buffer[m_bufferNext]) : ' ');
    if (next != 0 && !isWhitespace(next))
        return;
    readWhile([](char c) { return isWhitespace(c); }, skip);
}

bool XMLParser::assertChar(char c)
{
    if (readChar() != c)
        return fail(kUnexpectedToken);
    return true;
}

bool XMLParser::fail(const char* message)
{
    m_error = message;
    return false;
}

bool XMLParser::carryOn()
{
    if (m_error)
        return false;
    if (const char* reason = m_module->getAbortReason())
        return fail(reason);
    return true;
}

String XMLParser::getDump() const
{
    // Places never written hold zero, which no character read can be.
    String dump;
    for (int i = 0; i < kRingSize; ++i) {
        const char c = m_ring[(m_ringPosition + i) % kRingSize];
        if (c != 0)
            dump += c;
    }
    return dump;
}

// --- Lexical units -----------------------------------------------------------------------------

String XMLParser::parseNameRun(const char* endMessage, const char* emptyMessage)
{
    String name;
    {
        TokenText text(name);
        readWhile([](char c) { return isNameCharacter(c); }, gatherInto(text));
    }
    if (peekChar() == 0)
        fail(endMessage);
    else if (name.isEmpty())
        fail(emptyMessage);
    return name;
}

String XMLParser::parseName() { return parseNameRun(kEndInTagName, kExpectedTagName); }

String XMLParser::parseAttributeName() { return parseNameRun(kUnexpectedEnd, kExpectedAttributeName); }

String XMLParser::parseAttributeValue()
{
    String value;
    if (isQuote(peekChar())) {
        const char quote = readChar();
        {
            TokenText text(value);
            readWhile([quote](char c) { return c != quote; }, gatherInto(text));
        }
        readChar();
    } else {
        TokenText text(value);
        readWhile([](char c) { return !isWhitespace(c); }, gatherInto(text));
    }
    if (m_ended)
        fail(kUnexpectedEnd);
    else if (value.isEmpty())
        fail(kExpectedValue);
    else
        replaceSpecialCharacters(value);
    return value;
}

String XMLParser::parseData()
{
    String data;
    {
        TokenText text(data);
        readWhile([](char c) { return !isDataDelimiter(c); }, gatherInto(text));
    }
    if (peekChar() == 0)
        fail(kUnexpectedEnd);
    else if (data.isEmpty())
        fail(kExpectedData);
    else
        replaceSpecialCharacters(data);
    return data;
}

bool XMLParser::skipComment()
{
    if (readChar() != '-' || readChar() != '-')
        return fail(kUnexpectedToken);
    // Only the characters after the opening dashes can close the comment, so "<!--->" does not.
    char previous1 = 0;
    char previous2 = 0;
    for (;;) {
        const char c = readChar();
        if (c == 0)
            return fail(kUnexpectedEnd);
        if (c == '>' && previous1 == '-' && previous2 == '-')
            return true;
        previous2 = previous1;
        previous1 = c;
    }
}

String XMLParser::parseCData()
{
    String text;
    for (const char* expected = "[CDATA["; *expected; ++expected) {
        if (readChar() != *expected) {
            fail(kUnexpectedToken);
            return text;
        }
    }
    constexpr int kTerminatorLength = 3; // "]]>"
    for (;;) {
        const char c = readChar();
        if (c == 0) {
            fail(kUnexpectedEnd);
            return String();
        }
        text += c;
        if (c == '>' && endsWith(text, "]]>")) {
            String body;
            body.append(text, text.getLength() - kTerminatorLength);
            return body;
        }
    }
}

void XMLParser::replaceSpecialCharacters(String& text) const
{
    if (!std::strchr(text.getArray(), '&'))
        return;
    struct Entity {
        const char* name; // after the '&'
        char character;
    };
    static constexpr Entity kEntities[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
    // One pass from left to right: the '&' that "&amp;" yields is never read again, so
    // "&amp;quot;" stays "&quot;".
    String decoded;
    const char* p = text.getArray();
    while (*p) {
        bool replaced = false;
        if (*p == '&') {
            for (const Entity& entity : kEntities) {
                const std::size_t length = std::strlen(entity.name);
                if (std::strncmp(p + 1, entity.name, length) == 0) {
                    decoded += entity.character;
                    p += 1 + length;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            decoded += *p++;
    }
    text = decoded;
}

// --- Attributes --------------------------------------------------------------------------------

bool XMLParser::parseAttribute(TagReader* reader)
{
    skipWhitespace();
    const String name = parseAttributeName();
    if (m_error)
        return false;
    skipWhitespace();
    if (readChar() != '=')
        return fail(kExpectedEquals);
    skipWhitespace();
    const String value = parseAttributeValue();
    if (m_error)
        return false;
    skipWhitespace();
    deliverAttribute(reader, name, value);
    return carryOn();
}

void XMLParser::deliverAttribute(TagReader* reader, const String& name, const String& value)
{
    // Read a float and an int from each place and go on from the farther-reaching of the two:
    // "0x1A" is the float 0 but the int 26, "1e3" the float 1000 but the int 1. Most values hold a
    // few numbers, which stay here; only a longer list goes into arrays, which allocate.
    constexpr unsigned int kFewNumbers = 16;
    float fewFloats[kFewNumbers];
    int fewInts[kFewNumbers];
    Array<float> floats(0);
    Array<int> ints(0);
    unsigned int count = 0;
    const char* text = value.getArray();
    unsigned int position = 0;
    // Either number begins, after blanks, with a sign, a point or a digit; names and words, most
    // of the values that are not numbers, are told apart by their first character.
    const char* first = text;
    while (xml::isNumberBlank(*first))
        ++first;
    const bool mayBeNumber = *first == '+' || *first == '-' || *first == '.' || xml::isDigit(*first);
    while (mayBeNumber) {
        double number = 0;
        int integer = 0;
        const unsigned int decimalLength = xml::readDecimal(text + position, &number);
        const unsigned int integerLength = xml::readInteger(text + position, &integer);
        if (decimalLength == 0 && integerLength == 0)
            break;
        const float real = xml::narrowToFloat(number);
        if (count < kFewNumbers) {
            fewFloats[count] = real;
            fewInts[count] = integer;
        } else {
            for (unsigned int k = floats.getSize(); k < kFewNumbers; ++k) {
                floats.add(fewFloats[k]);
                ints.add(fewInts[k]);
            }
            floats.add(real);
            ints.add(integer);
        }
        ++count;
        position += decimalLength > integerLength ? decimalLength : integerLength;
    }

    const bool many = count > kFewNumbers;
    // A list that did not fit in memory whole is not handed out as numbers.
    const bool whole = !many || (floats.getSize() == count && ints.getSize() == count);
    float* realData = many ? floats.getData() : fewFloats;
    int* integerData = many ? ints.getData() : fewInts;
    if (count > 0 && text[position] == 0 && whole) {
        // A number no float holds would reach the reader as an infinity and poison whatever it
        // sets: the document fails here, at the line that holds it.
        for (unsigned int k = 0; k < count; ++k)
            if (!std::isfinite(realData[k])) {
                fail(kNumberOutOfRange);
                return;
            }
        if (count == 1) {
            reader->onAttribute(name, realData[0]);
            reader->onAttribute(name, integerData[0]);
        } else {
            reader->onAttribute(name, static_cast<int>(count), realData);
            reader->onAttribute(name, static_cast<int>(count), integerData);
        }
    } else if (value == "true") {
        reader->onAttribute(name, true);
    } else if (value == "false") {
        reader->onAttribute(name, false);
    } else {
        reader->onAttribute(name, value);
    }
}

// --- Elements ----------------------------------------------------------------------------------

void XMLParser::parse(ReaderModule* module, InputStream* stream)
{
    m_line = 1;
    m_column = 1;
    std::memset(m_ring, 0, sizeof m_ring);
    m_ringPosition = 0;
    m_module = module;
    m_stream = stream;
    m_hasLookahead = false;
    m_ended = false;
    m_lastCounted = 0;
    m_bufferNext = m_bufferEnd = 0;
    if (!module || !stream) {
        fail(kUnexpectedEnd);
        return;
    }
    // However the parse ends, the stream is left just after the last character it took.
    struct GiveBack {
        XMLParser* parser;
        ~GiveBack() { parser->giveBackUnread(); }
    } giveBack {this};

    // Only blanks and comments may come before the root element.
    for (;;) {
        skipWhitespace();
        if (!assertChar('<'))
            return;
        if (peekChar() != '!')
            break;
        readChar();
        if (!skipComment())
            return;
    }

    const String name = parseName();
    if (m_error)
        return;
    const String path = "/" + name;
    TagReader* reader = module->getTagReader(path.getArray());
    if (!reader) {
        fail(kUnrecognizedTag);
        return;
    }
    if (!module->getInputItemContainer() || !module->getOutputItemContainer()) {
        delete reader;
        fail(kNoContainer);
        return;
    }
    reader->setReaderModule(module);
    parseTag(path.getArray(), reader);
    delete reader;
}

bool XMLParser::parseTag(const char* path, TagReader* reader)
{
    // The depth counts across the nested loads of includes, so it lives in the module.
    if (!m_module->enterElement())
        return carryOn();
    const bool read = parseElement(path, reader);
    m_module->leaveElement();
    return read;
}

bool XMLParser::parseElement(const char* path, TagReader* reader)
{
    if (!carryOn())
        return false;
    const char* name = std::strrchr(path, '/') + 1;

    reader->onBegin();
    if (!carryOn())
        return false;
    for (;;) {
        skipWhitespace();
        const char next = peekChar();
        if (next == 0)
            return fail(kUnexpectedEnd);
        if (next == '/') {
            readChar();
            if (readChar() != '>')
                return fail(kUnexpectedToken);
            reader->onEnd();
            return carryOn();
        }
        if (next == '>') {
            readChar();
            return parseContents(path, name, reader);
        }
        if (!parseAttribute(reader))
            return false;
    }
}

bool XMLParser::parseContents(const char* path, const char* name, TagReader* reader)
{
    for (;;) {
        readWhile([](char c) { return isWhitespace(c) || c == ','; }, skip);
        const char next = peekChar();
        if (next == 0)
            return fail(kUnexpectedEnd);
        if (next != '<') {
            const String token = parseData();
            if (m_error)
                return false;
            double number = 0;
            if (xml::readDecimal(token.getArray(), &number) == static_cast<unsigned int>(token.getLength())) {
                if (!std::isfinite(xml::narrowToFloat(number)))
                    return fail(kNumberOutOfRange);
                reader->onContents(xml::narrowToFloat(number));
            } else
                reader->onContents(token);
            if (!carryOn())
                return false;
            continue;
        }

        readChar();
        const char marker = peekChar();
        if (marker == '!') {
            readChar();
            if (peekChar() == '-') {
                if (!skipComment())
                    return false;
            } else if (peekChar() == '[') {
                const String text = parseCData();
                if (m_error)
                    return false;
                reader->onCData(text);
                if (!carryOn())
                    return false;
            } else {
                return fail(kExpectedCommentOrCData);
            }
        } else if (marker == '/') {
            readChar();
            const String endName = parseName();
            if (m_error)
                return false;
            if (readChar() != '>')
                return fail(kExpectedClose);
            if (endName != name)
                return fail(kEndTagMismatch);
            reader->onEnd();
            return carryOn();
        } else if (!parseChild(path, reader)) {
            return false;
        }
    }
}

bool XMLParser::parseChild(const char* path, TagReader* reader)
{
    const String childName = parseName();
    if (m_error)
        return false;
    String childPath(path);
    childPath += '/';
    childPath += childName;
    TagReader* child = reader->getTagReader(childPath);
    if (!child)
        return fail(kUnrecognizedTag);
    child->setReaderModule(reader->getReaderModule());
    reader->onChildBegin(childName, child);
    const bool read = carryOn() && parseTag(childPath.getArray(), child);
    if (read) {
        reader->onChildEnd(childName, child);
    }
    delete child;
    return read && carryOn();
}

} // namespace kvr
