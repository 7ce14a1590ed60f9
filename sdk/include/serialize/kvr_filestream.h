#pragma once

#include "serialize/kvr_inputstream.h"
#include "serialize/kvr_outputstream.h"

#include <cstdio>

namespace kvr {

class String;

/// Bytes written to a file through the C runtime. The file opened is the class's base path
/// followed directly by the name (no separator is inserted); `mode` is the C runtime's open
/// mode, passed on unchanged. A failed open reports nothing: test `isOpen`.
class KVR_API FileOutputStream : public OutputStream {
    KVR_ALLOCATION_OPERATORS("FileOutputStream")

public:
    /// Room of the base path, its terminator included.
    static constexpr unsigned int kPathCapacity = 256;

    FileOutputStream(const String& name, const char* mode);
    FileOutputStream(const char* name, const char* mode);
    /// Closes the file when it is still open.
    ~FileOutputStream() override;

    /// Operations on a stream that is not open report an error and touch no file: `seek` and
    /// `write` then answer -1, `getCurrentSeekPosition` 0.
    unsigned long getCurrentSeekPosition() override;
    int seek(unsigned long position) override;
    /// Closing twice does nothing the second time; a failed close is reported and the stream
    /// is closed all the same.
    void close() override;
    /// Answers the bytes written; a short write also marks the stream failed.
    int write(const unsigned char* data, unsigned int count) override;

    /// The process-wide base path of output files, empty at load; longer text is cut to 255
    /// characters. A path meant as a folder ends with its own separator.
    static void setPath(const char* path);
    static const char* getPath();

private:
    void open(const char* name, const char* mode);

    std::FILE* m_file = nullptr;
};

/// Bytes read from a file through the C runtime; opened like `FileOutputStream`, with a base
/// path of its own.
class KVR_API FileInputStream : public InputStream {
    KVR_ALLOCATION_OPERATORS("FileInputStream")

public:
    static constexpr unsigned int kPathCapacity = 256;

    FileInputStream(const String& name, const char* mode);
    FileInputStream(const char* name, const char* mode);
    ~FileInputStream() override;

    /// On a stream that is not open: an error, no file touched, `seek` and `read` answer -1,
    /// `getCurrentSeekPosition` 0.
    unsigned long getCurrentSeekPosition() override;
    int seek(unsigned long position) override;
    void close() override;
    int read(unsigned char* data, unsigned int count) override;
    /// The bytes from the current position to the end of the file (0 when not open).
    unsigned long getAvailable() override;

    static void setPath(const char* path);
    static const char* getPath();

private:
    void open(const char* name, const char* mode);

    std::FILE* m_file = nullptr;
};

} // namespace kvr
