/*
 * Runs List, whose links live inside the elements, against std::list, then checks the neighbours'
 * links after removals and the reports for misuse. Since an element carries its own links, the
 * random test inserts a part only when the model shows it absent, and removes it otherwise. walk()
 * reads a whole list through its iterator for the comparisons.
 */
#include "kvr_list.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>
#include <vector>

using namespace kvr;

namespace {
struct Part : public ListLinks<Part> {
    int id = 0;
};

std::vector<Part*> walk(const List<Part>& list)
{
    std::vector<Part*> out;
    List<Part>::Iterator it(list);
    while (it.hasMore())
        out.push_back(it.next());
    // Past the end the iterator answers null, and walk() checks this on an empty list too.
    EXPECT_EQ(it.next(), nullptr);
    return out;
}
} // namespace

TEST(List, RandomInsertionsAndRemovalsMatchAStandardList)
{
    std::mt19937 random(9);
    std::vector<Part> parts(200);
    List<Part> list;
    std::list<Part*> model;
    for (int round = 0; round < 20000; ++round) {
        Part* part = &parts[random() % parts.size()];
        const auto at = std::find(model.begin(), model.end(), part);
        if (at == model.end()) {
            // insert() adds at the end, as push_back() does, so positions in both lists agree.
            list.insert(part);
            model.push_back(part);
        } else {
            EXPECT_EQ(list.indexOf(part), int(std::distance(model.begin(), at)));
            list.remove(part);
            model.erase(at);
            // Stale links in a removed part would still point at its former neighbours.
            EXPECT_EQ(part->getNextInList(), nullptr);
            EXPECT_EQ(part->getPreviousInList(), nullptr);
        }
        ASSERT_EQ(list.getSize(), model.size());
    }
    EXPECT_EQ(walk(list), std::vector<Part*>(model.begin(), model.end()));
    if (!model.empty()) {
        EXPECT_EQ(list.get(list.getSize() - 1), model.back());
        EXPECT_EQ(list.getFirst(), model.front());
    }
}

TEST(List, RemovingKeepsTheNeighboursLinked)
{
    Part a, b, c;
    List<Part> list;
    list.add(&a);
    list.add(&b);
    list.add(&c);
    list.remove(&b);
    EXPECT_EQ(a.getNextInList(), &c);
    EXPECT_EQ(c.getPreviousInList(), &a);
    EXPECT_EQ(list.indexOf(&b), -1);
    list.remove(&a);
    EXPECT_EQ(list.getFirst(), &c);
    EXPECT_EQ(list.getLast(), &c);
    list.remove(&c);
    EXPECT_EQ(list.getSize(), 0u);
    EXPECT_TRUE(walk(list).empty());
}

TEST(List, MisuseIsReportedAndChangesNothing)
{
    Part a, stranger;
    List<Part> list;
    list.insert(&a);
    {
        test::ExpectedErrors expected("Element out of bounds");
        // Index 1 is one past the only element.
        EXPECT_EQ(list.get(1), nullptr);
    }
    {
        test::ExpectedErrors expected("List::remove() - element not in list");
        list.remove(&stranger);
    }
    EXPECT_EQ(list.getSize(), 1u);
    EXPECT_EQ(list.getFirst(), &a);
}
