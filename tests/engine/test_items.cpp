/*
 * Checks the item classes of the engine core one by one, then how they behave together in an
 * engine. The identity tests run a table of factories against a list of class ids. The later ones
 * build bodies from box elements, put them into a world or a bare engine, and step it with
 * `simulate`, since sleeping, bounds updates and pair detection take effect in a step. Deletion is
 * a recurring subject: bodies own their elements, ties and blocks name objects they do not own,
 * and an item belongs to one engine at a time. Misuse is expected to be reported through
 * `ExpectedErrors` and to leave the objects usable.
 */
#include "engine_fixtures.h"
#include "kvr_action.h"
#include "kvr_entityconnection.h"
#include "kvr_interactionblock.h"
#include "kvr_itemcontainer.h"
#include "kvr_testsupport.h"
#include "kvr_userdataevent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace kvr;
using test::Body;
using test::BoxElement;

namespace {

// An item of each concrete class of the engine core, with what it must answer.
struct Identity {
    Item* (*make)();
    unsigned int classId;
    const char* className;
    // Lists the ids for which `hasCapability` must answer yes: the class's own and those of its
    // ancestors. For any other id in `kEveryId` the answer must be no.
    std::vector<unsigned int> capabilities;
};

const Identity kIdentities[] = {
    {[]() -> Item* { return new Entity; }, 1003, "Entity", {1003}},
    {[]() -> Item* { return new BoundedEntity; }, 1005, "BoundedEntity", {1005, 1003}},
    {[]() -> Item* { return new EntityConnection; }, 1028, "EntityConnection", {1028, 1012, 1011}},
    {[]() -> Item* { return new InteractionBlock; }, 1014, "InteractionBlock", {1014}},
    {[]() -> Item* { return new Event; }, 1015, "Event", {1015}},
    {[]() -> Item* { return new EntityActivatedEvent; }, 1018, "EntityActivatedEvent", {1018, 1015}},
    {[]() -> Item* { return new EntityDeactivatedEvent; }, 1019, "EntityDeactivatedEvent", {1019, 1015}},
    {[]() -> Item* { return new InteractionActivatedEvent; }, 1020, "InteractionActivatedEvent", {1020, 1015}},
    {[]() -> Item* { return new InteractionDeactivatedEvent; }, 1021, "InteractionDeactivatedEvent", {1021, 1015}},
    {[]() -> Item* { return new InteractionCreatedEvent; }, 1022, "InteractionCreatedEvent", {1022, 1015}},
    {[]() -> Item* { return new InteractionDestroyedEvent; }, 1023, "InteractionDestroyedEvent", {1023, 1015}},
    {[]() -> Item* { return new UserDataEvent; }, 6001, "UserDataEvent", {6001, 1015}},
};

// An id absent from this list is not checked at all, so one added to a row above belongs here too.
// Some entries, such as 0 and 2002, stand in no row and must be denied by every class.
const unsigned int kEveryId[] = {0, 1003, 1005, 1006, 1011, 1012, 1013, 1014, 1015, 1017, 1018, 1019, 1020, 1021, 1022,
    1023, 1027, 1028, 6001, 2002};

} // namespace

TEST(Item, EachClassKnowsItsIdNameAndExactlyItsAncestry)
{
    for (const Identity& identity : kIdentities) {
        std::unique_ptr<Item> item(identity.make());
        SCOPED_TRACE(identity.className);
        EXPECT_EQ(item->getClassID(), identity.classId);
        EXPECT_STREQ(item->getClassName(), identity.className);
        for (unsigned int id : kEveryId) {
            const bool expected = std::find(identity.capabilities.begin(), identity.capabilities.end(), id)
                != identity.capabilities.end();
            EXPECT_EQ(item->hasCapability(id), expected) << "capability " << id;
        }
        std::unique_ptr<Item> fresh(item->createNewInstance());
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->getClassID(), identity.classId);
    }
}

TEST(Item, ABareItemHasNoIdentityAndMakesNothing)
{
    class Plain : public Item {
    } plain;
    // The class id is 0, and yet the loop below, whose list includes 0, expects no capability: "no
    // id" is not something an item can be.
    EXPECT_EQ(plain.getClassID(), 0u);
    EXPECT_STREQ(plain.getClassName(), "Item");
    EXPECT_EQ(plain.createNewInstance(), nullptr);
    for (unsigned int id : kEveryId)
        EXPECT_FALSE(plain.hasCapability(id));
}

