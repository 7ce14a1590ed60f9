#include "kv_proximity.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

using namespace kvr;

namespace {

void* allocateLowLevel(std::size_t size) { return MemoryManager::allocate(unsigned(size), "Low level"); }
void freeLowLevel(void* block) { MemoryManager::deallocate(block); }
void* reallocateLowLevel(void* block, std::size_t size) { return MemoryManager::reallocate(block, unsigned(size)); }

using Pair = std::pair<int, int>;

Pair ordered(int a, int b) { return a < b ? Pair {a, b} : Pair {b, a}; }

std::vector<Pair> records(const kv_pair* record)
{
    std::vector<Pair> pairs;
    for (; record; record = record->next)
        pairs.emplace_back(record->idA, record->idB);
    return pairs;
}

// One sweep-and-prune world, made current for the test.
class SweepAndPrune : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv_set_memory_functions(allocateLowLevel, freeLowLevel, reallocateLowLevel);
        handle = kv_prox_create();
        ASSERT_NE(handle, 0);
    }
    void TearDown() override { kv_prox_destroy(handle); }

    int addBox(float x, float y, float z, float hx, float hy, float hz)
    {
        const int id = kv_prox_add();
        setBox(id, x, y, z, hx, hy, hz);
        return id;
    }
    void setBox(int id, float x, float y, float z, float hx, float hy, float hz)
    {
        const float centre[3] = {x, y, z};
        const float half[3] = {hx, hy, hz};
        kv_prox_set_box(id, centre, half);
    }
    int addCube(float x, float y, float z, float half) { return addBox(x, y, z, half, half, half); }
    void moveCube(int id, float x, float y, float z, float half) { setBox(id, x, y, z, half, half, half); }

    std::vector<Pair> begun() const { return records(kv_prox_get_begun()); }
    std::vector<Pair> ended() const { return records(kv_prox_get_ended()); }

    kv_handle handle = 0;
};

} // namespace

TEST_F(SweepAndPrune, BoxesThatOnlyTouchDoNotPairButDoOnceTheySinkIn)
{
    struct Case {
        const char* name;
        float lowerCentre, lowerHalf, upperCentre, upperHalf, sunkCentre;
    };
    const Case cases[] = {
        {"unit boxes stacked", 0.0f, 1.0f, 2.0f, 1.0f, 1.9f},
        {"box on a wide ground", -500.0f, 500.0f, 0.5f, 0.5f, 0.49f},
        {"box on a ground slightly off", -500.0f, 500.0f, 0.50001f, 0.5f, 0.49999f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int lower = addBox(0, c.lowerCentre, 0, 1, c.lowerHalf, 1);
        const int upper = addBox(0, c.upperCentre, 0, 1, c.upperHalf, 1);
        kv_prox_update();
        const bool apartOrTouching = c.upperCentre - c.upperHalf >= c.lowerCentre + c.lowerHalf;
        EXPECT_EQ(begun().empty(), apartOrTouching);
        for (float y = c.upperCentre; y >= c.sunkCentre - 1e-6f; y -= 0.0000025f) {
            setBox(upper, 0, y, 0, 1, c.upperHalf, 1);
            kv_prox_update();
            if (kv_prox_get_pairs(upper))
                break;
        }
        setBox(upper, 0, c.sunkCentre, 0, 1, c.upperHalf, 1);
        kv_prox_update();
        ASSERT_NE(kv_prox_get_pairs(upper), nullptr) << "sunk in, so they overlap";
        EXPECT_EQ(kv_prox_get_pairs(upper)->idB, lower);
        // Rising back until they only touch ends the pair only once they part.
        setBox(upper, 0, c.lowerCentre + c.lowerHalf + c.upperHalf, 0, 1, c.upperHalf, 1);
        kv_prox_update();
        const float lowerTop = c.lowerCentre + c.lowerHalf;
        const float upperBottom = (c.lowerCentre + c.lowerHalf + c.upperHalf) - c.upperHalf;
        EXPECT_EQ(kv_prox_get_pairs(upper) == nullptr, upperBottom >= lowerTop);
        kv_prox_remove(lower);
        kv_prox_remove(upper);
        kv_prox_update();
    }
}

TEST_F(SweepAndPrune, ABoxThatIsNotFiniteOverlapsNothingAndBlocksNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int a = addCube(0, 0, 0, 1);
    const int wild = addCube(0.5f, 0, 0, 1);
    const int b = addCube(5, 0, 0, 1);
    kv_prox_update();
    EXPECT_EQ(begun(), (std::vector<Pair> {{a, wild}}));

    moveCube(wild, nan, 0, 0, 1);
    kv_prox_update();
    EXPECT_EQ(ended(), (std::vector<Pair> {{wild, a}})) << "its pairs end when it goes wild";

    // With the wild box still between them, a and b must find each other.
    moveCube(b, 1.5f, 0, 0, 1);
    kv_prox_update();
    EXPECT_EQ(begun(), (std::vector<Pair> {{b, a}}));
    moveCube(a, 0, 0, 0, std::numeric_limits<float>::infinity());
    kv_prox_update();
    EXPECT_EQ(ended(), (std::vector<Pair> {{a, b}}));

    // Healthy again, they take part as before.
    moveCube(wild, 1.0f, 0, 0, 0.5f);
    moveCube(a, 0, 0, 0, 1);
    kv_prox_update();
    std::vector<Pair> pairs;
    for (Pair p : begun())
        pairs.push_back(ordered(p.first, p.second));
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs, (std::vector<Pair> {ordered(a, wild), ordered(a, b), ordered(wild, b)}));
}

