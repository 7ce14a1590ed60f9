// The shape-cast module and what passes through it: the classes it makes, the scene tags (with
// the reader module inserted before or after it), and casts that come back from the content file
// and from a clone and still cast.

#include "kvr_contentfile.h"
#include "kvr_testsupport.h"
#include "reader/kvr_readermodule.h"
#include "rigidbody/kvr_rbballjoint.h"
#include "serialize/kvr_binaryserializeinputadapter.h"
#include "serialize/kvr_binaryserializeoutputadapter.h"
#include "serialize/kvr_memorystream.h"
#include "serialize/kvr_serializemodule.h"
#include "shapecast_world.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kvr;
using test::ShapeCastWorld;

namespace {

// Runs the shape-cast module inside whole engines: classes made by id, casts built from scene
// text, and casts written to memory and read into a second world. Restored casts are checked field
// by field and then used against a ball, since equal fields alone would not show that they work.
// The last test swaps class ids in a stored scene and checks that no cast or body ends up holding
// elements of the other kind.
constexpr float kTolerance = 1e-5f;

void expectNear(const Tuple& actual, const Tuple& expected)
{
    EXPECT_NEAR(actual.getX(), expected.getX(), kTolerance);
    EXPECT_NEAR(actual.getY(), expected.getY(), kTolerance);
    EXPECT_NEAR(actual.getZ(), expected.getZ(), kTolerance);
}

/// A shape-cast world with a reader module, inserted before or after the shape-cast module.
class ReaderWorld : public ShapeCastWorld {
public:
    // The base world has already inserted its shape-cast module, so the reader can only come first
    // if that module is taken out and put back after it.
    explicit ReaderWorld(bool readerFirst)
    {
        if (readerFirst) {
            engine.remove(casts);
            engine.insert(reader);
            engine.insert(casts);
        } else {
            engine.insert(reader);
        }
    }
    bool load(const char* text)
    {
        const bool loaded = reader->loadXMLFromString(text);
        EXPECT_TRUE(loaded) << reader->getErrorMessage();
        return loaded;
    }
    // Answers null both for a missing name and for an item that is not a cast; the capability
    // check must come before the static_cast, which checks nothing itself.
    ShapeCast* find(const char* name)
    {
        Item* item = engine.find(name);
        EXPECT_NE(item, nullptr) << name;
        return item && item->hasCapability(ClassId::kShapeCast) ? static_cast<ShapeCast*>(item) : nullptr;
    }
    // Walks `index` links from the first element and stops early if the list is shorter. A missing
    // element or one of another class fails the test and gives null.
    template <class E> const E* element(const ShapeCast* cast, unsigned int index = 0)
    {
        const Element* element = cast->getElements().getFirst();
        for (unsigned int i = 0; element && i < index; ++i)
            element = element->getNextInList();
        EXPECT_TRUE(element && element->hasCapability(E::classID()));
        return element && element->hasCapability(E::classID()) ? static_cast<const E*>(element) : nullptr;
    }

    // Made after the base world is built and before the constructor body runs, so both branches
    // there find it ready to insert.
    ReaderModule* reader = new ReaderModule;
};

} // namespace

TEST(ShapeCastModule, MakesTheShapeCastClassesByClassIdAndNothingElse)
{
    ShapeCastWorld world;
    // A null name marks an id for which the engine must give no instance at all.
    const struct {
        unsigned int id;
        const char* name;
    } kClasses[] = {{11001, "ShapeCast"}, {11003, "ShapeCastEvent"}, {11004, "PointShapeCastElement"},
        {11005, "SphereShapeCastElement"}, {11006, "CapsuleShapeCastElement"}, {11007, "BoxShapeCastElement"},
        {11010, "PointShapeCastRBInteraction"}, {11020, "SphereShapeCastRBSphereInteraction"},
        {11023, "SphereShapeCastRBConvexPolyhedronInteraction"},
        {11034, "CapsuleShapeCastRBCustomTriangleMeshInteraction"}, {11042, "BoxShapeCastRBBoxInteraction"},
        {11011, "PointShapeCastCharacterInteraction"}, {11045, "BoxShapeCastCharacterInteraction"}, {11000, nullptr},
        {11009, nullptr}, {2001, nullptr}};
    for (const auto& expected : kClasses) {
        // The new instance is in no engine, so the test owns it and frees it at the end of each
        // round.
        std::unique_ptr<Item> item(world.engine.createInstanceOf(expected.id));
        if (!expected.name) {
            EXPECT_EQ(item, nullptr) << expected.id;
            continue;
        }
        ASSERT_NE(item, nullptr) << expected.id;
        EXPECT_STREQ(item->getClassName(), expected.name);
        EXPECT_EQ(item->getClassID(), expected.id);
    }
    // These two ids are known to the module but name abstract classes, so the null comes with an
    // error, which has to be announced beforehand.
    for (const unsigned int abstract : {11002u, 11008u}) {
        test::ExpectedErrors expected("is abstract and cannot be instantiated");
        EXPECT_EQ(world.engine.createInstanceOf(abstract), nullptr);
    }
    std::unique_ptr<Item> capsule(world.engine.createInstanceOf(11006));
    // Creation by id passes no sizes, so the length has to start at a defined value.
    EXPECT_EQ(static_cast<CapsuleShapeCastElement*>(capsule.get())->getLength(), 0.0f);
}

