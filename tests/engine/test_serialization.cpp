/*
 * Writes engine items into a memory buffer, pins their exact byte layout, and reads them back into
 * freshly made items. A write records the items it refers to in a table, and a read with the same
 * helper looks them up there, so references come back as the same live objects while inline items
 * come back as new ones. Since the table holds plain pointers, the bodies of a test must outlive
 * the read. Damaged data is put in by hand, and those tests expect a reported error and an item
 * left with a null side or without the bad element.
 */
#include "engine_fixtures.h"
#include "kvr_entityconnection.h"
#include "kvr_interactionblock.h"
#include "kvr_storedform.h"
#include "kvr_string.h"
#include "kvr_testsupport.h"
#include "kvr_userdataevent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kvr;
using test::Body;
using test::BoxElement;

namespace {

using test::Bytes;

// Adapters over a memory buffer: a reference is the 1-based position of the item in a table
// that both sides share (0 for null), an inline item its class id followed by its own values.
class InlineOut : public test::MemoryOut {
public:
    using MemoryOut::MemoryOut;
    // The class id goes first because the reader needs it to choose which object to make. A null
    // item is the id kNone alone, with no values after it.
    void writeReferenceInline(Item* item) override
    {
        writeObjectCapability(item ? item->getClassID() : ClassId::kNone);
        if (item)
            item->serialize(this);
    }
};

class InlineIn : public test::MemoryIn {
public:
    using MemoryIn::MemoryIn;
    // Takes no class id from the data: the reader must already stand at the first value of the
    // target.
    void readReferenceInline(Item* target) override { target->serialize(this); }
    Item* readReferenceInline() override
    {
        // Boxes stand for every element; entities are made as they are.
        const unsigned int classId = readObjectCapability();
        // The cast gives the branches a common type, as BoxElement* and Entity* do not convert to
        // each other. An id that is neither of the two gives null, and nothing after the id is
        // consumed.
        Item* item = classId == ClassId::kElement ? static_cast<Item*>(new BoxElement)
            : classId == ClassId::kEntity         ? new Entity
                                                  : nullptr;
        if (item)
            item->serialize(this);
        return item;
    }
};

// Writes an item and answers the bytes, with the references it made in `table`.
struct Stored {
    // Filled by a write in the order in which items are first referred to, or by hand before a
    // damaged read.
    std::vector<Item*> table;
    test::BasicStoredForm<InlineOut, InlineIn> form {&table};

    Bytes write(Item* item, SerializeAdapter::UserDataMode mode = SerializeAdapter::kUserDataAsWord)
    {
        // The mode has to be set before the item is serialized, because the user data is the first
        // thing an item stores.
        return form.write([&](SerializeOutputAdapter& out) {
            out.setUserDataMode(mode);
            item->serialize(&out);
        });
    }
    // The mode must be the one used for the write. The handler matters only for text, which is
    // handed to it as an event.
    void read(Item* item, SerializeAdapter::UserDataMode mode = SerializeAdapter::kUserDataAsWord,
        EventHandler* userData = nullptr)
    {
        form.read([&](SerializeInputAdapter& in) {
            in.setUserDataMode(mode);
            in.setUserDataEventHandler(userData);
            item->serialize(&in);
        });
    }
    // Supplies bytes that no write made, so any item they refer to has to be placed in the table
    // by the test.
    void put(const Bytes& bytes) { form.put(bytes); }
};

} // namespace

TEST(Serialization, AnEntityIsItsItemValuesThenTypeAndActivity)
{
    // A default entity has type 0 and is active, so both values differ from what the reading
    // entity starts with and must really come from the data.
    Entity entity(7, false);
    Stored stored;
    // User-data kind 0, managed false, type 7 big-endian, active false.
    EXPECT_EQ(stored.write(&entity), (Bytes {0, 0, 0, 0, 0, 7, 0}));
    Entity back;
    stored.read(&back);
    EXPECT_EQ(back.getType(), 7u);
    EXPECT_FALSE(back.isActive());
}

