#include "kvr_testsupport.h"
#include "serialize/kvr_cloningadapter.h"
#include "serialize_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

using namespace kvr;
using namespace kvr::test;

namespace {

class Silent : public EventHandler {
public:
    void handleEvent(Event*) override { }
};

/// Gives the cloning object's buffer and adapters back, so that no test leaves them behind.
class Cloning : public ::testing::Test {
protected:
    ~Cloning() override { MemoryManager::flush(0); }
};

/// An address beyond 32 bits where pointers have them: it must come back whole.
template <class T> T* farAddress(std::uintptr_t low)
{
    // Where pointers have 32 bits the highest of them stand in.
    const std::uint64_t high = sizeof(void*) > 4 ? 0x123400000000ull : 0xF0000000ull;
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(high | low));
}

} // namespace

TEST_F(Cloning, ACopySharesWhatItRefersToAndOwnsWhatItHoldsInline)
{
    Leaf shared("shared");
    Node original(9, std::numeric_limits<float>::quiet_NaN());
    original.references = {&shared, nullptr};
    original.child = new Leaf("inline");
    Item* item = original.clone();
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->getClassID(), ClassId::kNode);
    auto* copy = static_cast<Node*>(item);
    EXPECT_EQ(copy->value, 9);
    EXPECT_EQ(std::memcmp(&copy->real, &original.real, sizeof(float)), 0); // bit for bit
    ASSERT_EQ(copy->references.size(), 2u);
    EXPECT_EQ(copy->references[0], &shared);
    EXPECT_EQ(copy->references[1], nullptr);
    ASSERT_NE(copy->child, nullptr);
    EXPECT_NE(copy->child, original.child);
    EXPECT_TRUE(static_cast<Leaf*>(copy->child)->label == String("inline"));
    delete copy;
}

TEST_F(Cloning, ASmallerCloneAfterALargerOneIsWhole)
{
    Leaf large(std::string(3000, 'x').c_str());
    Leaf small("s");
    Item* first = CloningAdapter::getInstance()->clone(&large);
    Item* second = CloningAdapter::getInstance()->clone(&small);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(static_cast<Leaf*>(first)->label.getLength(), 3000u);
    EXPECT_TRUE(static_cast<Leaf*>(second)->label == String("s"));
    destroyEvery({first, second});
}

TEST_F(Cloning, HandlersAndUserDataBeyondThirtyTwoBitsSurviveAlsoAfterAFlush)
{
    Node original(1);
    original.handler = farAddress<Silent>(0x40);
    original.setUserData(farAddress<void>(0x80));
    for (int round = 0; round < 2; ++round) {
        Item* item = original.clone();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(static_cast<Node*>(item)->handler, original.handler);
        EXPECT_EQ(item->getUserData(), original.getUserData());
        delete item;
        MemoryManager::flush(0); // the next clone builds its buffer and adapters again
    }
}

TEST_F(Cloning, AnInlineItemWithoutANewInstanceFailsTheCopy)
{
    Node original(1);
    original.child = new Stranger();
    ExpectedErrors expected("an inline item of a class that cannot be made");
    EXPECT_EQ(original.clone(), nullptr);
    // A failed clone leaves the next one sound.
    delete original.child;
    original.child = nullptr;
    Item* copy = original.clone();
    EXPECT_NE(copy, nullptr);
    delete copy;
    Stranger alone;
    EXPECT_EQ(alone.clone(), nullptr); // no new instance: no clone, and no report
}
