// Characters read from scene files: the "character" element and its children.

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterelement.h"
#include "character/kvr_characterfactory.h"
#include "character/kvr_charactergeometry.h"
#include "character/kvr_characterjointball.h"
#include "character/kvr_characterjointhinge.h"
#include "character/kvr_charactermodule.h"
#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_eventhandler.h"
#include "kvr_matrix.h"
#include "kvr_memorymanager.h"
#include "kvr_testsupport.h"
#include "kvr_userdataevent.h"
#include "reader/kvr_readermodule.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvr {
namespace {

// Absolute tolerance for lengths and angles that come out of frame or vector arithmetic; values
// that are merely handed through are compared with EXPECT_FLOAT_EQ instead.
constexpr float kTolerance = 1e-5f;

// An engine with reader, rigid body and character modules, fresh for each scene, so that a name
// looked up can only come from the scene loaded into it. It can't be copied, since its destructor
// clears the engine and flushes the memory manager.
class SceneWorld {
public:
    SceneWorld()
        : engine(new DefaultProximityDetector)
        , reader(new ReaderModule)
    {
        engine.insert(reader);
        engine.insert(new RigidBodyModule(new KestrionSolver));
        engine.insert(new CharacterModule);
    }
    ~SceneWorld()
    {
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    SceneWorld(const SceneWorld&) = delete;
    SceneWorld& operator=(const SceneWorld&) = delete;

    // On false, the reason can be read from the reader's getErrorMessage, which the tests print.
    bool load(const std::string& scene) { return reader->loadXMLFromString(scene.c_str()); }
    // Gives null both for an unknown name and for an item of another class; the capability check
    // is what makes the cast valid.
    Character* character(const char* name)
    {
        Item* item = engine.find(name);
        return item && item->hasCapability(Character::classID()) ? static_cast<Character*>(item) : nullptr;
    }

    Engine engine;
    // Borrowed: the engine takes the reader over on insertion, so the destructor doesn't delete it
    // separately.
    ReaderModule* reader;
};

/// The first character element other than the default one.
const CharacterElement* extraElement(const Character& character)
{
    // A character's list may also hold elements of other classes, hence the capability check
    // before the cast. Null means that there is only the default element, which
    // expectSameGeometries then reports as a failure.
    for (const Element* e = character.getElements().getFirst(); e; e = e->getNextInList())
        if (e != character.getCharacterElement() && e->hasCapability(CharacterElement::classID()))
            return static_cast<const CharacterElement*>(e);
    return nullptr;
}

void expectSameFrame(const Frame& a, const Frame& b, const std::string& what)
{
    EXPECT_NEAR(a.getOrigin().getDistanceTo(b.getOrigin()), 0.0f, kTolerance) << what;
    // The rotation vector from one base to the other has the angle between them as its length, so
    // one number covers all three axes.
    EXPECT_NEAR(a.getBase().getRotationVectorTo(b.getBase()).getLength(), 0.0f, kTolerance) << what;
}

// Capsules are paired by index, so both sides must have received them in the same order. Their
// bones are compared by name because each character has bones of its own, and the pointers would
// never match.
void expectSameGeometries(const CharacterElement* a, const CharacterElement* b)
{
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->getGeometries().getSize(), b->getGeometries().getSize());
    EXPECT_EQ(a->getInteractionLayer(), b->getInteractionLayer());
    for (unsigned int i = 0; i < a->getGeometries().getSize(); ++i) {
        const CharacterGeometry* g = a->getGeometries()[i];
        const CharacterGeometry* h = b->getGeometries()[i];
        EXPECT_EQ(g->getBone1()->getName(), h->getBone1()->getName());
        EXPECT_EQ(g->getBone2()->getName(), h->getBone2()->getName());
        EXPECT_FLOAT_EQ(g->getRadius(), h->getRadius());
        EXPECT_EQ(g->getCollisionGroupMask(), h->getCollisionGroupMask());
    }
}

/// Bones in the same order with the same frames, masses, kinds, joints and hung elements, and
/// the same capsules.
void expectSameCharacter(const Character& a, const Character& b)
{
    // A failed ASSERT returns from this helper only, not from the calling test; here it keeps the
    // loop from asking b for bones it doesn't have.
    ASSERT_EQ(a.getBoneCount(), b.getBoneCount());
    for (unsigned int i = 0; i < a.getBoneCount(); ++i) {
        const Bone* x = a.getBone(i);
        const Bone* y = b.getBone(i);
        const std::string name = x->getName().getArray();
        EXPECT_EQ(x->getName(), y->getName()) << i;
        expectSameFrame(x->getFrame(), y->getFrame(), name);
        EXPECT_FLOAT_EQ(x->getMass(), y->getMass()) << name;
        EXPECT_EQ(x->getType(), y->getType()) << name;
        ASSERT_EQ(x->getRBElementCount(), y->getRBElementCount()) << name;
        for (unsigned int e = 0; e < x->getRBElementCount(); ++e)
            expectSameFrame(x->getRBElementFrame(e), y->getRBElementFrame(e), name + " element");
        const CharacterJoint* j = x->getJoint();
        const CharacterJoint* k = y->getJoint();
        // Either both bones have a joint or neither does; past this check, testing j alone is
        // enough for both.
        ASSERT_EQ(j == nullptr, k == nullptr) << name;
        if (!j)
            continue;
        ASSERT_EQ(j->getType(), k->getType()) << name;
        EXPECT_FLOAT_EQ(j->getDamping(), k->getDamping()) << name;
        // The types were found equal just above, so one test decides the cast for both joints.
        // Whatever is not a hinge is taken for a ball joint.
        if (j->getType() == kCharacterJointHinge) {
            auto* hj = static_cast<const CharacterJointHinge*>(j);
            auto* hk = static_cast<const CharacterJointHinge*>(k);
            EXPECT_NEAR(hj->getMinBend(), hk->getMinBend(), kTolerance) << name;
            EXPECT_NEAR(hj->getMaxBend(), hk->getMaxBend(), kTolerance) << name;
            EXPECT_NEAR((Vector(hj->getAxis()) - Vector(hk->getAxis())).getLength(), 0.0f, kTolerance) << name;
        } else {
            auto* bj = static_cast<const CharacterJointBall*>(j);
            auto* bk = static_cast<const CharacterJointBall*>(k);
            // A hinge's cone comes from its bend range once it is in an engine; a ball's is its own.
            EXPECT_FLOAT_EQ(bj->getConeLimitAngle(), bk->getConeLimitAngle()) << name;
            EXPECT_FLOAT_EQ(bj->getMinTwistLimitAngle(), bk->getMinTwistLimitAngle()) << name;
            EXPECT_FLOAT_EQ(bj->getMaxTwistLimitAngle(), bk->getMaxTwistLimitAngle()) << name;
            EXPECT_NEAR((Vector(bj->getBoneVector()) - Vector(bk->getBoneVector())).getLength(), 0.0f, kTolerance)
                << name;
        }
    }
    expectSameGeometries(a.getCharacterElement(), b.getCharacterElement());
    // Only the first extra element of each character is compared, which is enough for the figure
    // with its single one.
    expectSameGeometries(extraElement(a), extraElement(b));
}

// A small figure: a pelvis with a chest and a leg of two bones, one of them virtual with a
// sphere hung on it. Frames as the factory gets them, relative to the parent.
const Frame kPelvis(Point(0.0f, 1.0f, 0.0f));
// The only turned frame of the figure: 0.2 radians about z, the same rotation vector that the
// scenes write as "0 0 0.2".
const Frame kChest(Matrix::createRotation(Vector(0.0f, 0.0f, 0.2f)), Point(0.0f, 0.3f, 0.0f));
const Frame kThigh(Point(0.1f, -0.1f, 0.0f));
const Frame kFoot(Point(0.0f, -0.4f, 0.0f));

// Builds the figure that both scenes describe. Bones go in as the scenes nest them, pelvis, thigh,
// foot, chest, because expectSameCharacter pairs them by index. The knob and the grip are only
// referred to, so they must outlive the character.
void fillFactory(CharacterFactory& factory, RBSphereGeometry* knob, RBMaterial* grip)
{
    const bool absolute = factory.getCoordinateType() == CharacterFactory::kAbsolute;
    const Frame chest = absolute ? kPelvis.transformToParent(kChest) : kChest;
    const Frame thigh = absolute ? kPelvis.transformToParent(kThigh) : kThigh;
    // Chains the offsets down from the pelvis: x is 0 + 0.1 + 0 = 0.1 and y is 1 - 0.1 - 0.4 =
    // 0.5, the foot's origin in the absolute scene. A relative factory gets kFoot unchanged.
    const Frame foot = absolute ? kPelvis.transformToParent(kThigh).transformToParent(kFoot) : kFoot;
    factory.insertBone("pelvis", "", kPelvis, 2.0f, true);
    factory.insertBone("thigh", "pelvis", thigh, 1.0f, true);
    factory.setHingeJoint("thigh", Direction(1, 0, 0, true), Direction(0, -1, 0, true), 0.0f, 1.5f, 0.1f);
    factory.insertBone("foot", "thigh", foot, 0.0f, false);
    // The closing false leaves the sphere's interactions unblocked, as blockinteractions="false"
    // does in the scenes.
    factory.insertRBElement("foot", new RBSphereElement(knob, nullptr, Frame(Point(0.0f, -0.05f, 0.0f))), false);
    factory.insertBone("chest", "pelvis", chest, 1.5f, true);
    // In the parent's frame, which is not turned.
    const Direction up(0, 1, 0, true);
    // After the two directions come the cone angle, the least and the greatest twist and the
    // damping. The scenes leave damping out for this joint, so 0 is also the reader's default.
    factory.setBallJoint("chest", up, up, 0.5f, -0.1f, 0.3f, 0.0f);
    // The scenes give this capsule no collision group mask, so the full mask here checks the
    // reader's default.
    factory.insertGeometry("pelvis", "chest", 0.1f, 0xffffffffu, "");
    factory.insertElement("elm0", 2u, grip);
    factory.insertGeometry("thigh", "foot", 0.05f, 3u, "elm0");
}

// The same figure with some detours that must not show in the result. The enclosing frame at 5 5 5
// doesn't move the bones, the hinge axis of length 2 is brought to unit length, and the chest's
// frame child replaces its origin of 9 9 9. The spaces around "toes" matter to the user data test.
const char* const kRelativeScene = R"(
<kvr>
  <rbspheregeometry name="knob" radius="0.05"/>
  <rbmaterial name="grip" nominalstaticfriction="1"/>
  <frame origin="5 5 5">
    <character name="figure">
      <bone name="pelvis" mass="2" origin="0 1 0">
        <bone name="thigh" mass="1" origin="0.1 -0.1 0">
          <hingejoint axis="2 0 0" bonevector="0 -1 0" hingemin="0" hingemax="1.5" damping="0.1"/>
          <bone name="foot" simulated="false" origin="0 -0.4 0">
            <characterrbelement geometry="knob" blockinteractions="false"><frame origin="0 -0.05 0"/></characterrbelement>
            <userdata> toes </userdata>
          </bone>
        </bone>
        <bone name="chest" mass="1.5" origin="9 9 9">
          <frame origin="0 0.3 0" rotation="0 0 0.2"/>
          <balljoint axis="0 1 0" bonevector="0 1 0" coneangle="0.5" twistangle="0.3" mintwist="-0.1"/>
        </bone>
      </bone>
      <geometry bone1="pelvis" bone2="chest" radius="0.1"/>
      <characterelement layer="2" material="grip">
        <geometry bone1="thigh" bone2="foot" radius="0.05" collisiongroupmask="0x3"/>
      </characterelement>
      <userdata>figure</userdata>
    </character>
  </frame>
</kvr>)";