TEST(Serialization, AManagedItemWithoutUserDataIsTwoBytes)
{
    InteractionBlock block(3u, 9u);
    // False is the default, so only a true flag shows that the second byte is the managed flag and
    // that it is read back.
    block.setManaged(true);
    Stored stored;
    // Kind 0, managed true, type 5, then the smaller and the larger type.
    EXPECT_EQ(stored.write(&block), (Bytes {0, 1, 5, 0, 0, 0, 3, 0, 0, 0, 9}));
    InteractionBlock back;
    stored.read(&back);
    EXPECT_TRUE(back.equals(&block));
    EXPECT_TRUE(back.isManaged());
}

TEST(Serialization, AUserWordIsStoredAsItsValue)
{
    Entity entity;
    entity.setUserData(reinterpret_cast<void*>(std::uintptr_t(0x01020304)));
    Stored stored;
    // Kind 2 marks a word. Its four bytes differ from each other, which pins the big-endian order;
    // managed false, type 0 and active true follow.
    EXPECT_EQ(stored.write(&entity), (Bytes {2, 1, 2, 3, 4, 0, 0, 0, 0, 0, 1}));
    Entity back;
    stored.read(&back);
    EXPECT_EQ(back.getUserData(), entity.getUserData());
}

TEST(Serialization, TextUserDataReachesTheHandlerDuringTheRead)
{
    class Texts : public EventHandler {
    public:
        std::vector<std::string> texts;
        std::vector<Item*> items;
        void handleEvent(Event* event) override
        {
            // A failed ASSERT returns from the handler, so the cast below is not reached with an
            // event of another class.
            ASSERT_EQ(event->getClassID(), ClassId::kUserDataEvent);
            auto* userData = static_cast<UserDataEvent*>(event);
            texts.emplace_back(userData->getUserData());
            items.push_back(userData->getItem());
        }
    } handler;
    String text("abc");
    Entity entity;
    // In text mode the user-data pointer is taken to point to a String, so it must not be an
    // arbitrary word here.
    entity.setUserData(&text);
    Stored stored;
    const Bytes bytes = stored.write(&entity, SerializeAdapter::kUserDataAsText);
    // Kind 1, the length 3 as a word, the characters without a terminator, then the managed flag:
    // 1 + 4 + 3 + 1 = 9 bytes. Type and activity follow and are not compared.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 9), (Bytes {1, 0, 0, 0, 3, 'a', 'b', 'c', 0}));
    Entity back;
    stored.read(&back, SerializeAdapter::kUserDataAsText, &handler);
    EXPECT_EQ(handler.texts, std::vector<std::string> {"abc"});
    EXPECT_EQ(handler.items, std::vector<Item*> {&back});
    // The read does not attach the text to the item; a handler that wants it kept has to do that
    // itself.
    EXPECT_EQ(back.getUserData(), nullptr);
}

TEST(Serialization, AUserDataKindThatDoesNotMatchIsReportedAndTheRestStillReads)
{
    Entity entity(11, false);
    entity.setUserData(reinterpret_cast<void*>(std::uintptr_t(42)));
    Stored stored;
    stored.write(&entity);
    Entity back;
    {
        test::ExpectedErrors expected("trying to read serialized userdata as a string when it was serialized as "
                                      "pointer data.");
        stored.read(&back, SerializeAdapter::kUserDataAsText);
    }
    // This holds only if the reader still consumes the four bytes of the word it rejects. Left
    // unread, they would shift the rest: the type would be taken from 0, 0, 42, 0 and come out as
    // 10752 rather than 11.
    EXPECT_EQ(back.getType(), 11u);
    EXPECT_FALSE(back.isActive());
}