TEST(ShapeCastTags, BuildCastsAndTheirElementsInEitherOrderOfModules)
{
    for (const bool readerFirst : {true, false}) {
        SCOPED_TRACE(readerFirst ? "reader first" : "casts first");
        ReaderWorld world(readerFirst);
        ASSERT_TRUE(world.load("<kvr><shapecast name='bare'/>"
                               "<frame origin='0 100 0'>"
                               "<shapecast name='probe' type='3' maximumlength='50' direction='0 0 2'>"
                               "<frame origin='-10 0 0'/>"
                               "<pointshapecastelement layer='3'/>"
                               "<sphereshapecastelement radius='0.5'><frame origin='0 1 0'/></sphereshapecastelement>"
                               "<capsuleshapecastelement radius='0.25' length='2'/>"
                               "<boxshapecastelement corner='1 2 3'/>"
                               "<boxshapecastelement corner='1 2'/>"
                               "</shapecast></frame></kvr>"));
        ShapeCast* bare = world.find("bare");
        ShapeCast* probe = world.find("probe");
        ASSERT_TRUE(bare && probe);
        // A tag without attributes leaves the defaults: no practical limit on length, the +x
        // direction, closest hit and no elements.
        EXPECT_EQ(bare->getMaximumLength(), kFloatMax);
        expectNear(Vector(bare->getDirection()), Vector(1, 0, 0));
        EXPECT_EQ(bare->getShapeCastMode(), ShapeCast::kClosestHit);
        EXPECT_EQ(bare->getElements().getSize(), 0u);

        EXPECT_EQ(probe->getType(), 3u);
        EXPECT_EQ(probe->getMaximumLength(), 50.0f);
        // The text gives (0, 0, 2); a cast keeps its direction at unit length, so the maximum
        // length is measured in world units.
        expectNear(Vector(probe->getDirection()), Vector(0, 0, 1));
        // The enclosing frame does not move a cast.
        expectNear(probe->getFrame().getOrigin(), Point(-10, 0, 0));
        EXPECT_EQ(probe->getShapeCastEventHandler(), nullptr);
        ASSERT_EQ(probe->getElements().getSize(), 5u);
        EXPECT_EQ(world.element<PointShapeCastElement>(probe, 0)->getInteractionLayer(), 3u);
        const auto* sphere = world.element<SphereShapeCastElement>(probe, 1);
        EXPECT_EQ(sphere->getRadius(), 0.5f);
        // The sphere's tag names no layer, which leaves it on layer 1.
        EXPECT_EQ(sphere->getInteractionLayer(), 1u);
        expectNear(sphere->getLocalFrame().getOrigin(), Point(0, 1, 0));
        EXPECT_EQ(world.element<CapsuleShapeCastElement>(probe, 2)->getLength(), 2.0f);
        // The tag gives the corner, which is half the size: 3 becomes 6.
        EXPECT_EQ(world.element<BoxShapeCastElement>(probe, 3)->getZSize(), 6.0f);
        // With only two of the three numbers the whole corner is dropped: the result is (0, 0, 0),
        // not (1, 2, 0).
        expectNear(world.element<BoxShapeCastElement>(probe, 4)->getCorner(), Point(0, 0, 0));

        // The loaded cast works.
        RigidBody* target = world.body(Frame(Point(-10, 0, 20)), world.sphere(1.0f));
        world.step();
        // The probe looks from (-10, 0, 0) along +z for 50 units, and the ball stands at z = 20.
        // Had the enclosing frame lifted the probe to y = 100, it would miss.
        probe->forceUpdate(ShapeCast::kRecompute);
        EXPECT_TRUE(probe->hasContact());
        EXPECT_EQ(probe->getRemoteElement()->getBoundedEntity(), target);
    }
}

