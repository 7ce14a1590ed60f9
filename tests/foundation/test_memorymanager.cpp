/*
 * Tests the memory manager's static interface with an allocator that records requests, and the
 * profiler that can listen to it. In the fixture tests a call passes through MemoryManager to
 * RecordingAllocator, which logs it and forwards it to the malloc allocator it derives from. The
 * allocator and the profiler are shared settings, so a test that changes them has to put them
 * back. The MemoryProfiler tests call a profiler directly, with addresses of local variables
 * standing for blocks.
 */
#include "kvr_memorymanager.h"
#include "kvr_memoryprofiler.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kvr;

namespace {

// Records the requests that reach it, on top of the fixture's malloc allocator.
class RecordingAllocator : public test::MallocAllocator {
public:
    struct Request {
        unsigned int size;
        // Copies of the texts, so a request can be compared after the caller's strings are gone;
        // neither file nor tag may be null here.
        std::string file;
        int line;
        std::string tag;
    };
    std::vector<Request> requests;
    std::vector<void*> released;
    // Shared with JournalingProfiler to show who was called first; null means that the order is
    // not recorded.
    std::vector<std::string>* journal = nullptr;
    int flushes = 0;

    void* allocate(unsigned int size, const char* file, int line, const char* tag) override
    {
        requests.push_back({size, file, line, tag});
        if (journal)
            journal->push_back("allocator");
        return MallocAllocator::allocate(size, file, line, tag);
    }
    void deallocate(void* p) override
    {
        released.push_back(p);
        if (journal)
            journal->push_back("allocator");
        MallocAllocator::deallocate(p);
    }
    void flush() override { ++flushes; }
};

// Puts a recording allocator in place of the fixture's for the life of a test.
class MemoryManagerTest : public ::testing::Test {
protected:
    void SetUp() override { MemoryManager::setAllocator(&recorder); }
    void TearDown() override
    {
        // A profiler made in a test body is already destroyed when TearDown() runs, so its pointer
        // has to go before the manager is used again.
        MemoryManager::setMemoryProfiler(nullptr);
        MemoryManager::setAllocator(&test::allocator());
        // A block that a test took and did not release leaves the count above zero.
        EXPECT_EQ(recorder.liveBlocks(), 0u);
    }
    RecordingAllocator recorder;
};

class JournalingProfiler : public MemoryProfiler {
public:
    explicit JournalingProfiler(std::vector<std::string>& journal)
        : m_journal(journal)
    {
    }
    void allocate(void* pointer, unsigned int size, const char* file, int line, const char* tag) override
    {
        m_journal.push_back("profiler");
        MemoryProfiler::allocate(pointer, size, file, line, tag);
    }
    void deallocate(void* pointer) override
    {
        m_journal.push_back("profiler");
        MemoryProfiler::deallocate(pointer);
    }

private:
    std::vector<std::string>& m_journal;
};

class Flushable : public FlushableObject {
public:
    explicit Flushable(std::vector<int>& levels)
        : m_levels(levels)
    {
        // Registration lasts as long as the object, so the manager keeps no pointer to a destroyed
        // one. The levels vector has to outlive the object.
        MemoryManager::registerFlushableObject(this);
    }
    ~Flushable() override { MemoryManager::unregisterFlushableObject(this); }
    void flush(int level) override { m_levels.push_back(level); }

private:
    std::vector<int>& m_levels;
};

class LineStream : public DebugStream {
protected:
    // Output is dropped: the stream is made only for the allocations it causes.
    void output(const char*) override { }
};

} // namespace

TEST_F(MemoryManagerTest, ShortFormsFillInTheUnknownSourceAndTag)
{
    void* untagged = MemoryManager::allocate(16);
    void* tagged = MemoryManager::allocate(16, "ArrayData");
    void* located = MemoryManager::allocate(8, "here.cpp", 12);
    ASSERT_EQ(recorder.requests.size(), 3u);
    EXPECT_EQ(recorder.requests[0].file, "Unknown");
    EXPECT_EQ(recorder.requests[0].line, 0);
    EXPECT_EQ(recorder.requests[0].tag, "Undefined");
    EXPECT_EQ(recorder.requests[1].tag, "ArrayData");
    EXPECT_EQ(recorder.requests[1].file, "Unknown");
    EXPECT_EQ(recorder.requests[2].file, "here.cpp");
    EXPECT_EQ(recorder.requests[2].line, 12);
    EXPECT_EQ(recorder.requests[2].tag, "Undefined");
    for (void* block : {untagged, tagged, located})
        MemoryManager::deallocate(block);
}

