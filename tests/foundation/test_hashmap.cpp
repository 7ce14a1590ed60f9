/*
 * Tests a hash map that probes an array of slots, marks removed entries and grows when half the
 * slots are taken. The broad test drives it with random operations beside a std::map and compares
 * results and contents; the others pin down capacity, copying, value lifetime, key spreading and
 * refused memory. Buffer makes value lifetime visible, because each one owns a block of the memory
 * manager that must be released exactly once. The refusal test changes a limit on the shared test
 * allocator and must raise it again before it expects growth.
 */
#include "kvr_array.h"
#include "kvr_hashmap.h"
#include "kvr_string.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>

using namespace kvr;

namespace {

// A value that owns a block of the memory manager, as an array does, so the fixture sees a leak, and
// the sanitizers a double release, of any value the map mishandles.
class Buffer {
public:
    explicit Buffer(int value = 0)
        : m_data(static_cast<int*>(MemoryManager::allocate(sizeof(int), "TestBuffer")))
    {
        *m_data = value;
    }
    // Each copy allocates a block of its own, so two Buffers do not share one pointer.
    Buffer(const Buffer& other)
        : Buffer(*other.m_data)
    {
    }
    // Writes into the block already owned, so nothing is allocated or released and self-assignment
    // is harmless.
    Buffer& operator=(const Buffer& other)
    {
        *m_data = *other.m_data;
        return *this;
    }
    ~Buffer() { MemoryManager::deallocate(m_data); }
    int get() const { return *m_data; }

private:
    int* m_data;
};

String bodyName(int i)
{
    char text[24];
    // Four padded digits make 7 into "/body0007", so names up to 9999 have equal length and differ
    // just in their last characters.
    std::snprintf(text, sizeof text, "/body%04d", i);
    return String(text);
}

// Every entry the map enumerates, checked against the model, key by key.
template <class K, class V, class Model> void expectSameEntries(const HashMap<K, V>& map, const Model& model)
{
    ASSERT_EQ(map.getSize(), model.size());
    std::size_t seen = 0;
    // Entries are numbered without gaps from 0, whatever slots they occupy, and a null value ends
    // the walk.
    for (unsigned int i = 0; const V* value = map.getValue(i); ++i) {
        const K* key = map.getKey(i);
        ASSERT_NE(key, nullptr);
        const auto entry = model.find(*key);
        ASSERT_NE(entry, model.end());
        EXPECT_EQ(*value, entry->second);
        ++seen;
    }
    EXPECT_EQ(seen, model.size());
    // The first index past the end must give null, or a loop like the one above would not stop.
    EXPECT_EQ(map.getValue(unsigned(model.size())), nullptr);
}

struct StringLess {
    // std::map needs a strict order, and a negative compareTo() supplies it: equal strings are not
    // less than each other.
    bool operator()(const String& a, const String& b) const { return a.compareTo(b) < 0; }
};

// Random inserts, removals, finds, clears, copies and assignments against a standard map.
template <class K, class MakeKey> void runAgainstModel(MakeKey makeKey, unsigned int seed)
{
    using Model = std::conditional_t<std::is_same_v<K, String>, std::map<K, int, StringLess>, std::map<K, int>>;
    std::mt19937 random(seed);
    HashMap<K, int> map;
    Model model;
    for (int round = 0; round < 20000; ++round) {
        // With just 600 possible keys over 20000 rounds, inserts often meet a held key and
        // removals often find one.
        const K key = makeKey(int(random() % 600));
        const unsigned int action = random() % 100;
        if (action < 50) {
            const int value = int(random());
            // emplace() also keeps the value of a key already present, so both sides must agree on
            // whether the entry was added.
            EXPECT_EQ(map.insert(key, value), model.emplace(key, value).second);
        } else if (action < 85) {
            EXPECT_EQ(map.remove(key), model.erase(key) == 1);
        } else if (action < 98) {
            const int* found = map.find(key);
            const auto entry = model.find(key);
            ASSERT_EQ(found != nullptr, entry != model.end());
            if (found) {
                EXPECT_EQ(*found, entry->second);
            }
        } else if (action == 98) {
            // The model is left alone here: copying, clearing and assigning back must restore the
            // same entries.
            HashMap<K, int> copy(map);
            map.clear();
            map = copy;
        } else {
            map.clear();
            model.clear();
        }
        ASSERT_EQ(map.getSize(), model.size());
        if (round % 1000 == 0)
            expectSameEntries(map, model);
    }
    expectSameEntries(map, model);
}

} // namespace