// Bone origins are given in the character's space here: the thigh at 1 - 0.1 = 0.9 and the chest
// at 1 + 0.3 = 1.3 in y. Joint directions and the sphere's frame read as in the relative scene,
// since they don't depend on the coordinate type.
const char* const kAbsoluteScene = R"(
<kvr>
  <rbspheregeometry name="knob" radius="0.05"/>
  <rbmaterial name="grip" nominalstaticfriction="1"/>
  <character name="figure" coordinate="absolute">
    <bone name="pelvis" mass="2" origin="0 1 0">
      <bone name="thigh" mass="1" origin="0.1 0.9 0">
        <hingejoint axis="1 0 0" bonevector="0 -1 0" hingemin="0" hingemax="1.5" damping="0.1"/>
        <bone name="foot" simulated="false" origin="0.1 0.5 0">
          <characterrbelement geometry="knob" blockinteractions="false"><frame origin="0 -0.05 0"/></characterrbelement>
        </bone>
      </bone>
      <bone name="chest" mass="1.5"><frame origin="0 1.3 0" rotation="0 0 0.2"/>
        <balljoint axis="0 1 0" bonevector="0 1 0" coneangle="0.5" twistangle="0.3" mintwist="-0.1"/>
      </bone>
    </bone>
    <geometry bone1="pelvis" bone2="chest" radius="0.1"/>
    <characterelement layer="2" material="grip">
      <geometry bone1="thigh" bone2="foot" radius="0.05" collisiongroupmask="0x3"/>
    </characterelement>
  </character>