TEST(Serialization, ABoundedEntityWritesItsElementsInlineAndTakesOnlyElementsBack)
{
    Body body;
    auto* first = new BoxElement;
    first->setInteractionLayer(5);
    body.insertElement(first);
    body.insertElement(new BoxElement);
    Stored stored;
    const Bytes bytes = stored.write(&body);
    // The entity's values, the count 2, then each element: class id, item values, layer word.
    const Bytes expected
        = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0x03, 0xEE, 0, 0, 0, 0, 0, 5, 0, 0, 0x03, 0xEE, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(bytes, expected);
    // The data names no class for the outermost item, so a plain BoundedEntity can read what a
    // Body wrote.
    BoundedEntity back;
    stored.read(&back);
    // An ASSERT, as the next line dereferences the first element.
    ASSERT_EQ(back.getElements().getSize(), 2u);
    EXPECT_EQ(back.getElements().getFirst()->getInteractionLayer(), 5u);

    // Damaged data that puts an entity where an element belongs: reported, and not kept.
    Stored damaged;
    // The count promises one element, but the id 0x03EB makes the reader build an entity, whose
    // seven bytes of values follow.
    damaged.put({0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0x03, 0xEB, 0, 0, 0, 0, 0, 0, 1});
    BoundedEntity refused;
    {
        test::ExpectedErrors expectedErrors("the read item is not an element");
        damaged.read(&refused);
    }
    EXPECT_EQ(refused.getElements().getSize(), 0u);
}

TEST(Serialization, BlocksAndInteractionsRefindTheirSides)
{
    Body body;
    auto* first = new BoxElement;
    auto* second = new BoxElement;
    body.insertElement(first);
    body.insertElement(second);
    Body other;
    InteractionBlock typed(second, 4u);
    Stored stored;
    stored.write(&typed);
    InteractionBlock back;
    stored.read(&back);
    EXPECT_TRUE(back.equals(&typed));

    // A missing second entity is legal here: it is stored as reference 0 and comes back as null
    // without an error.
    EntityConnection connection(&body, nullptr);
    Stored connectionStored;
    connectionStored.write(&connection);
    EntityConnection connectionBack;
    connectionStored.read(&connectionBack);
    EXPECT_EQ(connectionBack.getEntity1(), &body);
    EXPECT_EQ(connectionBack.getEntity2(), nullptr);

    // A position past the entity's elements names nothing.
    Stored damaged;
    damaged.table.push_back(&body);
    // References count from 1 but positions count from 0. Reference 1 is the body, whose two
    // elements have positions 0 and 1, so position 2 is the first one past the end. The last word
    // is the type 4.
    damaged.put({0, 0, InteractionBlock::kElementType, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 4});
    InteractionBlock refused;
    {
        test::ExpectedErrors expected("the Element does not exist in the BoundedEntity");
        damaged.read(&refused);
    }
    EXPECT_TRUE(refused.hasNullSide());
}

TEST(Serialization, SomeEngineEventsStoreNothingAtAll)
{
    // The activated event stores just the two item bytes and the deactivated one not even those,
    // so neither keeps its entity. A change to either length would shift whatever is stored after
    // the event.
    Stored activated;
    EntityActivatedEvent withItem;
    EXPECT_EQ(activated.write(&withItem), (Bytes {0, 0}));
    Stored deactivated;
    EntityDeactivatedEvent bare;
    EXPECT_TRUE(deactivated.write(&bare).empty());
}