TEST_F(SweepAndPrune, SmallAndCoincidentBoxesAndGroups)
{
    // Far enough from the origin that 3 plus or minus the smallest half extent rounds to 3.
    const int dotA = addCube(3, 3, 3, 0);
    const int dotB = addCube(3, 3, 3, -1);
    const int unset = kv_prox_add();
    const int sibling = addCube(3, 3, 3, 1);
    kv_prox_set_group(sibling, 77);
    const int twin = addCube(3, 3, 3, 1);
    kv_prox_set_group(twin, 77);
    kv_prox_update();
    std::set<Pair> pairs;
    for (Pair p : begun())
        pairs.insert(ordered(p.first, p.second));
    const std::set<Pair> expected = {
        ordered(dotA, dotB), ordered(dotA, sibling), ordered(dotA, twin), ordered(dotB, sibling), ordered(dotB, twin)};
    EXPECT_EQ(pairs, expected) << "points at one place overlap; one group never pairs; an unset box is nowhere";
    EXPECT_EQ(kv_prox_get_pairs(unset), nullptr);

    moveCube(dotA, 3, 3, 3, 0);
    kv_prox_update();
    EXPECT_FALSE(kv_prox_has_changes()) << "the same box again changes nothing";
}

TEST_F(SweepAndPrune, PassingThroughWithinOneUpdateLeavesNoRecord)
{
    const int wall = addBox(0, 0, 0, 0.1f, 5, 5);
    const int bullet = addCube(-10, 0, 0, 0.5f);
    kv_prox_update();
    moveCube(bullet, 10, 0, 0, 0.5f);
    kv_prox_update();
    EXPECT_FALSE(kv_prox_has_changes());
    // Growing on one side only still moves the max endpoint.
    setBox(wall, 5, 0, 0, 5.1f, 5, 5);
    kv_prox_update();
    EXPECT_EQ(begun(), (std::vector<Pair> {{wall, bullet}}));
    setBox(wall, 0, 0, 0, 0.1f, 5, 5);
    kv_prox_update();
    EXPECT_EQ(ended(), (std::vector<Pair> {{wall, bullet}}));
}

TEST_F(SweepAndPrune, ARemovedProxyEndsNoPairAndIsNoLongerListed)
{
    const int stays = addCube(0, 0, 0, 1);
    const int leaves = addCube(0.5f, 0, 0, 1);
    const int other = addCube(-0.5f, 0, 0, 1);
    kv_prox_update();
    kv_prox_remove(leaves);
    EXPECT_FALSE(kv_prox_is_live(leaves));
    EXPECT_EQ(records(kv_prox_get_pairs(stays)), (std::vector<Pair> {{stays, other}}))
        << "a partner queued for removal is not offered";
    kv_prox_update();
    EXPECT_FALSE(kv_prox_has_changes());
    EXPECT_EQ(records(kv_prox_get_pairs(stays)), (std::vector<Pair> {{stays, other}}));
    EXPECT_EQ(kv_prox_add(), leaves) << "the slot is released by the update";
}

