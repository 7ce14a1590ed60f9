#pragma once

// The fixture every test runs under: an allocator that hands each block straight to malloc and
// counts what is live, and an error stream that records every error line. A test fails on a
// block it leaked and on an error line it did not announce with `ExpectedErrors`.

#include "kvr_debug.h"
#include "kvr_memorymanager.h"

#include <string>
#include <vector>

namespace kvr::test {

/// Hands each block to malloc, so that the sanitizers see every fault, and counts live blocks.
class MallocAllocator : public Allocator {
public:
    void* allocate(unsigned int size, const char* file, int line, const char* tag) override;
    void* reallocate(void* p, unsigned int size) override;
    void deallocate(void* p) override;

    std::size_t liveBlocks() const { return m_liveBlocks; }
    /// Requests of this size or more are refused, as an exhausted allocator would.
    void setRefusalSize(unsigned int size) { m_refusalSize = size; }

private:
    std::size_t m_liveBlocks = 0;
    unsigned int m_refusalSize = 0x80000000u;
};

/// A stream that keeps the lines it is given.
class RecordingStream : public DebugStream {
public:
    std::vector<std::string> lines;

protected:
    void output(const char* line) override { lines.emplace_back(line); }
};

MallocAllocator& allocator();
RecordingStream& errors();
RecordingStream& warnings();
RecordingStream& infos();
/// Assertion reports raised since the test began.
int assertionCount();

/// Within its scope, error lines that contain one of the given texts are expected: each text
/// must be seen at least once, and other error lines still fail the test.
class ExpectedErrors {
public:
    explicit ExpectedErrors(std::vector<std::string> texts);
    ExpectedErrors(const char* text)
        : ExpectedErrors(std::vector<std::string> {text})
    {
    }
    ~ExpectedErrors();
    ExpectedErrors(const ExpectedErrors&) = delete;
    ExpectedErrors& operator=(const ExpectedErrors&) = delete;

    /// Error lines seen in this scope.
    std::vector<std::string> seen() const;

private:
    std::vector<std::string> m_texts;
    std::size_t m_firstLine;
};

/// True when some line of `stream` contains `text`.
bool contains(const RecordingStream& stream, const std::string& text);

} // namespace kvr::test
