/*
 * Exercises whole characters: bone lookup, bodies, capsules, life in an engine, cloning, storage
 * and placement. The usual figure comes from makeChain, three bones in a line along +x named root,
 * middle and tip, of which the middle one is virtual. Characters outside an engine are held by the
 * test itself, inserted ones are left to the world. The storage tests write to a memory buffer and
 * read it back, and two of them first overwrite bone references in the bytes and expect the
 * character to be refused.
 */
#include "bone_world.h"
#include "kvr_testsupport.h"

#include "character/kvr_characterelement.h"
#include "character/kvr_characterjointball.h"
#include "character/kvr_charactermotionevent.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_mathutil.h"
#include "rigidbody/kvr_rbballjoint.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "serialize/kvr_binaryserializeinputadapter.h"
#include "serialize/kvr_binaryserializeoutputadapter.h"
#include "serialize/kvr_memorystream.h"

#include <gtest/gtest.h>

#include <memory>

namespace kvr {
namespace {

using test::BoneWorld;
using test::makeChain;

TEST(Character, ListsItsBonesRootFirstAndFindsThemByExactName)
{
    std::unique_ptr<Character> character(makeChain(Point()));
    ASSERT_EQ(character->getBoneCount(), 3u);
    EXPECT_EQ(character->getBone(0u), character->getRootBone());
    EXPECT_EQ(character->getBone(1u)->getName(), "middle");
    EXPECT_EQ(character->getBoneIndex("tip"), 2);
    // One past the last index and a name in the wrong case both give null, while an index lookup
    // that finds nothing gives -1.
    EXPECT_EQ(character->getBone(3u), nullptr);
    EXPECT_EQ(character->getBone("Tip"), nullptr);
    EXPECT_EQ(character->getBoneIndex("nothing"), -1);

    Bone* middle = character->getBone("middle");
    Bone* tip = character->getBone("tip");
    // A virtual bone finds the nearest simulated bone above it, but a simulated bone is its own
    // answer and not its parent's.
    EXPECT_EQ(middle->getParentSimulatedBone(), character->getRootBone());
    EXPECT_EQ(tip->getParentSimulatedBone(), tip);
    EXPECT_EQ(middle->getRigidBody(), nullptr);
    EXPECT_NE(tip->getRigidBody(), nullptr);
}

// Mass is gathered down the tree as far as the next simulated bone, which starts a body of its
// own. Otherwise the tip's kilogram would count twice.
TEST(Character, ABodyCarriesTheMassOfTheVirtualBonesBelowItButNotOfTheNextSimulatedOne)
{
    std::unique_ptr<Character> character(makeChain(Point()));
    // Root 2 and middle 1; the tip (mass 1) has its own body.
    EXPECT_FLOAT_EQ(character->getRootBone()->getRigidBody()->getMass(), 3.0f);
    EXPECT_FLOAT_EQ(character->getBone("tip")->getRigidBody()->getMass(), 1.0f);
    // The root's mass sits at the sphere midway to the middle bone (x = 0.25), the middle's at
    // the one midway to the tip (x = 0.75): (2 * 0.25 + 1 * 0.75) / 3.
    EXPECT_NEAR(character->getRootBone()->getRigidBody()->getOrigin().getX(), 1.25f / 3.0f, 1e-5f);
}

TEST(Character, GeometriesSpanABoneAndAnAncestorWithOnlyVirtualBonesBetween)
{
    std::unique_ptr<Character> character(makeChain(Point()));
    Bone* root = character->getRootBone();
    Bone* tip = character->getBone("tip");
    // The tip is passed first on purpose: the capsule still comes out with the ancestor as bone 1.
    character->insertGeometry(tip, root, 0.1f, 1u);
    // This is a reference to the element's own list, so the later size checks see each change.
    const Array<CharacterGeometry*>& capsules = character->getCharacterElement()->getGeometries();
    ASSERT_EQ(capsules.getSize(), 1u);
    EXPECT_EQ(capsules[0]->getBone1(), root);
    EXPECT_EQ(capsules[0]->getBone2(), tip);
    EXPECT_EQ(character->getGeometryCollisionGroupMask("root", "tip"), 1u);

    // A second branch below the root: its bone and the tip lie on different branches.
    Bone* side = new Bone("side", Frame(Point(0.0f, 0.5f, 0.0f)), root);
    {
        // The braces limit the expected error to this one call.
        test::ExpectedErrors expected("Bones must be on the same branch");
        character->insertGeometry(side, tip, 0.1f, 1u);
    }
    {
        // This single call reports both messages, and each is matched by a part of its text.
        test::ExpectedErrors expected({"Cannot insert geometry between the same bone.", "Bones must be on"});
        character->insertGeometry(tip, tip, 0.1f, 1u);
    }
    {
        // An unknown name finds no bone, so a call by name ends in the error for a null bone.
        test::ExpectedErrors expected("Cannot insert geometry with NULL bone.");
        character->insertGeometry("root", "nobody", 0.1f, 1u);
    }
    // None of the three refused calls may leave a capsule behind.
    EXPECT_EQ(capsules.getSize(), 1u);
    // One end at the root is enough for the capsule to go, although its other end is the tip.
    character->removeBoneGeometries(root);
    EXPECT_EQ(capsules.getSize(), 0u);
}

TEST(Character, InAnEngineItsBonesAreItemsAndItsBodiesFall)
{
    BoneWorld world;
    Character* character = makeChain(Point(0.0f, 5.0f, 0.0f));
    world.engine.insert(character);
    // Inserting the character alone must bring in its bones, each as a managed item.
    for (Bone* bone : character->getBones()) {
        EXPECT_TRUE(world.engine.contains(bone));
        EXPECT_TRUE(bone->isManaged());
    }
    CharacterRigidBody* rootBody = character->getRootBone()->getRigidBody();
    EXPECT_TRUE(world.engine.contains(rootBody));
    const float start = rootBody->getOrigin().getY();
    world.step(30);
    // The bound is a quarter second of free fall at 10 m/s², 0.5 * 10 * 0.25 * 0.25 = 0.3125 m, so
    // the test does not hang on the exact integration.
    EXPECT_LT(rootBody->getOrigin().getY(), start - 0.5f * 10.0f * 0.25f * 0.25f);
    // The bone follows its body.
    EXPECT_NEAR(character->getRootBone()->getAbsoluteFrame().getOrigin().getY(), rootBody->getOrigin().getY(), 1e-4f);
}

TEST(Character, RemovalTakesBonesBodiesAndConnectionOutOfTheEngine)
{
    BoneWorld world;
    Character* character = makeChain(Point());
    // Counted before insertion. Comparing totals after removal also catches bodies or connections
    // left behind, which the check of the bones would miss.
    const unsigned int before = world.engine.getItems().getSize();
    world.engine.insert(character);
    world.step(2);
    world.engine.remove(character);
    EXPECT_EQ(world.engine.getItems().getSize(), before);
    for (Bone* bone : character->getBones())
        EXPECT_FALSE(world.engine.contains(bone));
    // The removed character must still be whole, with its bones in the same order and fit to be
    // stepped again.
    world.engine.insert(character);
    world.step(2);
    EXPECT_EQ(character->getBone(0u)->getName(), "root");
    EXPECT_EQ(character->getBone(2u)->getName(), "tip");
}

TEST(Character, InAnEngineWithoutARigidBodyModuleItIsReportedAndMakesNoRows)
{
    // Characters alone: nothing can solve a row, so touching capsules with internal collisions
    // on must step, leave and come back without touching the missing module.
    Engine engine(new DefaultProximityDetector);
    engine.insert(new CharacterModule);
    Character* character = makeChain(Point());
    // The two capsules share the middle bone and therefore touch there, and the full masks rule
    // out no group, so a row would be wanted in every step.
    character->insertGeometry("root", "middle", 0.2f, 0xFFFFFFFFu);
    character->insertGeometry("middle", "tip", 0.2f, 0xFFFFFFFFu);
    character->setInternalCollisions(true);
    {
        // The missing module is reported once on insertion, outside the loop of steps that
        // follows.
        test::ExpectedErrors expected("RigidBodyModule not found in engine!");
        engine.insert(character);
    }
    EXPECT_EQ(nullptr, character->getRigidBodyModule());
    for (int i = 0; i < 3; ++i)
        engine.simulate(test::kBoneStep);
    engine.remove(character);
    EXPECT_FALSE(engine.contains(character->getRootBone()));
    // After removal the character is the test's to delete. The character module stays in the
    // engine and goes with destroyAll, and the flush comes after both.
    delete character;
    engine.destroyAll();
    MemoryManager::flush(0);
}

TEST(Bone, SwitchingTypesInAnEngineLeavesExactlyOneInsertedBody)
{
    BoneWorld world;
    Character* character = makeChain(Point());
    world.engine.insert(character);
    Bone* middle = character->getBone("middle");
    middle->setType(Bone::kSimulated);
    ASSERT_NE(middle->getRigidBody(), nullptr);
    // The new body is in the engine at once, before a step has run.
    EXPECT_TRUE(world.engine.contains(middle->getRigidBody()));
    world.step();
    middle->setType(Bone::kVirtual);
    EXPECT_EQ(middle->getRigidBody(), nullptr);
    // Stepping after the switch would expose anything still pointing to the body that is gone.
    world.step();
    // The request is refused with a warning and leaves the root simulated, so a character keeps a
    // body at its top.
    character->getRootBone()->setType(Bone::kVirtual);
    EXPECT_TRUE(test::contains(test::warnings(), "Cannot set root bone to virtual!"));
    EXPECT_TRUE(character->getRootBone()->isSimulated());
}

TEST(Bone, DynamicsFromThePreviousFrameCarryTheBodyOnTheWayItCame)
{
    BoneWorld world;
    Character* character = makeChain(Point(1.0f, 2.0f, 3.0f));
    world.engine.insert(character);
    Bone* root = character->getRootBone();
    Frame previous = root->getFrame();
    // The previous frame lies 0.1 m back along x and 0.05 rad back about z. Over 0.1 s that makes
    // about 1 m/s and 0.5 rad/s.
    previous.translate(Vector(-0.1f, 0.0f, 0.0f));
    previous.rotate(Vector(0.0f, 0.0f, -0.05f));
    root->setDynamicsFromPreviousFrame(previous, 0.1f);
    EXPECT_NEAR(root->getRigidBody()->getAngularVelocity().getZ(), 0.5f, 1e-3f);
    // The centre of mass lies off the bone's origin, so the turn adds to its speed.
    EXPECT_GT(root->getRigidBody()->getVelocity().getX(), 0.9f);
}

TEST(Bone, ALoneSimulatedBoneDeletesItsHungElementOnce)
{
    RBSphereGeometry sphere(0.2f);
    Bone* bone = new Bone("lone", Frame(), 1.0f, nullptr);
    RBSphereElement* element = new RBSphereElement(&sphere, nullptr);
    bone->insertRBElement(element, false);
    // The element is now known to the bone and to its body, and only one of them may delete it.
    // The test has no check after the delete: a second one would show up as a crash or in a memory
    // checker.
    EXPECT_EQ(element->getRigidBody(), bone->getRigidBody());
    delete bone;
}

TEST(Bone, CannotBeClonedOnItsOwn)
{
    std::unique_ptr<Character> character(makeChain(Point()));
    test::ExpectedErrors expected("cannot be cloned on its own");
    EXPECT_EQ(character->getRootBone()->clone(), nullptr);
}

TEST(Character, ACloneHasItsOwnBonesInTheSameOrderAndSavingKeepsHungElementsInPlace)
{
    BoneWorld world;
    RBSphereGeometry sphere(0.2f);
    Character* character = makeChain(Point(0.0f, 3.0f, 0.0f));
    RBSphereElement* element = new RBSphereElement(&sphere, nullptr);
    character->getRootBone()->insertRBElement(element, true);
    character->insertGeometry("root", "tip", 0.1f, 3u);
    character->setJointErrorCompensation(true);
    // Turned on here so that the copy can be seen to come back with it off.
    character->setInternalCollisions(true);
    world.engine.insert(character);
    world.step();
    CharacterRigidBody* rootBody = character->getRootBone()->getRigidBody();
    // Settles where the element is before cloning. Without it, the comparison after the clone
    // would prove nothing.
    ASSERT_EQ(element->getRigidBody(), rootBody);

    Character* copy = character->clone(&world.engine);
    ASSERT_NE(copy, nullptr);
    // Saving left the element where it was.
    EXPECT_EQ(element->getRigidBody(), rootBody);
    ASSERT_EQ(copy->getBoneCount(), 3u);
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_NE(copy->getBone(i), character->getBone(i));
        EXPECT_EQ(copy->getBone(i)->getName(), character->getBone(i)->getName());
        // A copied bone that still named the original as its character would pass the name check
        // but not this one.
        EXPECT_EQ(copy->getBone(i)->getCharacter(), copy);
    }
    EXPECT_EQ(copy->getRootBone(), copy->getBone(0u));
    EXPECT_TRUE(copy->hasJointErrorCompensation());
    // Unlike joint error compensation, internal collisions are not carried over; the copy starts
    // without them, as a new character does.
    EXPECT_FALSE(copy->hasInternalCollisions());
    EXPECT_EQ(copy->getGeometryCollisionGroupMask("root", "tip"), 3u);
    ASSERT_NE(copy->getMaterial(), nullptr);
    // The copy has a material of its own with the same values, so changing one figure's friction
    // leaves the other's alone.
    EXPECT_NE(copy->getMaterial(), character->getMaterial());
    EXPECT_FLOAT_EQ(copy->getMaterial()->getNominalStaticFriction(), 0.95f);
    // The copy's element is stored once, with its bone, and not again with the body.
    Bone* copyRoot = copy->getRootBone();
    ASSERT_EQ(copyRoot->getRBElementCount(), 1u);
    EXPECT_TRUE(copyRoot->areRBElementInteractionsBlocked(0));
    // The clone comes back outside the engine and has to be inserted by the caller.
    world.engine.insert(copy);
    world.step(10);
    // Counted on the body and not on the bone: an element stored with both would hang here twice
    // after the steps.
    int bodyElements = 0;
    for (Element* e = copyRoot->getRigidBody()->getElements().getFirst(); e; e = e->getNextInList())
        ++bodyElements;
    EXPECT_EQ(bodyElements, 1);
    // The items must go while the sphere still exists, because it is declared after the world and
    // destroyed first.
    world.engine.destroyAll();
    // The geometry is the test's; every element that used it is gone.
}

TEST(Character, CloningOutsideAnEngineNeedsAnEngineWithASerializeModule)
{
    BoneWorld world;
    std::unique_ptr<Character> character(makeChain(Point()));
    {
        // With no engine of its own and none passed in, the character has no serialize module to
        // copy through, so it reports both errors and returns null.
        test::ExpectedErrors expected(
            {"Character must be inserted into engine to be cloned", "Engine pointer is NULL"});
        EXPECT_EQ(character->clone(), nullptr);
    }
    // The engine passed in only lends its serialize module; the copy is not inserted, and the
    // caller owns it.
    std::unique_ptr<Character> copy(character->clone(&world.engine));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getEngine(), nullptr);
    EXPECT_EQ(copy->getBoneCount(), 3u);
}

} // namespace
} // namespace kvr