TEST_F(SweepAndPrune, AMovingBoxBeginsAndEndsItsPairsInTheOrderItPassesThem)
{
    // Narrow boxes in a row along x, their ids in another order than their places, and a box that
    // grows over the row and shrinks back: its max passes them rightwards and then leftwards.
    // Six partners are looked up one by one when the box shrinks; ten are more than that.
    const std::vector<int> rows[] = {{3, 0, 5, 2, 4, 1}, {7, 2, 9, 4, 1, 8, 3, 6, 5, 0}};
    for (const std::vector<int>& places : rows) {
        SCOPED_TRACE(places.size());
        // The box at each place, in the order of the ids.
        std::vector<int> byPlace(places.size(), -1);
        for (const int place : places)
            byPlace[std::size_t(place)] = addBox(2 + 0.5f * float(place), 0, 0, 0.1f, 1, 1);
        const int grower = addBox(0.5f, 0, 0, 0.5f, 1, 1);
        kv_prox_update();
        ASSERT_FALSE(kv_prox_has_changes());
        setBox(grower, 5, 0, 0, 5, 1, 1);
        kv_prox_update();
        std::vector<Pair> expected;
        for (const int id : byPlace)
            expected.push_back({grower, id});
        EXPECT_EQ(begun(), expected);
        setBox(grower, 0.5f, 0, 0, 0.5f, 1, 1);
        kv_prox_update();
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(ended(), expected);
        for (const int id : byPlace)
            kv_prox_remove(id);
        kv_prox_remove(grower);
        kv_prox_update();
    }
}

TEST_F(SweepAndPrune, NewBoxesBeginInTheOrderOfWalkingEachInFromTheHead)
{
    // Listed boxes, along x: p at 0, q at 2.
    const int p = addBox(0, 0, 0, 1.5f, 1, 1);
    const int q = addBox(2, 0, 0, 1.5f, 1, 1);
    kv_prox_update();
    ASSERT_EQ(begun(), (std::vector<Pair> {{p, q}}));
    // New boxes, all overlapping everything: each lower id meets the higher new ones most recently
    // added first, then the listed ones in the order of their mins along x.
    const int n1 = addBox(1, 0, 0, 3, 1, 1);
    const int n2 = addBox(1, 0, 0, 3, 1, 1);
    const int n3 = addBox(1, 0, 0, 3, 1, 1);
    kv_prox_update();
    const std::vector<Pair> expected
        = {{n1, n3}, {n1, n2}, {n1, p}, {n1, q}, {n2, n3}, {n2, p}, {n2, q}, {n3, p}, {n3, q}};
    EXPECT_EQ(begun(), expected);
}

TEST_F(SweepAndPrune, HundredsOfNewBoxesOpenAtOnceAlongXEachFindTheirNeighbours)
{
    // A column of new boxes sharing their x, each overlapping the next along z: all are open at
    // once in the merge's sweep along x, more than it keeps on its stack.
    const int count = 600;
    std::vector<int> column;
    for (int i = 0; i < count; ++i)
        column.push_back(addBox(0, 0, 1.5f * float(i), 1, 1, 1));
    kv_prox_update();
    std::vector<Pair> neighbours;
    for (int i = 0; i + 1 < count; ++i)
        neighbours.push_back({column[std::size_t(i)], column[std::size_t(i) + 1]});
    EXPECT_EQ(begun(), neighbours);

    // A second column beside the first: each new box meets its listed neighbours at its own
    // place and the two beside it, and the new ones next to it.
    for (int i = 0; i < count; ++i)
        addBox(1.5f, 0, 1.5f * float(i), 1, 1, 1);
    kv_prox_update();
    std::set<Pair> across;
    std::set<Pair> within;
    for (const Pair& pair : begun()) {
        ASSERT_GE(pair.first, count) << "a new box finds each of its pairs";
        const int place = pair.first - count;
        if (pair.second < count) {
            EXPECT_LE(std::abs(pair.second - place), 1);
            across.insert(pair);
        } else {
            EXPECT_EQ(pair.second, pair.first + 1);
            within.insert(pair);
        }
    }
    EXPECT_EQ(across.size(), std::size_t(3 * count - 2));
    EXPECT_EQ(within.size(), std::size_t(count - 1));
}