TEST_F(MemoryManagerTest, ClassObjectsCarryTheirFileLineAndClassName)
{
    LineStream* stream = KVR_NEW LineStream();
    // The object itself, then its line buffer.
    ASSERT_GE(recorder.requests.size(), 2u);
    // The tag names the base class, whose allocation operators LineStream inherits.
    EXPECT_EQ(recorder.requests[0].tag, "DebugStream");
    EXPECT_NE(recorder.requests[0].file.find("test_memorymanager.cpp"), std::string::npos);
    EXPECT_GT(recorder.requests[0].line, 0);
    EXPECT_EQ(recorder.requests[1].tag, "DebugStreamData");
    // The destructor gives back the buffer first and the object's own block goes last, so
    // released.back() is the stream.
    delete stream;
    EXPECT_EQ(recorder.released.back(), static_cast<void*>(stream));
}

TEST_F(MemoryManagerTest, TheProfilerHearsOfABlockAfterTheAllocatorAndOfItsReleaseBefore)
{
    std::vector<std::string> journal;
    recorder.journal = &journal;
    JournalingProfiler profiler(journal);
    MemoryManager::setMemoryProfiler(&profiler);

    void* block = MemoryManager::allocate(32, "Block");
    MemoryManager::deallocate(block);
    // With an allocator set, releasing null reaches neither of them, so the journal has four
    // entries and not more.
    MemoryManager::deallocate(nullptr);
    EXPECT_EQ(journal, (std::vector<std::string> {"allocator", "profiler", "profiler", "allocator"}));
}

TEST_F(MemoryManagerTest, FlushReachesEveryRegisteredObjectThenTheAllocator)
{
    std::vector<int> levels;
    {
        Flushable a(levels), b(levels), c(levels);
        EXPECT_EQ(MemoryManager::flush(static_cast<char>(-2)), 0);
        // Negative levels keep their sign.
        EXPECT_EQ(levels, (std::vector<int> {-2, -2, -2}));
    }
    levels.clear();
    // The three objects have unregistered by now, so this level reaches none of them, while the
    // allocator is flushed a second time.
    EXPECT_EQ(MemoryManager::flush(1), 0);
    EXPECT_TRUE(levels.empty());
    EXPECT_EQ(recorder.flushes, 2);
}

TEST_F(MemoryManagerTest, UnregisteringFromTheMiddleKeepsTheOthersLinked)
{
    std::vector<int> levels;
    auto* a = new Flushable(levels);
    auto* b = new Flushable(levels);
    // The newest object goes to the front, which gives c, b, a. Taking out b has to join c and a
    // in both directions.
    Flushable c(levels);
    delete b;
    EXPECT_EQ(c.getNextFlushableObject(), a);
    EXPECT_EQ(a->getPreviousFlushableObject(), &c);
    delete a;
    EXPECT_EQ(c.getNextFlushableObject(), nullptr);
}

TEST(MemoryManager, WithoutAnAllocatorEachOperationReportsAndTouchesNothing)
{
    MemoryManager::setAllocator(nullptr);
    {
        test::ExpectedErrors expected({"You must set memory allocator before allocating memory.",
            "You must set memory allocator before reallocating memory.",
            "You must set memory allocator before deallocating memory."});
        EXPECT_EQ(MemoryManager::allocate(16), nullptr);
        EXPECT_EQ(MemoryManager::reallocate(nullptr, 16), nullptr);
        // Without an allocator even a null pointer is reported, while flush() just returns 0.
        MemoryManager::deallocate(nullptr);
        EXPECT_EQ(MemoryManager::flush(0), 0);
        MemoryManager::setAllocator(&test::allocator());
    }
}