TEST(ShapeCastModule, RemovedItPairsNothingNewAndTakesItsTagsAlong)
{
    ReaderWorld world(true);
    // Counted before the removal, so the checks hold however many tags other modules have
    // registered.
    const unsigned int tags = world.reader->getNumberOfTagReaders();
    world.engine.remove(world.casts);
    // The five are the cast's own tag and one for each of the four element shapes.
    EXPECT_EQ(world.reader->getNumberOfTagReaders(), tags - 5);
    world.body(Frame(), world.sphere(1.0f));
    ShapeCast* cast = world.cast(new PointShapeCastElement, Point(-10, 0, 0));
    world.step();
    // The cast and its element still live in the engine, but with the module gone nothing creates
    // pair interactions for them.
    EXPECT_EQ(cast->getElements().getFirst()->getVolatileInteractions().getSize(), 0u);
    world.engine.insert(world.casts);
    // Going back to exactly the first count shows that reinserting registers each tag once, with
    // no leftovers from before.
    EXPECT_EQ(world.reader->getNumberOfTagReaders(), tags);
}

TEST(ShapeCastStorage, CastsComeBackFromTheContentFileAndFromACloneAndCastThere)
{
    ShapeCastWorld original;
    Frame start(Point(-10, 0, 0));
    start.rotate(Vector(0, 1, 0));
    auto* cast = new ShapeCast(start, Direction(0.6f, 0.8f, 0, true), 40.0f, ShapeCast::kAllHits);
    cast->insertElement(new CapsuleShapeCastElement(Frame(Point(0, 0, 1)), 0.25f, 1.5f));
    cast->insertElement(new BoxShapeCastElement(1, 2, 4));
    original.engine.insert(cast);
    cast->setShapeCastEventHandler(&original.log);

    GrowableMemoryBuffer buffer(GrowableMemoryBuffer::kDefaultCapacity);
    unsigned int id = 0;
    {
        MemoryOutputStream stream(&buffer);
        SerializeModule serializer;
        BinarySerializeOutputAdapter out(&stream, &serializer);
        // The id answered here is the key by which the item is found again when reading.
        id = out.writeItem(cast, true, String("cast"));
        out.close();
        EXPECT_FALSE(out.hasFailed());
    }
    ShapeCastWorld copy;
    auto* serializer = new SerializeModule;
    copy.engine.insert(serializer);
    // Writing left the position at the end of the buffer; without the rewind the reader would
    // start there.
    buffer.seek(0);
    MemoryInputStream stream(&buffer);
    BinarySerializeInputAdapter in(&stream, serializer);
    Item* item = in.readItem(id, &copy.engine);
    EXPECT_FALSE(in.hasFailed());
    ASSERT_TRUE(item && item->hasCapability(ClassId::kShapeCast));
    // The clone is in no engine, so the test owns it, while the item read above was placed in the
    // copy's engine.
    std::unique_ptr<Item> clone(cast->clone());
    ASSERT_TRUE(clone && clone->hasCapability(ClassId::kShapeCast));

    for (ShapeCast* read : {static_cast<ShapeCast*>(item), static_cast<ShapeCast*>(clone.get())}) {
        EXPECT_EQ(read->getFrame(), start);
        EXPECT_EQ(read->getMaximumLength(), 40.0f);
        expectNear(Vector(read->getDirection()), Vector(0.6f, 0.8f, 0));
        EXPECT_EQ(read->getShapeCastMode(), ShapeCast::kAllHits);
        ASSERT_EQ(read->getElements().getSize(), 2u);
        const auto* capsule = static_cast<const CapsuleShapeCastElement*>(read->getElements().getFirst());
        ASSERT_TRUE(capsule->hasCapability(ClassId::kCapsuleShapeCastElement));
        EXPECT_EQ(capsule->getRadius(), 0.25f);
        EXPECT_EQ(capsule->getLength(), 1.5f);
        expectNear(capsule->getLocalFrame().getOrigin(), Point(0, 0, 1));
        const Element* box = capsule->getNextInList();
        ASSERT_TRUE(box->hasCapability(ClassId::kBoxShapeCastElement));
        // The sizes 1, 2 and 4 come back as half sizes.
        expectNear(static_cast<const BoxShapeCastElement*>(box)->getCorner(), Point(0.5f, 1, 2));
    }
    // A file leaves the handler behind; a clone keeps it.
    auto* loaded = static_cast<ShapeCast*>(item);
    EXPECT_EQ(loaded->getShapeCastEventHandler(), nullptr);
    EXPECT_EQ(static_cast<ShapeCast*>(clone.get())->getShapeCastEventHandler(), &original.log);

    // The loaded cast finds what lies along its direction.
    copy.body(Frame(Point(-4, 8, 0)), copy.sphere(1.0f));
    // The ball sits exactly on the cast's line: (-10, 0, 0) plus 10 times (0.6, 0.8, 0) is (-4, 8,
    // 0), well within the length of 40.
    copy.step();
    loaded->forceUpdate(ShapeCast::kRecompute);
    EXPECT_TRUE(loaded->hasContact());
    // In all-hits mode the capsule and the box each add their own contact with the one ball.
    EXPECT_EQ(loaded->getAllContacts()->getSize(), 2u);
}

