/*
 * Checks that Map gives each key a slot that stays the same until the key is removed, with
 * std::map as the model for contents and slots. Slots come back from insert() and find() and are
 * read through getValue(), so they work as handles while other keys come and go. The later tests
 * follow the reuse of freed slots, growth, copying and the report for an absent key.
 */
#include "kvr_map.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

using namespace kvr;

TEST(Map, RandomOperationsMatchAStandardMapAndSlotsStayPut)
{
    std::mt19937 random(13);
    Map<int, int> map;
    std::map<int, std::pair<unsigned int, int>> model; // key: slot and value
    for (int round = 0; round < 30000; ++round) {
        const int key = int(random() % 500) - 100;
        const auto entry = model.find(key);
        if (random() % 2) {
            const int value = int(random());
            unsigned int slot = ~0u;
            EXPECT_EQ(map.insert(key, value, &slot), entry == model.end());
            if (entry == model.end()) {
                model[key] = {slot, value};
            } else {
                // Inserting a held key returns its slot and leaves the value alone; the model
                // keeps the old value too, which the final loop compares.
                EXPECT_EQ(slot, entry->second.first);
            }
        } else {
            EXPECT_EQ(map.removeEntry(key), entry != model.end());
            if (entry != model.end())
                model.erase(entry);
        }
        ASSERT_EQ(map.getSize(), model.size());
    }
    std::set<unsigned int> slots;
    for (const auto& [key, held] : model) {
        EXPECT_EQ(map.find(key), int(held.first));
        EXPECT_EQ(map.getValue(held.first), held.second);
        slots.insert(held.first);
    }
    EXPECT_EQ(slots.size(), model.size()); // no two keys share a slot
}

TEST(Map, FreedSlotsAreReusedBeforeTheArrayGrows)
{
    Map<unsigned int, float> map;
    unsigned int slot = ~0u;
    map.insert(7, 0.7f, &slot);
    EXPECT_EQ(slot, 0u);
    map.insert(3, 0.3f, &slot);
    EXPECT_EQ(slot, 1u);
    map.insert(9, 0.9f, &slot);
    EXPECT_EQ(slot, 2u);
    // Key 3 leaves slot 1 free, and key 5 takes it instead of a new slot 3.
    map.remove(3);
    map.insert(5, 0.5f, &slot);
    EXPECT_EQ(slot, 1u);
    EXPECT_EQ(map.find(3), -1);
    EXPECT_FALSE(map.insert(7, 1.0f, &slot));
    EXPECT_EQ(slot, 0u);
    EXPECT_EQ(map.getValue(0), 0.7f);

    // A value of the map itself, inserted while the slot array grows.
    for (unsigned int key = 100; key < 120; ++key)
        map.insert(key, map.getValue(2));
    EXPECT_EQ(map.getValue(unsigned(map.find(119))), 0.9f);
}

TEST(Map, CopiesAreIndependentAndRemovingAnAbsentKeyIsReported)
{
    Map<int, int> map;
    map.insert(1, 10);
    map.insert(2, 20);
    Map<int, int> copy(map);
    map.remove(1);
    auto& same = copy;
    // Self-assignment through an alias must not clear the entries before they are read.
    copy = same;
    EXPECT_EQ(copy.getSize(), 2u);
    EXPECT_EQ(copy.getValue(unsigned(copy.find(1))), 10);
    {
        test::ExpectedErrors expected("Failed to remove element");
        map.remove(1);
    }
    EXPECT_EQ(map.getSize(), 1u);
}