TEST(MemoryManager, AStreamMadeWithoutAnAllocatorCanStillReportTheMissingAllocator)
{
    test::ExpectedErrors expected("You must set memory allocator before allocating memory.");
    DebugStream* fixtureErrors = Debug::getErrorStream();
    MemoryManager::setAllocator(nullptr);
    // On the system heap: the class operators have nothing to draw on yet. The stream gets no
    // buffer, and its constructor's request is reported on the fixture's stream.
    auto* early = ::new test::RecordingStream();
    Debug::setErrorStream(early);
    const int assertionsBefore = test::assertionCount();
    EXPECT_EQ(MemoryManager::allocate(8), nullptr);
    EXPECT_EQ(test::assertionCount(), assertionsBefore + 1);
    // The fixture's stream returns before the early one is destroyed, or later reports would go to
    // a dead object.
    Debug::setErrorStream(fixtureErrors);
    // ::new took the memory from the system heap, so the destructor is called by hand and the
    // block goes back with ::operator delete; a plain delete would pick the class operator.
    early->~RecordingStream();
    ::operator delete(early);
    MemoryManager::setAllocator(&test::allocator());
}

TEST(MemoryProfiler, CountsBlocksAndBytesPerTag)
{
    MemoryProfiler profiler;
    int a = 0, b = 0;
    profiler.allocate(&a, 12, "f", 1, "Array");
    profiler.allocate(&b, 20, "f", 2, "Array");
    ProfilingAllocationType* type = profiler.getFirstAllocationType();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->getNext(), nullptr);
    EXPECT_EQ(type->getCount(), 2u);
    EXPECT_EQ(type->getBytes(), 32u);
    // The release passes no size: the profiler takes the 12 bytes from its record, and 32 - 12 =
    // 20 remain.
    profiler.deallocate(&a);
    EXPECT_EQ(type->getCount(), 1u);
    EXPECT_EQ(type->getBytes(), 20u);
    EXPECT_EQ(profiler.getAllocationCount(), 1u);
}

TEST(MemoryProfiler, TheHashWeighsEachCharacterByItsPosition)
{
    MemoryProfiler profiler;
    int block = 0;
    profiler.allocate(&block, 1, "f", 1, "ab");
    // 1 * 97 + 378 * 98
    EXPECT_NE(profiler.findAllocationType(37141), nullptr);
    // The address just past block is a second key and is not read.
    profiler.allocate(&block + 1, 1, "f", 1, "");
    EXPECT_NE(profiler.findAllocationType(0), nullptr);
}

TEST(MemoryProfiler, DirtyFlagsRiseWithChangesAndClearTogether)
{
    MemoryProfiler profiler;
    EXPECT_TRUE(profiler.isEmpty());
    EXPECT_FALSE(profiler.isDirty());
    int block = 0;
    profiler.allocate(&block, 4, "f", 1, "T");
    EXPECT_TRUE(profiler.isDirty());
    EXPECT_TRUE(profiler.getFirstAllocationType()->isDirty());
    profiler.clearDirty();
    EXPECT_FALSE(profiler.isDirty());
    EXPECT_FALSE(profiler.getFirstAllocationType()->isDirty());
}

TEST(MemoryProfiler, ReallocationMovesTheRecordAndMarksOnlyItsType)
{
    MemoryProfiler profiler;
    int p = 0, q = 0, r = 0;
    profiler.allocate(&p, 16, "f", 1, "T");
    profiler.clearDirty();
    // The record moves from p to q and the bytes go from 16 to 64 with the count still 1. The type
    // is marked dirty, the profiler itself is not.
    profiler.reallocate(&p, &q, 64);
    ProfilingAllocationType* type = profiler.getFirstAllocationType();
    EXPECT_EQ(type->getCount(), 1u);
    EXPECT_EQ(type->getBytes(), 64u);
    EXPECT_TRUE(type->isDirty());
    EXPECT_FALSE(profiler.isDirty());
    ASSERT_NE(profiler.findAllocation(&q), nullptr);
    EXPECT_EQ(profiler.findAllocation(&p), nullptr);

    // With no old block this counts as a new allocation under a tag of its own, and the new type
    // comes first in the list.
    profiler.reallocate(nullptr, &r, 10);
    EXPECT_STREQ(profiler.getFirstAllocationType()->getString(), "Realloc data");
}

TEST(MemoryProfiler, ReleasingAnUnknownBlockIsReported)
{
    MemoryProfiler profiler;
    int block = 0;
    // The expected text stops before the address, which can differ from run to run.
    test::ExpectedErrors expected("No allocation at adress: 0x");
    profiler.deallocate(&block);
}