TEST(HashMap, RandomOperationsMatchAStandardMap)
{
    runAgainstModel<unsigned int>([](int i) { return unsigned(i) * 16; }, 1);
    // Gives 600 distinct addresses 16 bytes apart, one for each key number.
    static char objects[600 * 16];
    runAgainstModel<const char*>([](int i) { return objects + 16 * i; }, 2);
    runAgainstModel<String>(bodyName, 3);
}

TEST(HashMap, GrowsWhenHalfItsSlotsAreTakenAndRebuildsAwayRemovedOnes)
{
    HashMap<unsigned int, int> map;
    EXPECT_EQ(map.getCapacity(), 8u);
    EXPECT_EQ(map.find(1), nullptr);
    for (unsigned int key = 1; key <= 4; ++key)
        map.insert(key, int(key));
    EXPECT_EQ(map.getCapacity(), 8u);
    // The check comes before the insertion: 4 of 8 slots are taken, so the fifth key doubles the
    // map. Likewise the ninth finds 8 of 16 taken and brings it to 32.
    map.insert(5, 5);
    EXPECT_EQ(map.getCapacity(), 16u);
    for (unsigned int key = 6; key <= 9; ++key)
        map.insert(key, int(key));
    EXPECT_EQ(map.getCapacity(), 32u);

    // Three entries and one removed one fill half of 8 slots: the next insertion rebuilds at the
    // same capacity without the removed slot.
    HashMap<unsigned int, int> small;
    for (unsigned int key = 1; key <= 4; ++key)
        small.insert(key, int(key));
    small.remove(2);
    EXPECT_EQ(small.getDeletedCount(), 1u);
    small.insert(10, 10);
    EXPECT_EQ(small.getCapacity(), 8u);
    EXPECT_EQ(small.getDeletedCount(), 0u);
    EXPECT_EQ(small.find(2), nullptr);
    for (unsigned int key : {1u, 3u, 4u, 10u})
        EXPECT_EQ(*small.find(key), int(key));
}

TEST(HashMap, AKeyAlreadyHeldKeepsItsFirstValue)
{
    HashMap<String, int> map;
    EXPECT_TRUE(map.insert(String("one"), 1));
    EXPECT_FALSE(map.insert(String("one"), 2));
    EXPECT_EQ(*map.find(String("one")), 1);
    EXPECT_EQ(map.getSize(), 1u);
    EXPECT_FALSE(map.remove(String("two")));
}

TEST(HashMap, AValueOfTheMapItselfCanBeInsertedWhileTheMapGrows)
{
    HashMap<unsigned int, Buffer> map;
    for (unsigned int key = 0; key < 4; ++key)
        map.insert(key, Buffer(int(key) + 100));
    ASSERT_EQ(map.getCapacity(), 8u);
    // The argument refers to a value inside the map's current storage. Growth replaces that
    // storage, so the value 102 must be copied before the old block is given up.
    EXPECT_TRUE(map.insert(4, *map.find(2))); // grows first
    EXPECT_EQ(map.getCapacity(), 16u);
    EXPECT_EQ(map.find(4)->get(), 102);
    EXPECT_EQ(map.find(2)->get(), 102);
}

TEST(HashMap, CopiesAreIndependentAndSelfAssignmentChangesNothing)
{
    // Held on the heap so it can be deleted before the copies are read; a copy that shared its
    // storage would then fail.
    auto* original = new HashMap<String, Buffer>();
    for (int i = 0; i < 20; ++i)
        original->insert(bodyName(i), Buffer(i));
    original->remove(bodyName(3));
    HashMap<String, Buffer> copy(*original);
    HashMap<String, Buffer> assigned;
    // This entry must vanish: assignment replaces the target's content instead of merging into it.
    assigned.insert(String("gone"), Buffer(-1));
    assigned = *original;
    original->insert(String("late"), Buffer(99));
    delete original;

    // Source and target of the next assignment are one object. Clearing the target first would
    // lose all 19 entries.
    auto& same = copy;
    copy = same;
    for (const HashMap<String, Buffer>* map : {&copy, &assigned}) {
        EXPECT_EQ(map->getSize(), 19u);
        EXPECT_EQ(map->find(bodyName(3)), nullptr);
        EXPECT_EQ(map->find(String("late")), nullptr);
        EXPECT_EQ(map->find(String("gone")), nullptr);
        for (int i = 0; i < 20; ++i)
            if (i != 3) {
                EXPECT_EQ(map->find(bodyName(i))->get(), i);
            }
    }
}

