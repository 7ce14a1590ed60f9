/*
 * Checks how an item container names, orders and gives up the items put into it. The first tests
 * share a fixture with one container and three new entities; the two at the end build their own
 * container and fill it with hundreds of items. Names resolve against a current directory, so what
 * `find` and `getName` answer depends on the `setDirectory` calls before them. Ownership decides
 * how each test ends: `remove` hands an item back to the test, which then has to delete it, while
 * `destroy` deletes it.
 */
#include "kvr_entity.h"
#include "kvr_itemcontainer.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace kvr;

namespace {

// The destructor reaches just what the container still holds when a test ends, so a test deletes
// by hand the entities it never inserted or has taken out again.
struct Named : ::testing::Test {
    ItemContainer container;
    Entity* a = new Entity;
    Entity* b = new Entity;
    Entity* c = new Entity;
    ~Named() override { container.destroyAll(); }
};

} // namespace

TEST_F(Named, NamesAreFullPathsFromTheCurrentDirectory)
{
    EXPECT_STREQ(container.getDirectory(), "/");
    container.insertNamedItem(a, "box");
    EXPECT_EQ(container.find("box"), a);
    EXPECT_EQ(container.find("/box"), a);
    EXPECT_STREQ(container.getName(a), "box");
    EXPECT_STREQ(container.getFullName(a), "/box");

    container.setDirectory("car");
    EXPECT_STREQ(container.getDirectory(), "/car/");
    container.insertNamedItem(b, "wheel");
    EXPECT_STREQ(container.getFullName(b), "/car/wheel");
    EXPECT_EQ(container.find("wheel"), b);
    EXPECT_EQ(container.find("box"), nullptr);
    // `getName` leaves off the current directory, so from the root the item inserted as `wheel`
    // answers `car/wheel`; its full path has not changed.
    container.setDirectory("/");
    EXPECT_STREQ(container.getName(b), "car/wheel");

    // An empty name counts as none: the item goes in unnamed and is still counted as the third.
    container.insertNamedItem(c, "");
    EXPECT_EQ(container.getName(c), nullptr);
    EXPECT_EQ(container.getItems().getSize(), 3u);
}

TEST_F(Named, DirectoriesNestAndPop)
{
    // With nothing pushed, a pop leaves the root as it is.
    container.popDirectory();
    EXPECT_STREQ(container.getDirectory(), "/");
    container.setDirectory("a/");
    container.setDirectory("b");
    EXPECT_STREQ(container.getDirectory(), "/a/b/");
    container.pushDirectory();
    container.setDirectory("tmp");
    EXPECT_STREQ(container.getDirectory(), "/a/b/tmp/");
    container.popDirectory();
    EXPECT_STREQ(container.getDirectory(), "/a/b/");
    // A leading slash replaces the whole directory, where `a/` and `b` were appended to it.
    container.setDirectory("/x");
    EXPECT_STREQ(container.getDirectory(), "/x/");
    delete a;
    delete b;
    delete c;
}

TEST_F(Named, ADuplicateNameStaysWithItsFirstHolder)
{
    container.insertNamedItem(a, "box");
    container.insertNamedItem(b, "box");
    EXPECT_EQ(container.find("/box"), a);
    // The second holder still reports the name it was given, although a lookup of that name leads
    // to the first.
    EXPECT_STREQ(container.getFullName(b), "/box");
    // Renaming or removing the second holder leaves the first one's entry alone.
    container.setName(b, "crate");
    EXPECT_EQ(container.find("/box"), a);
    EXPECT_EQ(container.find("/crate"), b);
    container.setName(b, "box");
    container.remove(b);
    EXPECT_EQ(container.find("/box"), a);
    delete b;
    delete c;
}

TEST_F(Named, RenameMovesAnItemAndRemovalForgetsIt)
{
    container.insertNamedItem(a, "box");
    container.setDirectory("car");
    // The new name is resolved from the current directory, so `crate` becomes `/car/crate`: a
    // rename can also move an item between directories.
    container.rename("/box", "crate");
    EXPECT_EQ(container.find("/car/crate"), a);
    EXPECT_EQ(container.find("/box"), nullptr);
    // Takes the item out without deleting it, hence the `delete a` at the end.
    EXPECT_TRUE(container.removeNamedItem("crate"));
    EXPECT_EQ(container.find("/car/crate"), nullptr);
    EXPECT_EQ(container.getFullName(a), nullptr);
    {
        test::ExpectedErrors expected(
            {"item!=NULL", "oldName!=NULL && oldName[0]!='", "newName!=NULL && newName[0]!='"});
        container.rename("/nothing", "x");
        container.rename("", "x");
        container.rename("x", nullptr);
    }
    delete a;
    delete b;
    delete c;
}