namespace kvr {
namespace {

/// Writes every item of `from` to memory and reads them all into `to`.
void copyWorld(test::BoneWorld& from, test::BoneWorld& to)
{
    GrowableMemoryBuffer buffer;
    {
        // The writer and its stream end with this block, so the content is complete before the
        // buffer is read. The buffer lives outside it.
        MemoryOutputStream stream(&buffer);
        BinarySerializeOutputAdapter out(&stream, from.serializer);
        out.writeAllItems(&from.engine, true);
        out.close();
    }
    // Writing leaves the position at the end of the data, so reading has to start from the
    // beginning again.
    buffer.seek(0);
    MemoryInputStream stream(&buffer);
    // Reading uses the target world's serialize module, as writing used the source's.
    BinarySerializeInputAdapter in(&stream, to.serializer);
    in.readAllItems(&to.engine);
    in.close();
}

TEST(Character, AWholeEngineReloadsWithOneCharacterThatOwnsItsParts)
{
    test::BoneWorld world;
    Character* character = test::makeChain(Point(0.0f, 2.0f, 0.0f));
    character->insertGeometry("root", "tip", 0.1f, 1u);
    character->getBone("tip")->setJoint(new CharacterJointBall);
    world.engine.insert(character);
    world.step(3);

    test::BoneWorld loaded;
    copyWorld(world, loaded);
    Character* copy = nullptr;
    // Counted over all items, so that a part stored both by itself and with its owner would show
    // up as a second one.
    int characters = 0;
    int joints = 0;
    for (Item* item : loaded.engine.getItems()) {
        if (item->hasCapability(ClassId::kCharacter)) {
            copy = static_cast<Character*>(item);
            ++characters;
        }
        if (item->hasCapability(ClassId::kCharacterJoint))
            ++joints;
    }
    // The joint is stored with its bone only, and comes back with it.
    EXPECT_EQ(characters, 1);
    EXPECT_EQ(joints, 1);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getBoneCount(), 3u);
    for (Bone* bone : copy->getBones()) {
        EXPECT_TRUE(bone->isManaged());
        EXPECT_TRUE(loaded.engine.contains(bone));
        if (bone->getRigidBody()) {
            EXPECT_TRUE(bone->getRigidBody()->isManaged());
        }
    }
    EXPECT_NEAR(copy->getRootBone()->getRigidBody()->getOrigin().getY(),
        character->getRootBone()->getRigidBody()->getOrigin().getY(), 1e-5f);
    const CharacterJoint* joint = copy->getBone("tip")->getJoint();
    ASSERT_NE(joint, nullptr);
    // The joint must be active right after loading, before the loaded world has made a step.
    EXPECT_TRUE(joint->isInserted());
    EXPECT_EQ(joint->getChildBone(), copy->getBone("tip"));
    loaded.step(10);
}

} // namespace
} // namespace kvr