TEST(Item, AbstractClassesMakeNoInstances)
{
    BoxElement element;
    EXPECT_EQ(element.createNewInstance(), nullptr);
    EXPECT_TRUE(element.hasCapability(ClassId::kElement));
    test::Contact contact;
    EXPECT_TRUE(contact.hasCapability(ClassId::kElementInteraction));
    EXPECT_TRUE(contact.hasCapability(ClassId::kInteraction));
    EXPECT_FALSE(contact.hasCapability(ClassId::kEntityInteraction));
}

TEST(Item, CopiesKeepUserDataAndManagedFlag)
{
    int word = 0;
    Entity entity(7, false);
    entity.setUserData(&word);
    entity.setManaged(true);
    Entity copy(entity);
    EXPECT_EQ(copy.getUserData(), &word);
    EXPECT_TRUE(copy.isManaged());
    // The type and the inactive state are copied along with the two properties set above.
    EXPECT_EQ(copy.getType(), 7u);
    EXPECT_FALSE(copy.isActive());
}

TEST(Entity, ActivityOutsideAnEngineChangesAtOnce)
{
    Entity entity;
    EXPECT_TRUE(entity.isActive());
    EXPECT_EQ(entity.getType(), 0u);
    EXPECT_EQ(entity.getEngine(), nullptr);
    // With no engine there is no step to wait for, so the request acts at once; in an engine it
    // waits for the next `simulate`.
    entity.requestDeactivation();
    EXPECT_FALSE(entity.isActive());
    entity.requestActivation();
    EXPECT_TRUE(entity.isActive());
    EXPECT_FALSE(Entity(5, false).isActive());
}

TEST(Entity, ConsentIsAskedOfActionsFirstAndTheFirstRefusalAnswers)
{
    class Refusing : public Action {
    public:
        using Action::Action;

    protected:
        bool canDeactivate() const override { return false; }
    };
    class Counted : public test::Tie {
    public:
        using Tie::Tie;
        mutable int asked = 0;

    protected:
        bool canDeactivate() const override
        {
            ++asked;
            return true;
        }
    };
    // The using-declaration makes the protected `canDeactivate` public, so that the test can ask
    // without running a step.
    class Probe : public Body {
    public:
        using Body::canDeactivate;
    };
    test::World world;
    auto* probe = new Probe;
    world.add(probe);
    Body* other = world.add(new Body);
    auto* tie = new Counted(probe, other);
    world.engine.insert(tie);
    EXPECT_TRUE(probe->canDeactivate());
    EXPECT_EQ(tie->asked, 1);

    auto* action = new Refusing(probe);
    world.engine.insert(action);
    // The action refuses before the tie is reached, so the tie's count stays at 1. Were the
    // interactions asked first, it would be 2.
    EXPECT_FALSE(probe->canDeactivate());
    EXPECT_EQ(tie->asked, 1);
    // The tie links the two into one island, which the refusal keeps awake.
    world.engine.simulate(0.01f);
    EXPECT_TRUE(other->isActive());
    world.engine.remove(action);
    delete action;
    world.engine.simulate(0.01f);
    EXPECT_FALSE(probe->isActive());
    EXPECT_FALSE(other->isActive());
}

TEST(Entity, TheSameActionTwiceIsReportedAndOneRemovalTakesBoth)
{
    test::World world;
    Body* body = world.add(new Body);
    class Step : public Action {
    public:
        using Action::Action;
    };
    Step action(body);
    {
        test::ExpectedErrors expected("Item has already been inserted into this container");
        world.engine.insert(&action);
        world.engine.insert(&action);
    }
    // One removal has to be enough after two insertions, because the second one was reported and
    // added nothing.
    world.engine.remove(&action);
    world.engine.simulate(0.01f);
}

TEST(BoundedEntity, ElementsInsertedInAnEngineChangeTheVersionAndListTheEntityOnce)
{
    test::World world;
    Body* body = new Body;
    body->insertElement(new BoxElement);
    body->insertElement(new BoxElement);
    // Elements inserted before the body is in an engine do not count as changes. The two inserted
    // afterwards raise the version by one each, from 0 to 2, while the body holds four elements.
    EXPECT_EQ(body->getVersion(), 0u);
    world.add(body);
    body->insertElement(new BoxElement);
    body->insertElement(new BoxElement);
    EXPECT_EQ(body->getVersion(), 2u);
    EXPECT_EQ(body->getElements().getSize(), 4u);
}