TEST_F(SweepAndPrune, ThousandsOfNewBoxesAroundTheOriginEachFindTheirNeighboursOnce)
{
    // A grid of 60 x 60 new boxes merged in one update, on both sides of zero along x and z, each
    // overlapping the eight around it: enough endpoints that the merge sorts them in bulk.
    const int side = 60;
    std::map<int, std::pair<int, int>> place;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            place[addCube(float(i - side / 2), 0, float(j - side / 2), 0.6f)] = {i, j};
    kv_prox_update();
    std::set<Pair> found;
    for (const Pair& pair : begun()) {
        EXPECT_TRUE(found.insert(ordered(pair.first, pair.second)).second) << "each pair begins once";
        const auto a = place.at(pair.first);
        const auto b = place.at(pair.second);
        EXPECT_LE(std::abs(a.first - b.first), 1);
        EXPECT_LE(std::abs(a.second - b.second), 1);
    }
    // Along each of the two axes and across both diagonals.
    EXPECT_EQ(found.size(), std::size_t(2 * side * (side - 1) + 2 * (side - 1) * (side - 1)));
}

TEST_F(SweepAndPrune, AGroundUnderHundredsOfBoxesKeepsEveryPairAndFreedSlotsAreReused)
{
    // The ground's overlap set grows from empty through many doublings, first while new boxes are
    // merged in and then while placed boxes walk onto it; each box's own set holds the ground.
    const int ground = addBox(0, -1, 0, 100, 1, 100);
    std::vector<int> boxes(300);
    // Box i stands in a grid on the ground, its top half in the gaps of the bottom half's rows.
    auto place = [&](int i, float y) {
        moveCube(boxes[std::size_t(i)], float(i % 15) * 3, y, float(i % 150 / 15) * 3 + (i >= 150 ? 1.5f : 0.0f), 0.5f);
    };
    for (int i = 0; i < 300; ++i) {
        boxes[std::size_t(i)] = kv_prox_add();
        place(i, i < 150 ? 0.4f : 5.0f);
    }
    kv_prox_update();
    EXPECT_EQ(begun().size(), 150u) << "the bottom half is placed on the ground";
    for (int i = 150; i < 300; ++i)
        place(i, 0.4f);
    kv_prox_update();
    EXPECT_EQ(begun().size(), 150u) << "the top half sinks onto it";
    std::vector<Pair> underGround;
    for (int id : boxes)
        underGround.push_back({ground, id});
    EXPECT_EQ(records(kv_prox_get_pairs(ground)), underGround);
    EXPECT_EQ(records(kv_prox_get_pairs(boxes[200])), (std::vector<Pair> {{boxes[200], ground}}));

    // Every other box leaves; freed slots are taken again lowest first, and a slot taken again
    // starts with no box and no partners.
    for (std::size_t i = 0; i < boxes.size(); i += 2)
        kv_prox_remove(boxes[i]);
    kv_prox_update();
    EXPECT_FALSE(kv_prox_has_changes());
    EXPECT_EQ(records(kv_prox_get_pairs(ground)).size(), 150u);
    const int again = kv_prox_add();
    EXPECT_EQ(again, boxes[0]);
    kv_prox_update();
    EXPECT_EQ(kv_prox_get_pairs(again), nullptr);
    moveCube(again, 0, 0.4f, 0, 0.5f);
    kv_prox_update();
    EXPECT_EQ(begun(), (std::vector<Pair> {{again, ground}}));

    setBox(ground, 0, -50, 0, 100, 1, 100);
    kv_prox_update();
    EXPECT_EQ(ended().size(), 151u) << "the ground leaves every box";
    EXPECT_EQ(kv_prox_get_pairs(ground), nullptr);
}

namespace {
int s_lowLevelRequests = 0;
void* allocateCounted(std::size_t size)
{
    ++s_lowLevelRequests;
    return allocateLowLevel(size);
}
void* reallocateCounted(void* block, std::size_t size)
{
    ++s_lowLevelRequests;
    return reallocateLowLevel(block, size);
}
} // namespace

TEST_F(SweepAndPrune, ARowOfBoxesMeetingAndPartingInOneStepAllocatesNothing)
{
    // 400 cubes, apart, then closing up in pairs and parting again: every box begins one pair and
    // then ends it in one update, and the runs the row makes come and go. The room for that was
    // made as the boxes were added, so the steps allocate nothing.
    std::vector<int> cubes;
    for (int i = 0; i < 400; ++i)
        cubes.push_back(addCube(float(i) * 3, 0, 0, 0.5f));
    kv_prox_update();
    s_lowLevelRequests = 0;
    kv_set_memory_functions(allocateCounted, freeLowLevel, reallocateCounted);
    for (int i = 0; i < 400; ++i)
        moveCube(cubes[std::size_t(i)], float(i / 2) * 6 + float(i % 2) * 0.5f, 0, 0, 0.5f);
    kv_prox_update();
    const std::size_t met = begun().size();
    for (int i = 0; i < 400; ++i)
        moveCube(cubes[std::size_t(i)], float(i) * 3, 0, 0, 0.5f);
    kv_prox_update();
    const std::size_t parted = ended().size();
    kv_set_memory_functions(allocateLowLevel, freeLowLevel, reallocateLowLevel);
    EXPECT_EQ(met, 200u);
    EXPECT_EQ(parted, 200u);
    EXPECT_EQ(s_lowLevelRequests, 0);
}