namespace kvr {
namespace {

/// A character written on its own, whose bytes a test may damage before reading them back.
class StoredCharacter {
public:
    explicit StoredCharacter(test::BoneWorld& world)
        : m_world(world)
    {
        // The character dies with the constructor, and from then on only its bytes are left.
        std::unique_ptr<Character> character(test::makeChain(Point()));
        MemoryOutputStream stream(&m_buffer);
        BinarySerializeOutputAdapter out(&stream);
        m_identifier = out.writeItem(character.get(), true, String("c"));
        out.close();
        findBoneList();
    }

    /// Overwrites the identifier of reference `index` of the character's list: the bones in
    /// order, then the root.
    void setReference(unsigned int index, unsigned int identifier) { writeWord(m_list + 4 + 8 * index, identifier); }
    // After the 4-byte count each reference takes 8 bytes, an identifier and an empty name.
    // Reference 3, the root's, is therefore at 4 + 24 = 28.
    unsigned int reference(unsigned int index) const { return readWord(m_list + 4 + 8 * index); }
    unsigned int identifier() const { return m_identifier; }

    Item* read()
    {
        // Rewinding first lets the same bytes be read more than once.
        m_buffer.seek(0);
        ItemContainer container;
        MemoryInputStream stream(&m_buffer);
        BinarySerializeInputAdapter in(&stream, m_world.serializer);
        Item* item = in.readItem(m_identifier, &container);
        in.close();
        // The item is taken out of the local container so that it does not stay tied to it; the
        // caller then owns it. Refused content gives null.
        if (item)
            container.remove(item);
        return item;
    }

private:
    unsigned int readWord(unsigned int at) const
    {
        const unsigned char* data = m_buffer.getData() + at;
        // Words are stored with the highest byte first. The casts come before the shifts because a
        // byte promoted to a signed int could overflow when shifted by 24.
        return (unsigned(data[0]) << 24) | (unsigned(data[1]) << 16) | (unsigned(data[2]) << 8) | data[3];
    }
    void writeWord(unsigned int at, unsigned int value)
    {
        unsigned char* data = m_buffer.getData() + at;
        // The shifts run 24, 16, 8, 0, so 0x01020304 is written as 01 02 03 04, matching readWord.
        for (int i = 0; i < 4; ++i)
            data[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
    }
    /// The count 3, three references with empty names and the root's, equal to the first.
    void findBoneList()
    {
        // The pattern is 36 bytes long: the count and four references of 8 bytes. The bound keeps
        // the last word read, at + 32, inside the buffer. The search moves byte by byte, since the
        // list need not be aligned.
        for (unsigned int at = 0; at + 36 <= m_buffer.getSize(); ++at) {
            if (readWord(at) != 3)
                continue;
            bool names = true;
            // Each of the four entries needs an identifier that is not zero and an empty name,
            // which makes a chance match on the number 3 unlikely.
            for (unsigned int i = 0; i < 4; ++i)
                names = names && readWord(at + 8 + 8 * i) == 0 && readWord(at + 4 + 8 * i) != 0;
            if (names && readWord(at + 4) == readWord(at + 28)) {
                m_list = at;
                return;
            }
        }
        // This marks the test as failed but does not stop it; m_list then stays 0.
        ADD_FAILURE() << "no bone list in the stored character";
    }

    // Only a reference is held, so the world must outlive this object.
    test::BoneWorld& m_world;
    GrowableMemoryBuffer m_buffer;
    unsigned int m_identifier = 0;
    unsigned int m_list = 0;
};

TEST(Character, StoredBonesAreCheckedForClassRootAndTreeShape)
{
    test::BoneWorld world;
    {
        // The untouched bytes must load first, or the refusals below could have some other cause
        // than the damage.
        StoredCharacter sound(world);
        std::unique_ptr<Item> copy(sound.read());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(static_cast<Character*>(copy.get())->getBoneCount(), 3u);
    }
    // The identifier of reference `from` is written over reference `index`; ~0u stands for the
    // character's own identifier. So {3, 1} makes the middle bone the root, and {2, 0} lists the
    // root twice and loses the tip.
    struct Damage {
        const char* what;
        unsigned int index;
        unsigned int from;
    };
    // Reference 3 is the root; the bones are root, middle, tip.
    const Damage damages[] = {
        {"a root that has a parent", 3, 1},
        {"a bone listed twice and one left out", 2, 0},
        {"a bone that is the character", 1, ~0u},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        // Every case starts from freshly written bytes, so that damage does not add up.
        StoredCharacter stored(world);
        stored.setReference(damage.index, damage.from == ~0u ? stored.identifier() : stored.reference(damage.from));
        test::ExpectedErrors expected("damaged content");
        EXPECT_EQ(stored.read(), nullptr);
    }
}

} // namespace
} // namespace kvr

namespace kvr {
namespace {

/// Counts the motion events it receives and keeps the bone count of the last.
class MotionLog : public EventHandler {
public:
    void handleEvent(Event* event) override
    {
        // A handler may be given events of other classes, and the cast below is valid only for
        // motion events.
        if (!event->hasCapability(ClassId::kCharacterMotionEvent))
            return;
        ++events;
        bones = static_cast<CharacterMotionEvent*>(event)->getBoneCount();
    }
    int events = 0;
    unsigned int bones = 0;
};

TEST(Character, AThrownCharacterIsJointedFromItsFirstStep)
{
    test::BoneWorld world;
    Bone* root = new Bone("root", Frame(Point(0.0f, 5.0f, 0.0f)), 1.0f, nullptr);
    Bone* arm = new Bone("arm", Frame(Point(0.5f, 0.0f, 0.0f)), 1.0f, root);
    arm->setJoint(new CharacterJointBall);
    Character* character = new Character(root);
    // Every body gets the same velocity, so a correct joint has nothing to pull straight, while
    // one built from positions taken after a body had moved would show a wrong offset.
    for (Bone* bone : character->getBones())
        bone->getRigidBody()->setVelocity(Vector(10.0f, 0.0f, 0.0f), true);
    world.engine.insert(character);
    // The joint holds from the start: its point is the arm's offset as built, not as drifted.
    ASSERT_TRUE(arm->getJoint()->isInserted());
    EXPECT_NEAR(arm->getJoint()->getJointPoint().getX(), 0.5f, 1e-5f);
    world.step(30);
    // Measured between the bones' origins in the world; 0.02 leaves room for the solver's error
    // over 30 steps.
    const float gap = root->getAbsoluteFrame().getOrigin().getDistanceTo(arm->getAbsoluteFrame().getOrigin());
    EXPECT_NEAR(gap, 0.5f, 0.02f);
    // The figure has travelled far along x by now, yet the value is still 0.5: the joint point is
    // kept relative to the parent side and not in the world.
    EXPECT_NEAR(arm->getJoint()->getJointPoint().getX(), 0.5f, 1e-5f);
}

TEST(Character, AMotionHandlerGetsOneEventPerStepWithTheBones)
{
    test::BoneWorld world;
    MotionLog log;
    Character* character = test::makeChain(Point());
    EXPECT_FALSE(character->hasInternalCollisions());
    world.engine.insert(character);
    world.step(2);
    // Two steps without a handler must leave the log empty, so the 3 below comes only from the
    // three steps after it is set.
    EXPECT_EQ(log.events, 0);
    character->setMotionEventHandler(&log);
    world.step(3);
    EXPECT_EQ(log.events, 3);
    EXPECT_EQ(log.bones, 3u);
    // The log is declared after the world and destroyed before it, so the character must let go of
    // it first.
    character->setMotionEventHandler(nullptr);
    world.step();
    EXPECT_EQ(log.events, 3);
}

} // namespace
} // namespace kvr

namespace kvr {
namespace {

// Reads a word with its highest byte first, like StoredCharacter::readWord, but at any place in a
// whole engine's content. The caller keeps at + 3 inside the buffer.
unsigned int wordAt(const GrowableMemoryBuffer& buffer, unsigned int at)
{
    const unsigned char* data = buffer.getData() + at;
    return (unsigned(data[0]) << 24) | (unsigned(data[1]) << 16) | (unsigned(data[2]) << 8) | data[3];
}

TEST(Character, ADamagedCharacterBesideAJointToItsBodyLeavesTheEngineWhole)
{
    // A rigid-body joint to the character's root body, stored before the character: the body comes
    // back with the joint, before the character that is refused.
    test::BoneWorld world;
    Character* character = test::makeChain(Point(0.0f, 2.0f, 0.0f));
    world.engine.insert(character);
    RigidBody* post = new RigidBody(Frame(Point(0.0f, 3.0f, 0.0f)));
    world.engine.insert(post);
    world.engine.insert(new RBBallJoint(post, character->getRootBone()->getRigidBody(), Point(0.0f, 2.5f, 0.0f), true));
    // Taking the character out and putting it back moves it behind the joint in the engine's
    // items, and so behind it in the stored content.
    world.engine.remove(character);
    world.engine.insert(character);
    world.step();

    GrowableMemoryBuffer buffer;
    {
        MemoryOutputStream stream(&buffer);
        BinarySerializeOutputAdapter out(&stream, world.serializer);
        out.writeAllItems(&world.engine, true);
        out.close();
    }
    // The root's reference becomes the middle bone's, which has a parent.
    bool damaged = false;
    // The same 36-byte list as in StoredCharacter is searched for, by its count of 3 and a root
    // reference equal to the first bone's. The loop ends at the first match, so only one list is
    // changed.
    for (unsigned int at = 0; at + 36 <= buffer.getSize() && !damaged; ++at) {
        if (wordAt(buffer, at) != 3 || wordAt(buffer, at + 4) != wordAt(buffer, at + 28))
            continue;
        // The root's identifier is at offset 28 and the middle bone's at 12, the second of the
        // 8-byte entries after the count.
        unsigned char* root = buffer.getData() + at + 28;
        const unsigned char* middle = buffer.getData() + at + 12;
        for (int i = 0; i < 4; ++i)
            root[i] = middle[i];
        damaged = true;
    }
    // If no list was found the content would still be sound, and the rest of the test would check
    // nothing of the refusal.
    ASSERT_TRUE(damaged);

    test::BoneWorld loaded;
    {
        test::ExpectedErrors expected("damaged content");
        buffer.seek(0);
        MemoryInputStream stream(&buffer);
        BinarySerializeInputAdapter in(&stream, loaded.serializer);
        in.readAllItems(&loaded.engine);
        in.close();
    }
    for (const Item* item : loaded.engine.getItems())
        EXPECT_FALSE(item->hasCapability(ClassId::kCharacter));
    // The joint came back with a body whose character was refused. Stepping shows that neither
    // still leans on the discarded character.
    loaded.step(5);
}

} // namespace
} // namespace kvr

namespace kvr {
namespace {

TEST(Character, MovingAndTurningTheFigureCarriesEveryBoneAndBody)
{
    test::BoneWorld world;
    // Without gravity the single step at the end has no fall to add to the positions.
    world.engine.setGravity(0.0f, 0.0f, 0.0f);
    Character* character = test::makeChain(Point(1.0f, 1.0f, 0.0f));
    world.engine.insert(character);
    Bone* middle = character->getBone("middle");
    Bone* tip = character->getBone("tip");
    const Point tipBody = tip->getRigidBody()->getOrigin();

    character->translate(Vector(0.0f, 0.0f, 2.0f));
    EXPECT_NEAR(character->getRootBone()->getFrame().getOrigin().getZ(), 2.0f, 1e-5f);
    EXPECT_NEAR(tip->getRigidBody()->getOrigin().getZ(), tipBody.getZ() + 2.0f, 1e-5f);
    // The middle bone has no body; its place follows from the root's at once, without a step.
    EXPECT_NEAR(middle->getAbsoluteFrame().getOrigin().getZ(), 2.0f, 1e-5f);

    // A quarter turn about y through the root: the chain along +x now points along -z.
    character->rotate(Vector(0.0f, 0.5f * kPi, 0.0f));
    const Point root = character->getRootBone()->getAbsoluteFrame().getOrigin();
    const Point end = tip->getAbsoluteFrame().getOrigin();
    EXPECT_NEAR(end.getX(), root.getX(), 1e-4f);
    // The tip is 1 m from the root. A quarter turn about y takes (1, 0, 0) to (0, 0, -1), so with
    // the root at z = 2 the tip ends at z = 1.
    EXPECT_NEAR(end.getZ(), root.getZ() - 1.0f, 1e-4f);
    EXPECT_NEAR(tip->getRigidBody()->getOrigin().getZ(), root.getZ() - 1.0f, 1e-4f);
    world.step();
    // In a step the bones follow their bodies, so a turn that had reached only the bones would be
    // undone here.
    EXPECT_NEAR(tip->getAbsoluteFrame().getOrigin().getZ(), root.getZ() - 1.0f, 1e-3f);
}

} // namespace
} // namespace kvr