TEST(BoundedEntity, AnElementOfAnotherEntityStaysWhereItIs)
{
    Body first;
    Body second;
    auto* element = new BoxElement;
    first.insertElement(element);
    {
        test::ExpectedErrors expected({"Element already member of a BoundedEntity",
            "Element is not member of this "
            "BoundedEntity"});
        // A body deletes its elements, so an element held by two bodies would be deleted twice as
        // both go out of scope. Both calls must therefore leave `first` as the one holder.
        second.insertElement(element);
        second.removeElement(element);
    }
    EXPECT_EQ(element->getBoundedEntity(), &first);
    EXPECT_EQ(first.getElements().getSize(), 1u);
    EXPECT_EQ(second.getElements().getSize(), 0u);
}

TEST(BoundedEntity, ANullElementIsReportedAndChangesNothing)
{
    // A shape that a game's factory failed to make, handed on unchecked.
    test::World world;
    auto* body = new Body;
    body->insertElement(new BoxElement);
    world.add(body);
    {
        test::ExpectedErrors expected({"Cannot insert NULL element", "Cannot remove NULL element"});
        body->insertElement(nullptr);
        body->removeElement(nullptr);
    }
    EXPECT_EQ(body->getElements().getSize(), 1u);
    // The failed calls do not raise the version, although the body is in an engine, where a real
    // insertion would.
    EXPECT_EQ(body->getVersion(), 0u);
    world.engine.simulate(0.01f);
}

TEST(BoundedEntity, DeletingItDeletesItsElements)
{
    // Taken before the body is made, so that the comparison at the end covers the body, its three
    // elements and whatever storage they allocated.
    const std::size_t before = test::allocator().liveBlocks();
    auto* body = new Body;
    for (int i = 0; i < 3; ++i)
        body->insertElement(new BoxElement);
    delete body;
    EXPECT_EQ(test::allocator().liveBlocks(), before);
}

TEST(Element, LayerWordsCombine)
{
    BoxElement element;
    EXPECT_EQ(element.getInteractionLayer(), 1u);
    // The words combine bit by bit: 1 with 6 added is 7, and 7 with 3 taken away leaves 4.
    element.addInteractionLayer(6);
    EXPECT_EQ(element.getInteractionLayer(), 7u);
    element.subInteractionLayer(3);
    EXPECT_EQ(element.getInteractionLayer(), 4u);
    EXPECT_EQ(element.getBoundsId(), 0);
    EXPECT_EQ(element.getEngine(), nullptr);
    EXPECT_TRUE(element.getVolatileInteractions().isEmpty());
}

TEST(Element, AnOwnClassThatLeavesItsEntityFirstMayBeDeletedThereAndOneThatDoesNotIsReported)
{
    // Leaving in its own destructor, the element takes its pair along while it is still whole.
    class Leaving : public BoxElement {
    public:
        using BoxElement::BoxElement;
        // The call has to stand in the destructor of the most derived class. Once this body has
        // finished, the object is no longer a `Leaving`, and virtual calls no longer reach what
        // that class overrides.
        ~Leaving() override { leaveBoundedEntity(); }
    };
    test::World world;
    auto* body = new Body;
    auto* doomed = new Leaving;
    body->insertElement(doomed);
    world.add(body);
    Body* other = world.add(Body::box(Point(0.5f, 0, 0)));
    world.engine.simulate(0.01f);
    ASSERT_EQ(other->firstBox()->getVolatileInteractions().getSize(), 1u);
    delete doomed;
    EXPECT_EQ(body->getElements().getSize(), 0u);
    EXPECT_TRUE(other->firstBox()->getVolatileInteractions().isEmpty());
    world.engine.simulate(0.01f);

    // A class that does not leave is named as it goes; outside an engine its entity lets go.
    Body loose;
    auto* forgetful = new BoxElement;
    loose.insertElement(forgetful);
    {
        test::ExpectedErrors expected("Element deleted while its entity holds it");
        delete forgetful;
    }
    // The entry must be gone before `loose` goes out of scope, since its destructor deletes the
    // elements it still lists.
    EXPECT_EQ(loose.getElements().getSize(), 0u);
}

