/*
 * Runs the tests with a counting allocator and recording streams installed in the library, and
 * turns leaks and unannounced error lines into test failures. The entry point creates these
 * objects before any test runs, and the file-level pointers share them with the accessors, the
 * expectation scopes and the listener. An expectation scope judges the error lines written during
 * its life and then moves the checked mark to the end of the stream. When a test ends, the
 * listener reports the lines past that mark, compares block counts and empties the streams.
 */
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace kvr::test {

namespace {
MallocAllocator* s_allocator;
RecordingStream* s_errors;
RecordingStream* s_warnings;
RecordingStream* s_infos;
int s_assertions = 0;
// Error lines before this index belong to expectations or to earlier tests.
std::size_t s_checkedErrors = 0;
int s_expectationDepth = 0;

void countAssertion(const char*, const char*, int) { ++s_assertions; }

// Blocks carry a header that remembers their size, for reallocation.
struct alignas(16) BlockHeader {
    unsigned int size;
};
} // namespace

void* MallocAllocator::allocate(unsigned int size, const char*, int, const char*)
{
    // The second test keeps header plus payload within 32 bits, however high the refusal size is
    // set.
    if (size >= m_refusalSize || size > 0xFFFFFFFFu - sizeof(BlockHeader))
        return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!header)
        return nullptr;
    header->size = size;
    ++m_liveBlocks;
    // The caller's pointer lies one header past the malloc result: a request for 100 bytes takes
    // 116, and the caller gets offset 16. Reallocation and release step back by the same header.
    return header + 1;
}

void* MallocAllocator::reallocate(void* p, unsigned int size)
{
    if (!p)
        return allocate(size, "Unknown", 0, "Undefined");
    if (size == 0) {
        deallocate(p);
        return nullptr;
    }
    // The new block is obtained before the old one is touched, so on refusal the caller still owns
    // the old block with its contents.
    void* block = allocate(size, "Unknown", 0, "Undefined");
    if (!block)
        return nullptr;
    const BlockHeader* old = static_cast<BlockHeader*>(p) - 1;
    // Copies the smaller of the two sizes: growing from 10 to 30 bytes copies 10, and so does
    // shrinking from 30 to 10.
    std::memcpy(block, p, old->size < size ? old->size : size);
    deallocate(p);
    return block;
}

void MallocAllocator::deallocate(void* p)
{
    if (!p)
        return;
    --m_liveBlocks;
    std::free(static_cast<BlockHeader*>(p) - 1);
}

MallocAllocator& allocator() { return *s_allocator; }
RecordingStream& errors() { return *s_errors; }
RecordingStream& warnings() { return *s_warnings; }
RecordingStream& infos() { return *s_infos; }
int assertionCount() { return s_assertions; }

bool contains(const RecordingStream& stream, const std::string& text)
{
    for (const std::string& line : stream.lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

ExpectedErrors::ExpectedErrors(std::vector<std::string> texts)
    : m_texts(std::move(texts))
    , m_firstLine(s_errors->lines.size())
{
    ++s_expectationDepth;
}

std::vector<std::string> ExpectedErrors::seen() const
{
    // Copies from the index noted at construction to the end, so an outer scope also sees the
    // lines of scopes nested in it. The stream must not be cleared while a scope is open.
    return {s_errors->lines.begin() + static_cast<long>(m_firstLine), s_errors->lines.end()};
}

ExpectedErrors::~ExpectedErrors()
{
    const std::vector<std::string> lines = seen();
    for (const std::string& text : m_texts) {
        bool found = false;
        // One line may satisfy several texts.
        for (const std::string& line : lines)
            found = found || line.find(text) != std::string::npos;
        EXPECT_TRUE(found) << "expected an error line containing \"" << text << "\"";
    }
    for (const std::string& line : lines) {
        bool expected = false;
        for (const std::string& text : m_texts)
            expected = expected || line.find(text) != std::string::npos;
        EXPECT_TRUE(expected) << "unexpected error line: " << line;
    }
    --s_expectationDepth;
    // Keeps OnTestEnd from reporting this scope's lines a second time.
    s_checkedErrors = s_errors->lines.size();
}

namespace {

// Installs the allocator and the streams before the first test and checks every test for
// unannounced errors and leaked blocks.
class Fixture : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        m_liveAtStart = s_allocator->liveBlocks();
        s_checkedErrors = s_errors->lines.size();
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        for (std::size_t i = s_checkedErrors; i < s_errors->lines.size(); ++i)
            ADD_FAILURE() << "unexpected error line: " << s_errors->lines[i];
        s_checkedErrors = s_errors->lines.size();
        // The count is compared with the one at the start, so blocks that were already live are
        // not blamed on this test. The signed difference goes negative when a test frees older
        // blocks: 5 before and 3 after gives -2.
        if (s_allocator->liveBlocks() != m_liveAtStart)
            ADD_FAILURE() << "the test leaked " << long(s_allocator->liveBlocks()) - long(m_liveAtStart) << " blocks";
        s_errors->lines.clear();
        s_warnings->lines.clear();
        s_infos->lines.clear();
        // The mark is an index into the list just cleared, so it must return to zero with it.
        s_checkedErrors = 0;
    }

private:
    std::size_t m_liveAtStart = 0;
};

} // namespace

} // namespace kvr::test

int main(int argc, char** argv)
{
    using namespace kvr;
    ::testing::InitGoogleTest(&argc, argv);
    // The fixture's objects live for the process and are never destroyed, so that static
    // objects of the library that release memory at exit still find an allocator.
    test::s_allocator = new test::MallocAllocator();
    MemoryManager::setAllocator(test::s_allocator);
    test::s_errors = new test::RecordingStream();
    test::s_warnings = new test::RecordingStream();
    test::s_infos = new test::RecordingStream();
    Debug::setErrorStream(test::s_errors);
    Debug::setWarningStream(test::s_warnings);
    Debug::setInfoStream(test::s_infos);
    Debug::setAssertionHandler(&test::countAssertion);
    ::testing::UnitTest::GetInstance()->listeners().Append(new test::Fixture());
    return RUN_ALL_TESTS();
}