</kvr>)";

std::string relativeScene() { return kRelativeScene; }

TEST(CharacterTags, SceneAndFactoryGiveTheSameCharacter)
{
    // Declared outside the loop so that they outlive every character built from them. The scene
    // makes its own knob and grip, which is why the material is compared by its friction and not
    // by its address.
    RBSphereGeometry knob(0.05f);
    RBMaterial grip(1.0f, 0.0f, 0.0f);
    for (const auto type : {CharacterFactory::kRelative, CharacterFactory::kAbsolute}) {
        SCOPED_TRACE(type == CharacterFactory::kRelative ? "relative" : "absolute");
        SceneWorld world;
        ASSERT_TRUE(world.load(type == CharacterFactory::kRelative ? relativeScene() : std::string(kAbsoluteScene)))
            << world.reader->getErrorMessage();
        Character* read = world.character("figure");
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(read->isActive());

        CharacterFactory factory(type);
        fillFactory(factory, &knob, &grip);
        Character* built = factory.computeCharacter();
        ASSERT_NE(built, nullptr);
        expectSameCharacter(*read, *built);
        // Checked here because expectSameCharacter looks only at the frames of hung elements, not
        // at whether their interactions are blocked.
        EXPECT_FALSE(read->getBone("foot")->areRBElementInteractionsBlocked(0));
        const CharacterElement* extra = extraElement(*read);
        ASSERT_NE(extra, nullptr);
        ASSERT_NE(extra->getMaterial(), nullptr);
        EXPECT_FLOAT_EQ(extra->getMaterial()->getNominalStaticFriction(), 1.0f);
        // The built character never enters an engine, so the test has to delete it; the read one
        // goes with the world.
        delete built;
    }
}