TEST_F(Named, RemovalMovesTheLastItemIntoTheHole)
{
    container.insert(a);
    container.insert(b);
    container.insert(c);
    // From a, b, c the removal of index 0 puts c there and leaves c, b. Code that removes while
    // walking the array by index must allow for this.
    EXPECT_TRUE(container.remove(a));
    ASSERT_EQ(container.getItems().getSize(), 2u);
    EXPECT_EQ(container.getItems()[0], c);
    EXPECT_EQ(container.getItems()[1], b);
    EXPECT_FALSE(container.remove(a));
    delete a;
}

TEST_F(Named, ASecondInsertionIsReportedAndChangesNothing)
{
    container.insert(a);
    {
        test::ExpectedErrors expected("Item has already been inserted into this container");
        container.insert(a);
    }
    EXPECT_EQ(container.getItems().getSize(), 1u);
    EXPECT_TRUE(container.remove(a));
    EXPECT_TRUE(container.getItems().isEmpty());
    delete a;
    delete b;
    delete c;
}

TEST_F(Named, DestroyDeletesOnlyItsOwnItems)
{
    ItemContainer other;
    other.insert(b);
    container.insertNamedItem(a, "box");
    EXPECT_FALSE(container.destroy(b));
    EXPECT_TRUE(container.destroy("box"));
    EXPECT_FALSE(container.destroy("box"));
    {
        test::ExpectedErrors expected({"Cannot destroy NULL item", "NULL name"});
        // The casts choose between the overload for an item and the one for a name.
        EXPECT_FALSE(container.destroy(static_cast<Item*>(nullptr)));
        EXPECT_FALSE(container.destroy(static_cast<const char*>(nullptr)));
    }
    c->setManaged(true);
    container.insert(c);
    other.destroyAll();
}

TEST(ItemContainer, ManyItemsComeAndGoInTheirOrder)
{
    // Every item is indexed, so the order after removals is the array's swap-with-last order.
    ItemContainer container;
    std::vector<Item*> model;
    for (int i = 0; i < 1000; ++i) {
        model.push_back(new Entity);
        container.insert(model.back());
    }
    for (int i = 0; i < 1000; i += 3) {
        // Each round removes one item, so the size at a given `i` is 1000 - i / 3. Up to 747 the
        // index is `i` itself; at 750 the size is 750 too, and the remainder wraps it to 0.
        Item* gone = model[unsigned(i) % model.size()];
        auto it = std::find(model.begin(), model.end(), gone);
        *it = model.back();
        model.pop_back();
        container.destroy(gone);
    }
    ASSERT_EQ(container.getItems().getSize(), model.size());
    for (unsigned int i = 0; i < model.size(); ++i)
        EXPECT_EQ(container.getItems()[i], model[i]);
    container.destroyAll();
}

TEST(ItemContainer, NamesStayWithTheirItemsAmongManyUnnamedAndGoWithTheContainer)
{
    std::vector<Entity*> items;
    {
        ItemContainer container;
        for (int i = 0; i < 300; ++i) {
            items.push_back(new Entity);
            if (i % 3 == 0)
                container.insertNamedItem(items.back(), ("e" + std::to_string(i)).c_str());
            else
                container.insert(items.back());
        }
        for (int i = 0; i < 300; ++i) {
            const std::string name = "e" + std::to_string(i);
            if (i % 3 == 0) {
                EXPECT_STREQ(container.getFullName(items[unsigned(i)]), ("/" + name).c_str());
                EXPECT_EQ(container.find(name.c_str()), items[unsigned(i)]);
            } else {
                EXPECT_EQ(container.getFullName(items[unsigned(i)]), nullptr);
            }
        }
        // A named item that leaves takes its name along; one renamed keeps only the new name.
        container.remove(items[0]);
        EXPECT_EQ(container.find("e0"), nullptr);
        EXPECT_EQ(container.getFullName(items[0]), nullptr);
        container.setName(items[3], "renamed");
        EXPECT_EQ(container.find("e3"), nullptr);
        EXPECT_EQ(container.find("renamed"), items[3]);
        // The container goes with the names of the items it still holds, and not with the items.
    }
    // `items[0]` was removed and the others outlived their container, so each entity is deleted
    // here exactly once.
    for (Entity* item : items)
        delete item;
}