TEST(Element, StoredBoundsGrowByTheFactorAndFollowOnlyLargeChanges)
{
    // Exact half extents 1 and the factor 1.1 store 1.1. A move of 0.05 stays inside; one of 0.2
    // leaves. Shrinking to 0.95 keeps the box (2.7075 is not below 3.63 / 1.1^4 = 2.479); 0.9
    // (2.43) re-fits it to 0.99.
    struct Case {
        float x;
        float half;
        // Tells whether this step hands the box to the detector; if not, the stored values repeat
        // those of the row before.
        bool reported;
        float storedX;
        float storedHalf;
    };
    // The order of the rows matters, because each starts from the bounds the last one stored. With
    // 1.1 stored around 0, the second row spans -0.95 to 1.05 and fits, while the third reaches
    // 1.2 and does not. The shrinking test compares squared lengths of the half extents over three
    // axes: 3 * 0.95 * 0.95 = 2.7075 against 3 * 1.1 * 1.1 = 3.63.
    const Case cases[] = {
        {0.0f, 1.0f, true, 0.0f, 1.1f},
        {0.05f, 1.0f, false, 0.0f, 1.1f},
        {0.2f, 1.0f, true, 0.2f, 1.1f},
        {0.2f, 0.95f, false, 0.2f, 1.1f},
        {0.2f, 0.9f, true, 0.2f, 0.99f},
    };
    class Recording : public test::PairDetector {
    public:
        int reported = 0;
        void update(const Array<Element*>* elements) override
        {
            reported += int(elements->getSize());
            PairDetector::update(elements);
        }
    };
    auto* detector = new Recording;
    Engine engine(detector);
    // The body must stay awake: a sleeper's bounds are re-fitted on every update, which would
    // spoil the rows that expect no report.
    auto* body = new Body(true, true, /*maySleep*/ false);
    auto* box = new BoxElement;
    body->insertElement(box);
    engine.insert(body);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        box->resize(Point(c.x, 0, 0), c.half);
        body->invalidate();
        const int before = detector->reported;
        engine.simulate(0.01f);
        EXPECT_EQ(detector->reported - before, c.reported ? 1 : 0);
        EXPECT_FLOAT_EQ(box->getBounds().getOrigin().getX(), c.storedX);
        EXPECT_NEAR(box->getBounds().getExtent().getX(), c.storedHalf, 1e-6f);
    }
    engine.destroyAll();
}

TEST(Element, ExactBoundsWithoutFactorAndEveryUpdateOfASleeperIsReported)
{
    class Recording : public test::PairDetector {
    public:
        int reported = 0;
        void update(const Array<Element*>* elements) override { reported += int(elements->getSize()); }
    };
    auto* detector = new Recording;
    Engine engine(detector);
    // A factor of 0 turns the enlargement off, so the stored half extent is the exact 0.5 and not
    // 0.
    engine.setBoundsEnlargementFactor(0.0f);
    Body* awake = Body::box(Point(), true, true, false);
    Body* asleep = Body::box(Point(5, 0, 0), false);
    engine.insert(awake);
    engine.insert(asleep);
    engine.simulate(0.01f);
    // Both boxes are new to the detector, so the first step reports each once. The 3 expected
    // later thus stands for a single further report.
    EXPECT_EQ(detector->reported, 2);
    EXPECT_FLOAT_EQ(awake->firstBox()->getBounds().getExtent().getX(), 0.5f);
    engine.setBoundsEnlargementFactor(1.1f);
    awake->invalidate();
    asleep->invalidate();
    engine.simulate(0.01f);
    // The awake box did not move; the sleeper's bounds are re-fitted every time.
    EXPECT_EQ(detector->reported, 3);
    engine.destroyAll();
}

TEST(InteractionBlock, SidesInEitherOrderMakeTheSameBlock)
{
    BoxElement e1;
    BoxElement e2;
    Body b1;
    Body b2;
    const InteractionBlock elements(&e1, &e2);
    const InteractionBlock swapped(&e2, &e1);
    EXPECT_TRUE(elements.equals(&swapped));
    // Blocks that are equal need equal hashes, or a hashed lookup with the sides swapped would
    // miss the block.
    EXPECT_EQ(elements.getHashCode(), swapped.getHashCode());
    const InteractionBlock entities(&b1, &b2);
    const InteractionBlock entitiesSwapped(&b2, &b1);
    EXPECT_TRUE(entities.equals(&entitiesSwapped));
    const InteractionBlock types(3u, 7u);
    const InteractionBlock reversed(7u, 3u);
    EXPECT_TRUE(types.equals(&reversed));
    EXPECT_EQ(types.getFeature1()->getType(), 3u);
    // Equal sides in blocks of different kinds: not equal, though the hash does not tell them apart.
    const InteractionBlock elementType(&e1, 5u);
    // The cast gives this block the same address as `elementType` has, so the two differ in kind
    // alone. Code that looks blocks up by hash must therefore still call `equals`.
    const InteractionBlock entityType(reinterpret_cast<BoundedEntity*>(&e1), 5u);
    EXPECT_FALSE(elementType.equals(&entityType));
    EXPECT_EQ(elementType.getHashCode(), entityType.getHashCode());
}

