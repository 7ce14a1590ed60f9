#include "kvr_pool.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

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
