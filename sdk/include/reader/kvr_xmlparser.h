#pragma once

#include "kvr_memorymanager.h"
#include "kvr_string.h"

namespace kvr {

class InputStream;
class ReaderModule;
class TagReader;

/// Reads one scene document from a stream and turns it into calls on tag readers, one reader per
/// element, chosen by the element's path (/kvr/rigidbody/rbelement). It builds nothing itself.
/// It stops at the first error and keeps a message, the line and column reached and the last
/// 128 characters read.
///
/// The dialect: elements with attributes, character data, comments, CDATA sections and the
/// entities &lt; &gt; &amp; &quot; &apos;, each decoded once. No declaration, processing
/// instruction, document type, character reference or namespace; names are ASCII letters,
/// digits and '_', compared case-sensitively. Attribute values are quoted with either quote, or
/// run unquoted to the next blank. Contents are tokens separated by blanks and commas. Only
/// blanks and comments may precede the root element, and nothing after it is read. The end of
/// the stream, a zero byte and a failed read all end the input.
///
/// The parser reads one byte per call with one character of lookahead and never seeks. A parser
/// serves one document; the reader module makes a new one for every load.
class KVR_API XMLParser {
    KVR_ALLOCATION_OPERATORS("XMLParser")

public:
    /// Room of the ring of last characters read.
    static constexpr int kRingSize = 128;

    XMLParser() = default;
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;
    virtual ~XMLParser();

    /// Reads one document from the stream's current position, asking `module` for the root
    /// element's reader, and returns when the root element is complete or at the first error.
    /// The stream is not owned.
    void parse(ReaderModule* module, InputStream* stream);

    bool hasError() const { return m_error != nullptr; }
    /// A constant text, or null.
    const char* getErrorMessage() const { return m_error; }
    /// 1-based counters of the place reached; a carriage return and line feed count as one line.
    int getLine() const { return m_line; }
    int getColumn() const { return m_column; }
    /// The last characters read, oldest first, at most 128.
    String getDump() const;

protected:
    char peekChar();
    char readChar();
    void skipWhitespace();
    bool assertChar(char c);
    bool skipComment();
    String parseName();
    String parseData();
    String parseCData();
    String parseAttributeName();
    String parseAttributeValue();
    bool parseAttribute(TagReader* reader);
    bool parseTag(const char* path, TagReader* reader);
    /// Decodes the five entities in one pass; any other '&' stays.
    void replaceSpecialCharacters(String& text) const;

private:
    /// Fails with `message`; answers false.
    bool fail(const char* message);
    /// False, with the error set, once a nested load has aborted every running one.
    bool carryOn();
    /// One byte of the stream, or 0 once the input has ended.
    char fetch();
    /// Counts a character read (lines, columns) and keeps it for the dump.
    void record(char c);
    void record(const char* characters, unsigned int length);
    /// Reads characters while `keep` holds for the next one and hands them to `take` as runs
    /// (`take(characters, count)`): the same as `readChar` while `keep(peekChar())` (false for the
    /// end), but straight from the block read ahead when it can.
    template <class Keep, class Take> void readWhile(Keep keep, Take take);
    /// Hands the bytes read ahead and not parsed back to the stream, so that it stands just after
    /// the last character the parse took, as if the bytes had been read one at a time.
    void giveBackUnread();
    String parseNameRun(const char* endMessage, const char* emptyMessage);
    bool parseElement(const char* path, TagReader* reader);
    bool parseContents(const char* path, const char* name, TagReader* reader);
    bool parseChild(const char* path, TagReader* reader);
    void deliverAttribute(TagReader* reader, const String& name, const String& value);

    ReaderModule* m_module = nullptr;
    InputStream* m_stream = nullptr;
    const char* m_error = nullptr;
    int m_line = 1;
    int m_column = 1;
    char m_lookahead = 0;
    bool m_hasLookahead = false;
    bool m_ended = false;
    /// The last character counted, so that a line feed after a carriage return counts once.
    char m_lastCounted = 0;
    char m_ring[kRingSize + 1] = {};
    int m_ringPosition = 0;
    /// The stream is read in blocks, which the parse takes one character at a time: a call to the
    /// stream for every character would cost more than the parse itself.
    static constexpr unsigned int kBufferSize = 4096;
    unsigned char m_buffer[kBufferSize];
    unsigned int m_bufferNext = 0;
    unsigned int m_bufferEnd = 0;
};

} // namespace kvr