TEST(Serialization, EveryKindOfBlockFindsItsSidesAgain)
{
    Body body;
    auto* first = new BoxElement;
    auto* second = new BoxElement;
    body.insertElement(first);
    body.insertElement(second);
    Body other;
    other.insertElement(new BoxElement);
    const InteractionBlock blocks[] = {
        InteractionBlock(first, second),
        InteractionBlock(second, &other),
        InteractionBlock(&body, &other),
        InteractionBlock(&other, 6u),
    };
    for (const InteractionBlock& block : blocks) {
        // Writing needs a non-const item, since the same serialize method also reads into it;
        // hence the copy.
        InteractionBlock original(block);
        // A new table for each block, so that references start again at 1.
        Stored stored;
        stored.write(&original);
        InteractionBlock back;
        stored.read(&back);
        EXPECT_EQ(back.getType(), block.getType());
        EXPECT_TRUE(back.equals(&block)) << "block kind " << block.getType();
    }

    // An element and an entity: item values, the kind, the element's entity and position, then
    // the entity, each reference the 1-based place in the shared table.
    InteractionBlock mixed(second, &other);
    Stored stored;
    EXPECT_EQ(
        stored.write(&mixed), (Bytes {0, 0, InteractionBlock::kElementEntity, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2}));
    // The element's entity comes before the other side's, which gives body reference 1 and other
    // reference 2. The element itself is never in the table, only its position 1 in body.
    EXPECT_EQ(stored.table, (std::vector<Item*> {&body, &other}));
}

TEST(Serialization, ABlockWhoseEntityIsMissingOrNotAnEntityIsReportedAndHasANullSide)
{
    Entity plain;
    Body body;
    body.insertElement(new BoxElement);
    struct Case {
        const char* error;
        unsigned int reference;
    };
    // Reference 0 is null, while 2 finds the plain entity, which exists but has no elements. The
    // first side is always the valid body, so the null side found below is the second.
    const Case cases[] = {
        {"unable to find bounded entity", 0},
        {"the read Item is not a BoundedEntity", 2},
    };
    for (const Case& c : cases) {
        Stored damaged;
        damaged.table = {&body, &plain};
        // Converted beforehand because a braced list does not allow narrowing a run-time unsigned
        // int to a byte.
        const auto reference = static_cast<unsigned char>(c.reference);
        // Two entities, the second one named by the case.
        damaged.put({0, 0, InteractionBlock::kEntityEntity, 0, 0, 0, 1, 0, 0, 0, reference});
        InteractionBlock refused;
        {
            test::ExpectedErrors expected(c.error);
            damaged.read(&refused);
        }
        EXPECT_TRUE(refused.hasNullSide()) << c.error;
    }
}

TEST(Serialization, AnElementInteractionFindsBothElementsAgain)
{
    Body body;
    auto* first = new BoxElement;
    auto* second = new BoxElement;
    body.insertElement(first);
    body.insertElement(second);
    Body other;
    auto* third = new BoxElement;
    other.insertElement(third);
    test::Contact contact;
    // The second element is used so that a position other than 0 is stored: contact side one is
    // entity 1, position 1, and side two is entity 2, position 0.
    contact.setElement1(second);
    contact.setElement2(third);
    Stored stored;
    // Item values, then each element as its entity and its position there.
    EXPECT_EQ(stored.write(&contact), (Bytes {0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0}));
    test::Contact back;
    stored.read(&back);
    // Compares addresses: the elements are found in the live bodies, not made anew. As they are
    // found by position, a body's element order must not change between write and read.
    EXPECT_EQ(back.getElement1(), second);
    EXPECT_EQ(back.getElement2(), third);
}

TEST(Serialization, AUserWordWiderThanTheStoredWordIsReportedAndStoredAsZero)
{
    // With 32-bit pointers no user word can be too wide, so the error expected below could not
    // occur.
    if (sizeof(void*) <= sizeof(std::uint32_t))
        GTEST_SKIP() << "every address fits the stored word here";
    Entity entity(3, false);
    entity.setUserData(reinterpret_cast<void*>(~std::uintptr_t(0)));
    Stored stored;
    Bytes bytes;
    {
        test::ExpectedErrors expected("User data does not fit in the stored word");
        bytes = stored.write(&entity);
    }
    // The kind stays 2 and the word keeps its four bytes, now zero, so the type 3 and the activity
    // still stand where a reader looks for them.
    EXPECT_EQ(bytes, (Bytes {2, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0}));
}
