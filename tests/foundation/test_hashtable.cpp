/*
 * Compares a HashTable of pointers with a std::set under random insertions and removals, then
 * walks the buckets to see that each element lies where getBucket() puts it. The other tests fix
 * the element counts at which the table rebuilds, the lookup by content in a derived table and the
 * spread of aligned addresses. In the content test, equals() and getBucket() have to agree on
 * which records match.
 */
#include "kvr_hashtable.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

using namespace kvr;

namespace {

// A record looked up by its two members in either order, as pairs of objects are.
struct Pair {
    int first, second;
    bool equals(const Pair* other) const
    {
        return (first == other->first && second == other->second) || (first == other->second && second == other->first);
    }
};

class PairTable : public HashTable<Pair*> {
public:
    // A sum ignores the order of the two members, so records that equals() calls equal share a
    // bucket: {1, 2} and {2, 1} both give code 3. A code that depended on order could send find()
    // to the wrong bucket.
    unsigned int getBucket(Pair* pair) const override { return bucketOfCode(unsigned(pair->first + pair->second)); }
};

} // namespace

TEST(HashTable, RandomOperationsMatchAStandardSet)
{
    std::mt19937 random(11);
    std::vector<int> objects(3000);
    HashTable<int*> table;
    std::set<int*> model;
    for (int round = 0; round < 40000; ++round) {
        int* object = &objects[random() % objects.size()];
        if (random() % 3 != 0)
            EXPECT_EQ(table.insert(object), model.insert(object).second);
        else
            EXPECT_EQ(table.remove(object), model.erase(object) == 1);
        ASSERT_EQ(table.getSize(), model.size());
    }
    // Every element sits in the bucket that its table names, in address order.
    std::set<int*> held;
    for (unsigned int b = 0; b < table.getBucketCount(); ++b) {
        const Set<int*>* bucket = table.getBucketSet(b);
        // A bucket without a set comes back as null and counts as empty.
        for (unsigned int i = 0; bucket && i < bucket->getSize(); ++i) {
            EXPECT_EQ(table.getBucket((*bucket)[i]), b);
            if (i > 0) {
                EXPECT_LT((*bucket)[i - 1], (*bucket)[i]);
            }
            held.insert((*bucket)[i]);
        }
    }
    EXPECT_EQ(held, model);
}

TEST(HashTable, RebuildsWithTwiceLessOneBucketsWhenItHoldsTwiceAsManyElements)
{
    std::vector<int> objects(300);
    HashTable<int*> table;
    EXPECT_EQ(table.getBucketCount(), 64u);
    // The check comes before the insertion, so the 128th element still sees 127 held and causes no
    // rebuild. The next call sees 128 = 2 * 64 and rebuilds to 2 * 64 - 1 = 127 buckets; likewise
    // 254 = 2 * 127 held leads to 253.
    for (int i = 0; i < 128; ++i)
        table.insert(&objects[unsigned(i)]);
    EXPECT_EQ(table.getBucketCount(), 64u);
    EXPECT_FALSE(table.insert(&objects[0]));
    EXPECT_EQ(table.getBucketCount(), 127u); // the test runs before the element is found held
    EXPECT_EQ(table.getSize(), 128u);
    for (int i = 128; i < 254; ++i)
        table.insert(&objects[unsigned(i)]);
    table.insert(&objects[254]);
    EXPECT_EQ(table.getBucketCount(), 253u);
    int stranger = 0;
    EXPECT_FALSE(table.remove(&stranger));
}

TEST(HashTable, ADerivedTableFindsRecordsByContent)
{
    Pair ab {1, 2}, cd {3, 4}, ba {2, 1};
    PairTable table;
    EXPECT_TRUE(table.insert(&ab));
    EXPECT_TRUE(table.insert(&cd));
    Pair key {2, 1};
    EXPECT_EQ(table.find(&key), &ab);
    Pair missing {1, 4};
    EXPECT_EQ(table.find(&missing), nullptr);
    // insert() goes by address and find() by content, so both records are held and the key finds
    // the second once the first is gone.
    EXPECT_TRUE(table.insert(&ba)); // equal content, another record
    EXPECT_TRUE(table.remove(&ab));
    EXPECT_EQ(table.find(&key), &ba);
}

TEST(HashTable, AlignedAddressesSpreadOverTheBuckets)
{
    alignas(16) static char blocks[100 * 16];
    HashTable<char*> table;
    std::set<unsigned int> buckets;
    for (int i = 0; i < 100; ++i)
        buckets.insert(table.getBucket(blocks + 16 * i));
    // Random buckets would give about 50 of 64; the addresses alone only 4.
    EXPECT_GT(buckets.size(), 40u);
}