TEST(SweepAndPruneContexts, EachContextKeepsItsOwnWorld)
{
    kv_set_memory_functions(allocateLowLevel, freeLowLevel, reallocateLowLevel);
    const kv_handle first = kv_prox_create();
    const int a = kv_prox_add();
    const kv_handle second = kv_prox_create();
    EXPECT_EQ(kv_prox_get_current(), second);
    const int b = kv_prox_add();
    EXPECT_EQ(a, b) << "ids are per context";
    kv_prox_set_current(first);
    EXPECT_TRUE(kv_prox_is_live(a));
    kv_prox_destroy(first);
    EXPECT_EQ(kv_prox_get_current(), 0);
    kv_prox_set_current(second);
    EXPECT_TRUE(kv_prox_is_live(b));
    kv_prox_destroy(second);
}

// Thousands of random moves, insertions and removals, checked against the pair overlaps worked
// out by brute force: every strictly overlapping pair is current exactly once, and each record is
// a real change.
namespace {

struct Model {
    int id = -1;
    float centre[3] = {};
    float half[3] = {};
    bool boxSet = false;
    std::intptr_t group = 0;
};

bool modelOverlap(const Model& a, const Model& b)
{
    if (!a.boxSet || !b.boxSet || a.group == b.group)
        return false;
    for (int axis = 0; axis < 3; ++axis) {
        const float ha = std::max(a.half[axis], FLT_EPSILON);
        const float hb = std::max(b.half[axis], FLT_EPSILON);
        // A box reaches at least the floats on either side of its centre.
        const float aLo = std::min(a.centre[axis] - ha, std::nextafter(a.centre[axis], -FLT_MAX));
        const float aHi = std::max(a.centre[axis] + ha, std::nextafter(a.centre[axis], FLT_MAX));
        const float bLo = std::min(b.centre[axis] - hb, std::nextafter(b.centre[axis], -FLT_MAX));
        const float bHi = std::max(b.centre[axis] + hb, std::nextafter(b.centre[axis], FLT_MAX));
        if (!std::isfinite(aLo) || !std::isfinite(aHi) || !std::isfinite(bLo) || !std::isfinite(bHi))
            return false;
        if (!(aLo < bHi && bLo < aHi))
            return false;
    }
    return true;
}

struct RandomRun {
    unsigned seed;
    bool grid;
    bool withNaN;
    /// Boxes that move in a round all move alike, so that equal boxes stay equal: long rows of
    /// endpoints with one key, walked over together.
    bool lockstep = false;
};

class SweepAndPruneRandom : public SweepAndPrune, public ::testing::WithParamInterface<RandomRun> { };

} // namespace