TEST(InteractionBlock, ATypeOfZeroIsReportedAndTheBlockMadeAllTheSame)
{
    test::ExpectedErrors expected("Cannot create interaction block with type 0");
    const InteractionBlock block(0u, 7u);
    EXPECT_EQ(block.getType(), unsigned(InteractionBlock::kTypeType));
    EXPECT_EQ(block.getFeature1()->getType(), 0u);
    EXPECT_EQ(block.getFeature2()->getType(), 7u);
}

TEST(InteractionBlock, TheEngineRefusesABlockOrAJointWithoutItsSides)
{
    Engine engine(nullptr);
    // The cast picks the constructor for an entity and a type, here with the entity side left
    // null.
    auto* block = new InteractionBlock(static_cast<BoundedEntity*>(nullptr), 4u);
    auto* joint = new EntityConnection(nullptr, nullptr);
    {
        test::ExpectedErrors expected({"Interaction block without its two sides is not used",
            "Entity interaction without its two entities is not used"});
        engine.insert(block);
        engine.insert(joint);
    }
    // The test deletes neither item itself: not being used by the engine does not keep them out of
    // its items, and `destroyAll` clears them away.
    engine.destroyAll();
    EXPECT_TRUE(engine.getItems().isEmpty());
}

TEST(Engine, AnItemOfAnotherEngineIsReportedAndNotInserted)
{
    test::World first;
    test::World second;
    Body* body = first.add(new Body);
    Body* partner = first.add(new Body);
    auto* tie = new test::Tie(body, partner);
    {
        // Each of the three calls is refused. The tie is in no engine itself, but both its bodies
        // belong to the first one.
        test::ExpectedErrors expected({"is in another engine: it is not inserted"});
        second.engine.insert(body);
        second.engine.insert(tie);
        second.engine.insert(first.module);
    }
    EXPECT_FALSE(second.engine.contains(body));
    EXPECT_FALSE(second.engine.contains(tie));
    EXPECT_EQ(second.engine.getModules().getSize(), 1u);
    EXPECT_EQ(body->getEngine(), &first.engine);
    // The first engine deletes the body; the second never knew it, so its steps touch nothing freed.
    EXPECT_TRUE(first.engine.destroy(body));
    second.engine.simulate(0.01f);
    // No engine took the tie, so the test deletes it, after one of its bodies has already gone.
    delete tie;

    // Taken out of one engine, an item may go into another.
    first.engine.remove(partner);
    second.engine.insert(partner);
    EXPECT_EQ(partner->getEngine(), &second.engine);
}

TEST(EntityInteraction, AnInsertedInteractionKeepsItsEntitiesUntilItIsRemoved)
{
    test::World world;
    Body* first = world.add(new Body);
    Body* second = world.add(new Body);
    Body* third = world.add(new Body);
    auto* tie = new test::Tie(first, second);
    world.engine.insert(tie);
    {
        test::ExpectedErrors expected({"The entities of an inserted", "remove it first"});
        // The bodies list an inserted tie among their persistent interactions. Changing a side now
        // would leave `second` listing a tie that no longer names it, so the call is refused and
        // the old side stays.
        tie->setEntity2(third);
    }
    EXPECT_EQ(tie->getEntity2(), second);
    // The body it might have moved to goes; the tie is not left holding it.
    EXPECT_TRUE(world.engine.destroy(third));
    world.engine.simulate(0.01f);

    world.engine.remove(tie);
    Body* fourth = world.add(new Body);
    tie->setEntity2(fourth);
    EXPECT_EQ(tie->getEntity2(), fourth);
    world.engine.insert(tie);
    // Insertion enters the tie in the list of its new body, and through that list the body's
    // deletion can reach it.
    EXPECT_TRUE(fourth->getPersistentInteractions().contains(tie));
    EXPECT_TRUE(world.engine.destroy(fourth));
    // The destroyed body's side is cleared, while the tie itself lives on and can still be read.
    EXPECT_EQ(tie->getEntity2(), nullptr);
}