// Records user data events in the order in which they arrive. The text is copied into a string, so
// an entry doesn't depend on the event after the call, while the item is only pointed to. The cast
// relies on being registered solely as the reader's user data handler.
class UserDataLog : public EventHandler {
public:
    void handleEvent(Event* event) override
    {
        auto* userData = static_cast<UserDataEvent*>(event);
        entries.push_back({userData->getItem(), userData->getUserData()});
    }
    struct Entry {
        Item* item;
        std::string text;
    };
    std::vector<Entry> entries;
};

TEST(CharacterTags, HandsOnTheBonesUserDataAfterTheCharacters)
{
    SceneWorld world;
    UserDataLog log;
    // Has to be set before the load, during which the events are sent.
    world.reader->setUserDataEventHandler(&log);
    ASSERT_TRUE(world.load(relativeScene()));
    Character* read = world.character("figure");
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(log.entries.size(), 2u);
    // The bone's entry comes first and the character's second, as the texts stand in the scene.
    // The item is the finished character's own bone, not some stand-alone copy.
    EXPECT_EQ(log.entries[0].item, read->getBone("foot"));
    // The scene has blanks on both sides of the word; they are stripped.
    EXPECT_EQ(log.entries[0].text, "toes");
    EXPECT_EQ(log.entries[1].item, read);
    EXPECT_EQ(log.entries[1].text, "figure");
}