TEST_P(SweepAndPruneRandom, AgreesWithBruteForce)
{
    const RandomRun run = GetParam();
    std::mt19937 random(run.seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto coordinate = [&](float range) {
        const float v = unit(random) * range;
        // Boxes in lockstep share a few places and sizes, so that many are equal.
        return run.lockstep ? std::round(v / 4) * 2 : run.grid ? std::round(v * 2) / 2 : v;
    };
    auto randomise = [&](Model& m) {
        for (int axis = 0; axis < 3; ++axis) {
            m.centre[axis] = coordinate(20);
            m.half[axis] = run.grid ? coordinate(3) : 0.1f + coordinate(2);
        }
        m.boxSet = true;
    };
    auto push = [&](const Model& m) { kv_prox_set_box(m.id, m.centre, m.half); };

    std::vector<Model> boxes(200);
    int nextGroup = 1000;
    for (Model& m : boxes) {
        m.id = kv_prox_add();
        // A few share a group with the box before them.
        m.group = (unit(random) < 0.1f && m.id > 0) ? boxes[std::size_t(m.id - 1)].group : nextGroup++;
        kv_prox_set_group(m.id, m.group);
        if (unit(random) < 0.95f) {
            randomise(m);
            push(m);
        }
    }

    std::set<Pair> current;
    for (int round = 0; round < 150; ++round) {
        kv_prox_update();
        std::map<int, const Model*> byId;
        for (const Model& m : boxes)
            byId[m.id] = &m;
        std::set<Pair> seen;
        for (Pair p : ended()) {
            EXPECT_TRUE(seen.insert(ordered(p.first, p.second)).second) << "reported once";
            EXPECT_EQ(current.erase(ordered(p.first, p.second)), 1u) << "ends only what was current";
        }
        for (Pair p : begun()) {
            EXPECT_TRUE(seen.insert(ordered(p.first, p.second)).second) << "reported once";
            EXPECT_TRUE(current.insert(ordered(p.first, p.second)).second) << "begins only what was not current";
        }
        std::set<Pair> expected;
        for (std::size_t i = 0; i < boxes.size(); ++i)
            for (std::size_t j = i + 1; j < boxes.size(); ++j)
                if (modelOverlap(boxes[i], boxes[j]))
                    expected.insert(ordered(boxes[i].id, boxes[j].id));
        ASSERT_EQ(current, expected) << "round " << round;
        const Model& probe = boxes[std::size_t(round) % boxes.size()];
        std::vector<Pair> listed;
        for (const Pair& p : expected)
            if (p.first == probe.id || p.second == probe.id)
                listed.push_back({probe.id, p.first == probe.id ? p.second : p.first});
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(records(kv_prox_get_pairs(probe.id)), listed);

        for (int k = 0; k < 3; ++k) {
            Model& m = boxes[std::size_t(unit(random) * float(boxes.size() - 1))];
            if (run.withNaN && &m == &boxes[17])
                continue;
            kv_prox_remove(m.id);
            for (auto it = current.begin(); it != current.end();)
                it = (it->first == m.id || it->second == m.id) ? current.erase(it) : std::next(it);
            m = Model {};
        }
        kv_prox_update();
        // Removal alone reports nothing.
        EXPECT_FALSE(kv_prox_has_changes());
        for (Model& m : boxes) {
            if (m.id >= 0)
                continue;
            m.id = kv_prox_add();
            m.group = nextGroup++;
            kv_prox_set_group(m.id, m.group);
            randomise(m);
            push(m);
        }
        // Coherent moves of many boxes, a few jumps, and some boxes leaving and arriving.
        float shared[3];
        for (float& step : shared)
            step = run.grid ? (unit(random) < 0.5f ? -0.5f : 0.5f) : (unit(random) - 0.5f) * 0.6f;
        for (Model& m : boxes) {
            const float roll = unit(random);
            if (!m.boxSet || (roll < 0.6f && !(run.withNaN && &m == &boxes[17])))
                continue;
            if (roll < 0.97f) {
                for (int axis = 0; axis < 3; ++axis)
                    m.centre[axis] += run.lockstep ? shared[axis]
                        : run.grid                 ? (unit(random) < 0.5f ? -0.5f : 0.5f)
                                                   : (unit(random) - 0.5f) * 0.6f;
            } else {
                randomise(m);
            }
            // One box diverges a few rounds in and stays diverged.
            if (run.withNaN && &m == &boxes[17] && round >= 5)
                m.centre[1] = std::numeric_limits<float>::quiet_NaN();
            push(m);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SweepAndPruneRandom,
    ::testing::Values(RandomRun {1, false, false}, RandomRun {2, true, true}, RandomRun {3, true, false},
        RandomRun {4, false, true}, RandomRun {5, true, true}, RandomRun {6, false, false},
        RandomRun {7, true, false, true}, RandomRun {8, true, true, true}));

// Clusters of boxes that move in lockstep, as the links of chains swinging together do, placed at
// once and walked one by one in two worlds fed alike: both must begin and end the same pairs in
// the same order and leave every axis list in the same order, ties included, so that later
// updates agree too. Keys lie on a coarse grid, so that many endpoints share one, and the clusters
// move further than they are wide, through each other.
namespace {

struct LockstepRun {
    unsigned seed;
    int clusters;
    int perCluster;
};

class SweepAndPruneAtOnce : public ::testing::TestWithParam<LockstepRun> {
protected:
    void SetUp() override
    {
        kv_set_memory_functions(allocateLowLevel, freeLowLevel, reallocateLowLevel);
        for (kv_handle& world : worlds)
            ASSERT_NE(world = kv_prox_create(), 0);
        const kv_sort_mode modes[] = {kv_sort_mode::oneByOne, kv_sort_mode::atOnce, kv_sort_mode::chosen};
        for (int i = 0; i < 3; ++i) {
            kv_prox_set_current(worlds[i]);
            kv_prox_set_sort_mode(modes[i]);
        }
    }
    void TearDown() override
    {
        for (const kv_handle world : worlds)
            kv_prox_destroy(world);
    }

    struct Outcome {
        std::vector<Pair> begun;
        std::vector<Pair> ended;
        std::vector<int> order[3];
        bool operator==(const Outcome& other) const
        {
            return begun == other.begun && ended == other.ended && order[0] == other.order[0]
                && order[1] == other.order[1] && order[2] == other.order[2];
        }
    };
    template <typename Feed> void inEveryWorld(Feed feed)
    {
        for (const kv_handle world : worlds) {
            kv_prox_set_current(world);
            feed();
        }
    }
    std::vector<Outcome> update()
    {
        std::vector<Outcome> outcomes;
        for (const kv_handle world : worlds) {
            kv_prox_set_current(world);
            kv_prox_update();
            Outcome outcome {records(kv_prox_get_begun()), records(kv_prox_get_ended()), {}};
            for (int axis = 0; axis < 3; ++axis) {
                outcome.order[axis].resize(std::size_t(kv_prox_get_axis_order(axis, nullptr, 0)));
                kv_prox_get_axis_order(axis, outcome.order[axis].data(), int(outcome.order[axis].size()));
            }
            outcomes.push_back(std::move(outcome));
        }
        return outcomes;
    }

    kv_handle worlds[3] = {};
};

} // namespace

TEST_P(SweepAndPruneAtOnce, PlacesClustersAsTheWalksOneByOneWould)
{
    const LockstepRun run = GetParam();
    std::mt19937 random(run.seed);
    auto grid = [&](int steps) { return float(std::uniform_int_distribution<int>(-steps, steps)(random)) / 8; };
    struct Box {
        int id = -1;
        int cluster = 0;
        float offset[3] = {};
        float half[3] = {};
    };
    struct Cluster {
        float centre[3];
    };
    std::vector<Cluster> clusters(std::size_t(run.clusters));
    for (Cluster& c : clusters)
        for (float& v : c.centre)
            v = grid(24);
    std::vector<Box> boxes;
    auto place = [&](Box& b) {
        const Cluster& c = clusters[std::size_t(b.cluster)];
        const float centre[3] = {c.centre[0] + b.offset[0], c.centre[1] + b.offset[1], c.centre[2] + b.offset[2]};
        inEveryWorld([&] { kv_prox_set_box(b.id, centre, b.half); });
    };
    auto make = [&](int cluster) {
        Box b;
        b.cluster = cluster;
        for (int axis = 0; axis < 3; ++axis) {
            // Most boxes of a cluster share their place; some stand an eighth or two apart.
            b.offset[axis] = std::uniform_int_distribution<int>(0, 3)(random) == 0 ? grid(2) : 0.0f;
            b.half[axis] = 0.25f + float(std::uniform_int_distribution<int>(0, 6)(random)) / 8;
        }
        int ids[3];
        int world = 0;
        inEveryWorld([&] { ids[world++] = kv_prox_add(); });
        ASSERT_TRUE(ids[0] == ids[1] && ids[1] == ids[2]);
        b.id = ids[0];
        // A few boxes share a group with the one made before them.
        if (!boxes.empty() && std::uniform_int_distribution<int>(0, 9)(random) == 0)
            inEveryWorld([&] { kv_prox_set_group(b.id, boxes.back().id); });
        boxes.push_back(b);
        place(boxes.back());
    };
    for (int c = 0; c < run.clusters; ++c)
        for (int k = 0; k < run.perCluster; ++k)
            make(c);

    int changes = 0;
    for (int round = 0; round < 120; ++round) {
        const std::vector<Outcome> outcomes = update();
        ASSERT_TRUE(outcomes[0] == outcomes[1]) << "placed at once, round " << round;
        ASSERT_TRUE(outcomes[0] == outcomes[2]) << "as the update chooses, round " << round;
        changes += int(outcomes[0].begun.size() + outcomes[0].ended.size());

        // Every cluster moves by a step of its own, most often further than it is wide; a few
        // boxes grow or shrink on one side, leave, or arrive.
        for (Cluster& c : clusters)
            for (float& v : c.centre)
                v = std::clamp(v + grid(std::uniform_int_distribution<int>(0, 3)(random) == 0 ? 24 : 6), -6.0f, 6.0f);
        for (Box& b : boxes) {
            if (std::uniform_int_distribution<int>(0, 19)(random) == 0) {
                const int axis = std::uniform_int_distribution<int>(0, 2)(random);
                const float grow = grid(3);
                b.half[axis] = std::max(0.125f, b.half[axis] + grow);
                b.offset[axis] += grow;
            }
            place(b);
        }
        if (round % 10 == 9) {
            const std::size_t leaving
                = std::size_t(std::uniform_int_distribution<int>(0, int(boxes.size()) - 1)(random));
            const int id = boxes[leaving].id;
            inEveryWorld([&] { kv_prox_remove(id); });
            boxes.erase(boxes.begin() + std::ptrdiff_t(leaving));
            make(std::uniform_int_distribution<int>(0, run.clusters - 1)(random));
        }
    }
    // The clusters met and parted often enough for the order of records to have been tested.
    EXPECT_GT(changes, 200);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SweepAndPruneAtOnce,
    ::testing::Values(
        LockstepRun {11, 6, 12}, LockstepRun {12, 10, 20}, LockstepRun {13, 3, 40}, LockstepRun {14, 16, 5}));

// A large world whose boxes all shrink a little at once after calm updates, as when every body
// falls asleep and its bounds are fitted to its shape, and later all grow again, as when it wakes.
// The boxes stand in a grid with their intervals nearly alike along y, so that the bursts turn the
// order of many endpoints of one kind round, and neighbours that overlap by their margins part and
// meet again. Every update must give the same records and lists in every way of placing.
TEST_F(SweepAndPruneAtOnce, BurstsOfBoxesShrinkingAndGrowingTogetherAsTheWalksOneByOneWould)
{
    std::mt19937 random(21);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    struct Box {
        int id;
        float centre[3];
        float margin;
    };
    std::vector<Box> boxes;
    auto place = [&](const Box& b, bool fattened) {
        const float grown = fattened ? b.margin : 0.0f;
        const float half[3] = {0.5f + grown, 0.5f + grown, 0.5f + grown};
        inEveryWorld([&] { kv_prox_set_box(b.id, b.centre, half); });
    };
    for (int i = 0; i < 26; ++i) {
        for (int k = 0; k < 24; ++k) {
            Box b {};
            int ids[3];
            int world = 0;
            inEveryWorld([&] { ids[world++] = kv_prox_add(); });
            ASSERT_TRUE(ids[0] == ids[1] && ids[1] == ids[2]);
            b.id = ids[0];
            // Rows of boxes that only touch along x, apart along z, at heights a hair apart.
            b.centre[0] = float(i);
            b.centre[1] = 0.01f * unit(random);
            b.centre[2] = 2.0f * float(k);
            b.margin = 0.05f + 0.05f * unit(random);
            boxes.push_back(b);
            place(boxes.back(), true);
        }
    }
    int changes = 0;
    auto check = [&](const char* when) {
        const std::vector<Outcome> outcomes = update();
        ASSERT_TRUE(outcomes[0] == outcomes[1]) << "placed at once, " << when;
        ASSERT_TRUE(outcomes[0] == outcomes[2]) << "as the update chooses, " << when;
        changes += int(outcomes[0].begun.size() + outcomes[0].ended.size());
    };
    auto calm = [&] {
        for (int step = 0; step < 4; ++step) {
            for (int k = 0; k < 3; ++k) {
                Box& b = boxes[std::size_t(std::uniform_int_distribution<int>(0, int(boxes.size()) - 1)(random))];
                b.centre[1] += 0.001f;
                place(b, true);
            }
            check("calm");
        }
    };
    check("first");
    const int overlapping = changes;
    // Neighbours along x overlap by their margins.
    EXPECT_EQ(overlapping, 25 * 24);
    calm();
    for (const Box& b : boxes)
        place(b, false);
    check("all shrunk");
    calm();
    for (const Box& b : boxes)
        place(b, true);
    check("all grown");
    // The bursts ended every pair and began every one again.
    EXPECT_EQ(changes, 3 * overlapping);
}