TEST(ShapeCastStorage, ElementsOfAnotherKindStoredInACastOrABodyAreLeftOut)
{
    // A box resting against a mesh wall and jointed to it, and a point cast towards them, written
    // whole.
    test::FileBytes file;
    {
        ShapeCastWorld original;
        RigidBody* wall = original.body(Frame(), original.wall(5.0f));
        RigidBody* box = original.body(Frame(Point(-0.5f, 0, 0)), original.box(Vector(0.5f, 0.5f, 0.5f)), true);
        original.engine.insert(new RBBallJoint(wall, box, Point(-0.5f, 0.5f, 0), false));
        original.cast(new PointShapeCastElement, Point(-3, 0, 0));
        auto* serializer = new SerializeModule;
        original.engine.insert(serializer);
        GrowableMemoryBuffer buffer;
        {
            MemoryOutputStream stream(&buffer);
            BinarySerializeOutputAdapter out(&stream, serializer);
            out.writeAllItems(&original.engine, true);
        }
        // The bytes are copied out because the buffer and the whole original world end with this
        // block.
        file.assign(buffer.getData(), buffer.getData() + buffer.getSize());
    }
    const std::vector<test::TocEntry> entries = test::tocEntries(file);
    std::vector<std::size_t> bodies;
    std::size_t cast = 0;
    // Finds the entries by class id, not by position, so the test does not depend on the order in
    // which the items were written.
    for (const test::TocEntry& entry : entries) {
        const unsigned int classId = test::wordIn(file, entry.classIdAt);
        if (classId == ClassId::kRigidBody)
            bodies.push_back(entry.classIdAt);
        if (classId == ClassId::kShapeCast)
            cast = entry.classIdAt;
    }
    ASSERT_EQ(bodies.size(), 2u);
    // 0 can stand for "not found", since the table of contents never starts at the beginning of
    // the file.
    ASSERT_NE(cast, 0u);

    // Each body's class swapped with the cast's: the body's data is read as a cast, whose
    // detectors and pair casts, and the joint, would take each other's entities for their own kind.
    for (std::size_t body : bodies) {
        test::FileBytes damaged = file;
        // Only the class ids change places. Identifiers, sizes and positions stay, so references
        // from the joint still resolve, but to an item of the other class.
        test::swapWordsIn(damaged, body, cast);
        ShapeCastWorld world;
        auto* serializer = new SerializeModule;
        world.engine.insert(serializer);
        GrowableMemoryBuffer buffer;
        buffer.write(damaged.data(), static_cast<unsigned int>(damaged.size()));
        buffer.seek(0);
        MemoryInputStream stream(&buffer);
        BinarySerializeInputAdapter in(&stream, serializer);
        in.readAllItems(&world.engine);
        EXPECT_TRUE(test::contains(test::errors(), "does not hold"));
        test::errors().lines.clear(); // the rest of the damage may be reported in any words
        for (Item* item : world.engine.getItems()) {
            // The kind of element each container may hold: cast elements in a cast, rigid body
            // elements in a body. Items of other classes are skipped.
            const unsigned int kind = item->hasCapability(ClassId::kShapeCast) ? ClassId::kShapeCastElement
                : item->hasCapability(ClassId::kRigidBody)                     ? ClassId::kRBElement
                                                                               : 0u;
            if (kind == 0)
                continue;
            for (const Element* element = static_cast<BoundedEntity*>(item)->getElements().getFirst(); element;
                 element = element->getNextInList())
                EXPECT_TRUE(element->hasCapability(kind))
                    << item->getClassName() << " holds a " << element->getClassName();
        }
        // Stepping puts the items that were read to use, so an entity taken for the wrong kind
        // would show here even if the lists looked right.
        world.step(5);
        // Clears whatever the steps reported, so that the next round's search for "does not hold"
        // sees its own errors only.
        test::errors().lines.clear();
    }
}