TEST(CharacterTags, ReadsDefaultsAndKeepsSiblingElementsApart)
{
    SceneWorld world;
    UserDataLog log;
    world.reader->setUserDataEventHandler(&log);
    // Each part leaves something out or gets it wrong: a character without bones, a ball joint
    // with only a twist angle, a hinge without limits, an unknown material name and a radius of 0.
    const char* const scene = R"(
<kvr>
  <character name="empty"/>
  <character name="pair" active="false">
    <bone name="a" mass="1">
      <bone name="b" origin="1 0 0" mass="1"><balljoint twistangle="0.5"/></bone>
      <bone name="c" origin="0 1 0" mass="1"><hingejoint axis="0 0 1"/></bone>
    </bone>
    <characterelement material="nothing"><geometry bone1="a" bone2="b" radius="0.1"/></characterelement>
    <characterelement layer="4"><geometry bone1="a" bone2="c" radius="0"/></characterelement>
  </character>
</kvr>)";
    {
        // The zero radius is reported as an error but doesn't make the load fail. The braces
        // confine the expected message to this one call.
        test::ExpectedErrors expected("Radius must be strictly positive.");
        ASSERT_TRUE(world.load(scene)) << world.reader->getErrorMessage();
    }
    // Without bones no character is made, and the scene still loads.
    EXPECT_EQ(world.engine.find("empty"), nullptr);
    Character* pair = world.character("pair");
    ASSERT_NE(pair, nullptr);
    EXPECT_FALSE(pair->isActive());
    EXPECT_TRUE(log.entries.empty());

    // A dynamic cast gives null for a missing joint as well as for one of the wrong kind, so the
    // next line catches both.
    auto* ball = dynamic_cast<const CharacterJointBall*>(pair->getBone("b")->getJoint());
    ASSERT_NE(ball, nullptr);
    // A twist angle on its own spans both ways: 0.5 becomes -0.5 to 0.5. In the figure, mintwist
    // sets the lower end separately.
    EXPECT_FLOAT_EQ(ball->getMinTwistLimitAngle(), -0.5f);
    EXPECT_FLOAT_EQ(ball->getMaxTwistLimitAngle(), 0.5f);
    EXPECT_FLOAT_EQ(ball->getConeLimitAngle(), kPi);
    EXPECT_FLOAT_EQ(ball->getDamping(), 0.0f);
    auto* hinge = dynamic_cast<const CharacterJointHinge*>(pair->getBone("c")->getJoint());
    ASSERT_NE(hinge, nullptr);
    // Left without limits, a hinge may bend by half a turn either way.
    EXPECT_FLOAT_EQ(hinge->getMinBend(), -kPi);
    EXPECT_FLOAT_EQ(hinge->getMaxBend(), kPi);

    // Two extra elements, each with its own capsule; an unknown material leaves the character's.
    std::vector<const CharacterElement*> extras;
    // Unlike extraElement this casts without a class check, which holds because no bone in this
    // scene has a rigid body element hung on it.
    for (const Element* e = pair->getElements().getFirst(); e; e = e->getNextInList())
        if (e != pair->getCharacterElement())
            extras.push_back(static_cast<const CharacterElement*>(e));
    ASSERT_EQ(extras.size(), 2u);
    for (const CharacterElement* extra : extras) {
        // Holds for the second element too: its capsule of radius 0 was complained about but is
        // still there.
        ASSERT_EQ(extra->getGeometries().getSize(), 1u);
        EXPECT_EQ(extra->getMaterial(), pair->getMaterial());
    }
    // One capsule in each element, ending at b and at c, shows that the second element's content
    // didn't land in the first.
    EXPECT_EQ(extras[0]->getGeometries()[0]->getBone2(), pair->getBone("b"));
    EXPECT_EQ(extras[1]->getGeometries()[0]->getBone2(), pair->getBone("c"));
    EXPECT_EQ(extras[1]->getInteractionLayer(), 4u);
}

TEST(CharacterTags, AreKnownWhicheverModuleComesFirst)
{
    // The character tags must reach the reader whether it is inserted before the character module
    // or after it; the rigid body module precedes both in either pass.
    for (const bool readerFirst : {true, false}) {
        Engine engine(new DefaultProximityDetector);
        auto* reader = new ReaderModule;
        auto* characters = new CharacterModule;
        engine.insert(new RigidBodyModule(new KestrionSolver));
        // The two arms of the conditional have unrelated pointer types, so one is cast to Module
        // and the other converts to match.
        engine.insert(readerFirst ? static_cast<Module*>(reader) : characters);
        engine.insert(readerFirst ? static_cast<Module*>(characters) : reader);
        EXPECT_TRUE(
            reader->loadXMLFromString(R"(<kvr><character name="c"><bone name="a" mass="1"/></character></kvr>)"))
            << readerFirst;
        EXPECT_NE(engine.find("c"), nullptr) << readerFirst;
        engine.destroyAll();
    }
    // Done once, after both engines have been cleared and have gone out of scope.
    MemoryManager::flush(0);
}

} // namespace
} // namespace kvr
