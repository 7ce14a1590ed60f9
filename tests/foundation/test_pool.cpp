#include "kvr_pool.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kvr;

namespace {
// Counts the live rows, so a test sees which ones the pool deletes.
class Row {
    KVR_ALLOCATION_OPERATORS("Row")

public:
    Row() { ++s_live; }
    virtual ~Row() { --s_live; }
    static int s_live;
};
int Row::s_live = 0;
} // namespace

TEST(Pool, HandsOutTheMostRecentlyReleasedObjectFirst)
{
    Pool<Row> pool;
    Row* a = pool.get();
    Row* b = pool.get();
    Row* c = pool.get();
    EXPECT_EQ(Row::s_live, 3);
    pool.release(a);
    pool.release(b);
    pool.release(c);
    EXPECT_EQ(pool.get(), c);
    EXPECT_EQ(pool.get(), b);
    EXPECT_EQ(pool.getSize(), 1u);
    delete b;
    delete c;
}

TEST(Pool, TrimDeletesFromTheEndWithinItsBounds)
{
    struct Case {
        unsigned int pooled, keep, most, taken;
    };
    for (const Case& c :
        {Case {10, 4, 1, 1}, Case {6, 4, 10, 2}, Case {6, 0, 10, 6}, Case {6, 6, 1, 0}, Case {6, 2, 0, 0}}) {
        Pool<Row> pool;
        for (unsigned int i = 0; i < c.pooled; ++i)
            pool.release(KVR_NEW Row());
        EXPECT_EQ(pool.trim(c.keep, c.most), c.taken);
        EXPECT_EQ(pool.getSize(), c.pooled - c.taken);
        EXPECT_EQ(Row::s_live, int(c.pooled - c.taken));
    }
    EXPECT_EQ(Row::s_live, 0); // the rest went with each pool
}

TEST(Pool, ANullReleaseIsReportedAndNotKept)
{
    Pool<Row> pool;
    {
        test::ExpectedErrors expected("Attempt to free unallocated element.");
        pool.release(nullptr);
    }
    EXPECT_EQ(pool.getSize(), 0u);
    EXPECT_EQ(pool.clear(), 0u);
    Row* fresh = pool.get();
    EXPECT_NE(fresh, nullptr);
    pool.release(fresh);
}

namespace {
// A listed type: the pool keeps it by its own links. Each object records when it was deleted.
class ListedRow : public ListLinks<ListedRow> {
    KVR_ALLOCATION_OPERATORS("ListedRow")

public:
    explicit ListedRow(std::vector<ListedRow*>* deleted = nullptr)
        : m_deleted(deleted)
    {
    }
    virtual ~ListedRow()
    {
        if (m_deleted)
            m_deleted->push_back(this);
    }

private:
    std::vector<ListedRow*>* m_deleted;
};
} // namespace

TEST(Pool, KeepsListedObjectsByTheirOwnLinksInTheSameOrder)
{
    std::vector<ListedRow*> deleted;
    std::vector<ListedRow*> rows;
    for (int i = 0; i < 6; ++i)
        rows.push_back(KVR_NEW ListedRow(&deleted));
    Pool<ListedRow, PoolKeeping::kByLinks> pool;
    const std::size_t blocksBefore = test::allocator().liveBlocks();
    for (ListedRow* row : rows)
        pool.release(row);
    // Six objects come back without a block for the free list.
    EXPECT_EQ(test::allocator().liveBlocks(), blocksBefore);
    EXPECT_EQ(pool.getSize(), 6u);

    // Last released first, and an object taken out can join a list of its own at once.
    ListedRow* taken = pool.get();
    EXPECT_EQ(taken, rows[5]);
    EXPECT_EQ(taken->getNextInList(), nullptr);
    EXPECT_EQ(taken->getPreviousInList(), nullptr);
    List<ListedRow> held;
    held.insert(taken);
    EXPECT_EQ(pool.get(), rows[4]);
    EXPECT_EQ(pool.getSize(), 4u);

    // Trimming deletes from the most recently released back; clearing, first to last.
    EXPECT_EQ(pool.trim(2, 1), 1u);
    EXPECT_EQ(deleted, (std::vector<ListedRow*> {rows[3]}));
    EXPECT_EQ(pool.clear(), 3u);
    EXPECT_EQ(deleted, (std::vector<ListedRow*> {rows[3], rows[0], rows[1], rows[2]}));
    EXPECT_EQ(pool.getSize(), 0u);
    EXPECT_EQ(held.getFirst(), rows[5]);
    held.remove(taken);
    delete rows[4];
    delete taken;
}