TEST(HashMap, ValuesThatOwnMemoryAreReleasedAfterRemovalClearAndDestruction)
{
    // The fixture fails the test on a leaked block; the sanitizers on a double release.
    HashMap<unsigned int, Buffer> map;
    for (unsigned int key = 0; key < 100; ++key)
        map.insert(key, Buffer(int(key)));
    for (unsigned int key = 0; key < 100; key += 2)
        map.remove(key);
    // Key 1 is odd, so the loop above has left it in place.
    const Buffer* removed = map.find(1);
    ASSERT_NE(removed, nullptr);
    map.clear();
    // Inserting after clear() shows that the emptied slots can take new values, and leaves ten of
    // them for the destructor.
    for (unsigned int key = 0; key < 10; ++key)
        map.insert(key, Buffer(int(key)));
    EXPECT_EQ(map.find(7)->get(), 7);
}

TEST(HashMap, NamesInASeriesAndAlignedAddressesSpreadOverTheSlots)
{
    // Such keys (numbered body names, 16-aligned blocks) are the common ones; they must not share
    // probe paths.
    HashFunction<String> names;
    std::set<unsigned int> nameCodes;
    for (int i = 0; i < 10000; ++i)
        nameCodes.insert(names.getHashCode(bodyName(i)));
    // Allows at most ten of the 10000 names to repeat another's code.
    EXPECT_GE(nameCodes.size(), 9990u);

    HashMap<const void*, int> map;
    static char blocks[4096 * 16];
    for (int i = 0; i < 4096; ++i)
        map.insert(blocks + 16 * i, i);
    std::set<unsigned int> starts;
    for (int i = 0; i < 4096; ++i) {
        unsigned int first, step;
        map.computeHashIndices(blocks + 16 * i, &first, &step);
        // An odd step shares no factor with a capacity that is a power of two, so repeated steps
        // can reach every slot.
        EXPECT_EQ(step % 2, 1u);
        starts.insert(first);
    }
    // Random starts over the 8192 slots would give about 3220 distinct ones; the addresses
    // themselves, only 512.
    EXPECT_EQ(map.getCapacity(), 8192u);
    EXPECT_GT(starts.size(), 3000u);
}

TEST(HashMap, ARefusedBlockIsReportedAndTheMapKeepsWorking)
{
    HashMap<unsigned int, int> map;
    for (unsigned int key = 0; key < 4; ++key)
        map.insert(key, int(key));
    // From here on the map gets no new block, until the limit is raised again below.
    test::allocator().setRefusalSize(1);
    {
        // Without a larger block the map fills its own while one slot stays empty.
        test::ExpectedErrors expected("Out of memory");
        // Keys 4 to 6 bring the 8 slots to seven taken. Key 7 is refused, because the last empty
        // slot is what ends the search for an absent key.
        for (unsigned int key = 4; key < 7; ++key)
            EXPECT_TRUE(map.insert(key, int(key)));
        EXPECT_FALSE(map.insert(7, 7));
        EXPECT_EQ(map.getCapacity(), 8u);
        // A copy that gets no storage is an empty map that refuses insertions but can still be
        // queried and destroyed.
        HashMap<unsigned int, int> copy(map);
        EXPECT_EQ(copy.getSize(), 0u);
        EXPECT_FALSE(copy.insert(1, 1));
        HashMap<unsigned int, int> target;
        target = map;
    }
    test::allocator().setRefusalSize(0x80000000u);
    EXPECT_EQ(map.getSize(), 7u);
    // The insertion that failed before now succeeds, and the seven earlier entries must survive
    // the move to 16 slots.
    EXPECT_TRUE(map.insert(7, 7));
    EXPECT_EQ(map.getCapacity(), 16u);
    for (unsigned int key = 0; key <= 7; ++key)
        EXPECT_EQ(*map.find(key), int(key));
}

TEST(HashMap, HoldsArraysAsValues)
{
    HashMap<const void*, Array<int>> map;
    static char items[64];
    for (int i = 0; i < 40; ++i) {
        Array<int> numbers;
        // Key i holds the numbers 0 to i, so its array has i + 1 elements.
        for (int n = 0; n <= i; ++n)
            numbers.add(n);
        EXPECT_TRUE(map.insert(items + i, numbers));
    }
    map.remove(items + 7);
    HashMap<const void*, Array<int>> copy(map);
    // Changes the source after copying: its array for key 3 goes from 4 elements to 5, while the
    // copy's must stay at 4.
    map.find(items + 3)->add(100);
    for (int i = 0; i < 40; ++i) {
        const Array<int>* numbers = copy.find(items + i);
        if (i == 7) {
            EXPECT_EQ(numbers, nullptr);
            continue;
        }
        ASSERT_NE(numbers, nullptr);
        ASSERT_EQ(numbers->getSize(), unsigned(i + 1));
        EXPECT_EQ((*numbers)[unsigned(i)], i);
    }
    EXPECT_EQ(map.find(items + 3)->getSize(), 5u);
}
