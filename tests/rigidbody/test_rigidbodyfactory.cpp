// The rigid-body module makes every stored class by its id, so that whole worlds come back from
// a content file and from clones, and the copies move as the originals do.

#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbangularconstraint.h"
#include "rigidbody/kvr_rbangularjointlimit.h"
#include "rigidbody/kvr_rbangularlinearconstraint.h"
#include "rigidbody/kvr_rbangularmotor.h"
#include "rigidbody/kvr_rbangularspringdamper.h"
#include "rigidbody/kvr_rbballjoint.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbcustomtrianglemeshgeometry.h"
#include "rigidbody/kvr_rbfixedjoint.h"
#include "rigidbody/kvr_rbfixedorientationjoint.h"
#include "rigidbody/kvr_rbheightfieldelement.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"
#include "rigidbody/kvr_rbhingejoint.h"
#include "rigidbody/kvr_rblinearconstraint.h"
#include "rigidbody/kvr_rblinearjointlimit.h"
#include "rigidbody/kvr_rblinearmotor.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbpointconstraint.h"
#include "rigidbody/kvr_rbprismaticjoint.h"
#include "rigidbody/kvr_rbslidingjoint.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rbspringdamper.h"
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "serialize/kvr_binaryserializeinputadapter.h"
#include "serialize/kvr_binaryserializeoutputadapter.h"
#include "serialize/kvr_memorystream.h"
#include "serialize/kvr_serializemodule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace kvr;

namespace {

using Bytes = std::vector<unsigned char>;

constexpr float kStep = 1.0f / 60.0f;

/// Writes an item's own values and nothing of the items it refers to or owns, so that an
/// original and its copy can be compared byte for byte.
class OwnValuesOut : public SerializeOutputAdapter {
public:
    explicit OwnValuesOut(OutputStream* stream)
        : SerializeOutputAdapter(stream, nullptr)
    {
    }
    unsigned int writeItem(Item*, bool, const String&) override { return 0; }
    int writeAllItems(const ItemContainer*, bool) override { return 0; }
    unsigned int writeReference(Item*) override { return 0; }
    void writeReferenceInline(Item*) override { }

protected:
    const SerializedItem* getSerializedItem(const Item*) override { return nullptr; }
};

Bytes ownValues(Item* item)
{
    GrowableMemoryBuffer buffer;
    MemoryOutputStream stream(&buffer);
    OwnValuesOut out(&stream);
    item->serialize(&out);
    return Bytes(buffer.getData(), buffer.getData() + buffer.getSize());
}

float realAt(const Bytes& bytes, std::size_t at)
{
    const unsigned int word = (unsigned(bytes[at]) << 24) | (unsigned(bytes[at + 1]) << 16)
        | (unsigned(bytes[at + 2]) << 8) | unsigned(bytes[at + 3]);
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

/// The same values, where a real may differ in its last bits: directions and planes come back
/// normalised again. Every byte that differs must lie in a big-endian real that is within a
/// relative 1e-5 on both sides.
::testing::AssertionResult sameValues(const Bytes& actual, const Bytes& expected)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " bytes instead of " << expected.size();
    constexpr float kRelative = 1e-5f;
    constexpr std::size_t kRealBytes = 4;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] == expected[i])
            continue;
        bool explained = false;
        for (std::size_t start = i >= kRealBytes - 1 ? i - (kRealBytes - 1) : 0;
             start <= i && start + kRealBytes <= actual.size() && !explained; ++start) {
            const float a = realAt(actual, start), b = realAt(expected, start);
            explained = std::isnormal(a) && std::isnormal(b)
                && std::fabs(a - b) <= kRelative * std::max(std::fabs(a), std::fabs(b));
        }
        if (!explained)
            return ::testing::AssertionFailure() << "byte " << i << " differs";
    }
    return ::testing::AssertionSuccess();
}

/// An engine with the rigid-body module (and the library's solver), a serialize module and
/// proximity detection, stepped at 1/60 s.
class World {
public:
    World()
        : engine(new DefaultProximityDetector())
        , module(new RigidBodyModule(new KestrionSolver()))
    {
        engine.insert(module);
        engine.insert(&serializer);
        engine.setGravity(10.0f);
    }
    ~World()
    {
        engine.remove(&serializer);
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    template <class T> T* add(T* item, const std::string& name = std::string())
    {
        if (name.empty())
            engine.insert(item);
        else
            engine.insertNamedItem(item, name.c_str());
        return item;
    }

    Bytes save()
    {
        GrowableMemoryBuffer buffer;
        MemoryOutputStream stream(&buffer);
        {
            BinarySerializeOutputAdapter out(&stream, &serializer);
            out.writeAllItems(&engine, true);
            EXPECT_FALSE(out.hasFailed());
        }
        return Bytes(buffer.getData(), buffer.getData() + buffer.getSize());
    }
    void load(const Bytes& file)
    {
        GrowableMemoryBuffer buffer;
        buffer.write(file.data(), static_cast<unsigned int>(file.size()));
        buffer.seek(0);
        MemoryInputStream stream(&buffer);
        BinarySerializeInputAdapter in(&stream, &serializer);
        in.readAllItems(&engine);
        EXPECT_FALSE(in.hasFailed());
    }
    std::vector<RigidBody*> bodies() const
    {
        std::vector<RigidBody*> all;
        for (Item* item : engine.getItems())
            if (item->hasCapability(ClassId::kRigidBody))
                all.push_back(static_cast<RigidBody*>(item));
        return all;
    }
    void step(int count)
    {
        for (int i = 0; i < count; ++i)
            engine.simulate(kStep);
    }

    Engine engine;
    RigidBodyModule* module;
    SerializeModule serializer;
};

constexpr float kTetrahedron[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr int kTetrahedronFaces[] = {0, 2, 1, -1, 0, 1, 3, -1, 0, 3, 2, -1, 1, 2, 3, -1};
const Point kSquare[] = {Point(-1, 0, -1), Point(1, 0, -1), Point(1, 0, 1), Point(-1, 0, 1)};
constexpr int kSquareTriangles[] = {0, 2, 1, 0, 3, 2};
constexpr float kHeights[] = {0.0f, 0.5f, 1.0f, 0.25f, 0.75f, 1.25f};

Frame turned(const Vector& rotation, const Point& origin)
{
    Frame frame(origin);
    frame.rotate(rotation.getX(), rotation.getY(), rotation.getZ());
    return frame;
}

} // namespace

TEST(RigidBodyFactory, MakesEveryStoredClassByItsIdAndNothingElse)
{
    World world;
    // The stored classes and their ids, as the content file names them.
    const unsigned int made[] = {2002, 2005, 2010, 2012, 2013, 2014, 2017, 2018, 2021, 2023, 2024, 2029, 2032, 2033,
        2035, 2036, 2037, 2039, 2040, 2041, 2042, 2043, 2044, 2045, 2046, 2049, 2050, 2058, 2059, 2060, 2063, 2073};
    for (unsigned int id : made) {
        std::unique_ptr<Item> item(world.engine.createInstanceOf(id));
        ASSERT_NE(item, nullptr) << id;
        EXPECT_EQ(item->getClassID(), id);
    }
    std::unique_ptr<Item> body(world.engine.createInstanceOf(2002));
    EXPECT_FALSE(static_cast<RigidBody*>(body.get())->isDynamic());
    EXPECT_FALSE(static_cast<RigidBody*>(body.get())->isActive());

    // Events, detectors, the module itself and ids of other ranges are not made, silently.
    for (unsigned int id : {999u, 1005u, 2000u, 2006u, 2008u, 2015u, 2019u, 2022u, 2038u, 2062u, 2071u, 2999u, 3001u})
        EXPECT_EQ(world.module->createInstanceOf(id), nullptr) << id;

    const std::pair<unsigned int, const char*> refused[] = {
        {2001, "abstract class RBGeometry (2001)"},
        {2003, "abstract class RBElement (2003)"},
        {2007, "abstract class RBJoint (2007)"},
        {2011, "unimplemented class RBConvexGeometry (2011)"},
        {2026, "unimplemented class RBConvexDetector (2026)"},
        {2027, "unimplemented class RBConvexElement (2027)"},
    };
    for (const auto& [id, text] : refused) {
        test::ExpectedErrors expected(
            {std::string("RigidBodyModule::returnInstanceFor - trying to instanciate ") + text});
        EXPECT_EQ(world.module->createInstanceOf(id), nullptr);
    }
}

TEST(RigidBodyFactory, EveryStoredClassComesBackFromAContentFileAndFromAClone)
{
    World original;
    RBMaterial* rubber = original.add(new RBMaterial(0.9f, 0.7f, 0.4f), "rubber");
    auto* sphere = original.add(new RBSphereGeometry(0.3f), "sphere");
    auto* capsule = original.add(new RBCapsuleGeometry(Vector(0, 0.4f, 0), 0.2f), "capsule");
    auto* box = original.add(new RBBoxGeometry(1.0f, 2.0f, 0.5f), "box");
    auto* tetrahedron = original.add(new RBConvexPolyhedronGeometry(kTetrahedron, 12, kTetrahedronFaces, 16), "tetra");
    auto* mesh = original.add(new RBTriangleMeshGeometry(kSquare, 4, kSquareTriangles, 2), "mesh");
    auto* field = original.add(new RBHeightFieldGeometry(kHeights, 3, 2, 4.0f, 2.0f), "field");

    // One body of every element class, each element off its body's origin.
    RigidBody* a = original.add(
        new RigidBody(turned(Vector(0.1f, 0.2f, 0), Point(0, 3, 0)), 2.0f, InertiaTensor(0.5f, 0.6f, 0.7f)), "a");
    a->setVelocity(Vector(0.5f, -1, 0.25f), false);
    a->setAngularVelocity(Vector(0, 0.3f, 0.1f), false);
    a->insertElement(new RBSphereElement(sphere, rubber, Frame(Point(0.1f, 0, 0))));
    a->insertElement(new RBCapsuleElement(capsule, nullptr, Frame(Point(0, 0.5f, 0))));
    a->insertElement(new RBBoxElement(box, rubber, turned(Vector(0, 0, 0.3f), Point(0, 0, 0.2f))));
    a->insertElement(new RBConvexPolyhedronElement(tetrahedron, rubber, Frame(Point(-0.5f, 0, 0))));
    RigidBody* b = original.add(new RigidBody(Frame(Point(2, 0, 0))), "b");
    b->insertElement(new RBTriangleMeshElement(mesh, rubber, Frame(Point(0, -1, 0))));
    b->insertElement(new RBHeightFieldElement(field, nullptr, Frame(Point(0, -2, 0))));
    b->insertElement(new RBCustomTriangleMeshElement(nullptr, rubber, Frame(Point(0, -3, 0))));

    // Every joint class between the two.
    original.add(new RBBallJoint(a, b, Point(1, 1, 0), true), "ball");
    original.add(new RBHingeJoint(a, b, Point(0, 1, 0), Direction(0, 0, 1, true), false), "hinge");
    original.add(new RBFixedJoint(a, b, Point(1, 0, 0), false), "fixed");
    original.add(new RBFixedOrientationJoint(a, b, true), "orientation");
    original.add(new RBSlidingJoint(a, b, Point(0, 2, 0), Direction(1, 0, 0, true), false), "sliding");
    original.add(new RBPrismaticJoint(a, b, Point(0, 2, 0), Direction(0, 1, 1, false), false), "prismatic");
    original.add(new RBSpringDamper(a, Point(0, 3, 0), b, Point(2, 0, 0), 50.0f, 3.0f, 0.8f), "spring");
    original.add(new RBAngularSpringDamper(a, Vector(0, 2, 0), b, Vector(1, 1, 0), 20.0f, 1.0f), "angularspring");
    original.add(new RBLinearJointLimit(a, Point(0, 3, 0), b, Point(2, 0, 0), 4.0f), "linearlimit");
    original.add(new RBAngularJointLimit(a, Direction(0, 1, 0, true), b, Direction(1, 1, 0, false), 0.2f), "limit");
    original.add(new RBLinearMotor(a, b, Direction(1, 0, 0, true), 3.0f), "linearmotor");
    original.add(new RBAngularMotor(a, b, Direction(0, 0, 1, true), 2.0f), "angularmotor");

    // Rows keep only what every item keeps.
    original.add(new RBContactConstraint(), "contactrow");
    original.add(new RBLinearConstraint(), "linearrow");
    original.add(new RBAngularConstraint(), "angularrow");
    original.add(new RBPointConstraint(), "pointrow");
    original.add(new RBAngularLinearConstraint(), "angularlinearrow");

    World copy;
    copy.load(original.save());

    for (Item* item : original.engine.getItems()) {
        const char* name = original.engine.getName(item);
        if (!name)
            continue;
        SCOPED_TRACE(name);
        Item* loaded = copy.engine.find(name);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->getClassID(), item->getClassID());
        EXPECT_TRUE(sameValues(ownValues(loaded), ownValues(item)));
        std::unique_ptr<Item> clone(item->clone());
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->getClassID(), item->getClassID());
        EXPECT_TRUE(sameValues(ownValues(clone.get()), ownValues(item)));
    }

    // The elements come back in order, each with its own values and the loaded shared items.
    for (const char* name : {"a", "b"}) {
        auto* body = static_cast<RigidBody*>(original.engine.find(name));
        auto* loaded = static_cast<RigidBody*>(copy.engine.find(name));
        const Element* x = body->getElements().getFirst();
        const Element* y = loaded->getElements().getFirst();
        for (; x && y; x = x->getNextInList(), y = y->getNextInList()) {
            const auto* ex = static_cast<const RBElement*>(x);
            const auto* ey = static_cast<const RBElement*>(y);
            EXPECT_EQ(ey->getClassID(), ex->getClassID());
            EXPECT_TRUE(sameValues(ownValues(const_cast<RBElement*>(ey)), ownValues(const_cast<RBElement*>(ex))));
            const char* geometry = ex->getGeometry() ? original.engine.getName(ex->getGeometry()) : nullptr;
            EXPECT_EQ(ey->getGeometry(), geometry ? copy.engine.find(geometry) : nullptr);
            const char* material = ex->getMaterial() ? original.engine.getName(ex->getMaterial()) : nullptr;
            EXPECT_EQ(ey->getMaterial(), material ? copy.engine.find(material) : nullptr);
        }
        EXPECT_EQ(x, nullptr);
        EXPECT_EQ(y, nullptr);
    }
    auto* hinge = static_cast<RBJoint*>(copy.engine.find("hinge"));
    EXPECT_EQ(hinge->getRigidBody1(), copy.engine.find("a"));
    EXPECT_EQ(hinge->getRigidBody2(), copy.engine.find("b"));
}

TEST(RigidBodyFactory, TwoHundredBodiesWithSharedShapesAndFiftyJointsRoundTripAndMoveAlike)
{
    constexpr int kBodies = 200;
    constexpr int kJoints = 50;
    constexpr int kRow = 20;
    constexpr float kSpacing = 3.0f;

    World original;
    RBMaterial* materials[] = {new RBMaterial(0.5f, 0.5f, 0.0f), new RBMaterial(0.8f, 0.6f, 0.1f)};
    RBGeometry* shapes[] = {new RBSphereGeometry(0.5f), new RBBoxGeometry(1.0f, 1.0f, 1.0f),
        new RBCapsuleGeometry(Vector(0, 0, 0.3f), 0.3f)};
    for (RBMaterial* material : materials)
        original.add(material);
    for (RBGeometry* shape : shapes)
        original.add(shape);
    auto* groundShape = original.add(new RBBoxGeometry(200.0f, 2.0f, 200.0f));
    auto* ground = original.add(new RigidBody(Frame(Point(0, -1, 0))));
    ground->insertElement(new RBBoxElement(groundShape, materials[0]));

    std::vector<RigidBody*> bodies;
    for (int i = 0; i < kBodies; ++i) {
        const Point at((i % kRow - kRow / 2) * kSpacing, 1.5f + 0.5f * (i % 3), (i / kRow - 5) * kSpacing);
        RigidBody* body = original.add(new RigidBody(Frame(at), 1.0f, InertiaTensor(1.0f / 6)));
        body->setDeactivationThreshold(0.0f);
        RBGeometry* shape = shapes[i % 3];
        RBMaterial* material = materials[i % 2];
        if (i % 3 == 0)
            body->insertElement(new RBSphereElement(static_cast<RBSphereGeometry*>(shape), material));
        else if (i % 3 == 1)
            body->insertElement(new RBBoxElement(static_cast<RBBoxGeometry*>(shape), material));
        else
            body->insertElement(new RBCapsuleElement(static_cast<RBCapsuleGeometry*>(shape), material));
        bodies.push_back(body);
    }
    // Pairs of neighbours in a row, tied where they meet halfway.
    for (int j = 0; j < kJoints; ++j) {
        RigidBody* first = bodies[4 * j];
        RigidBody* second = bodies[4 * j + 1];
        const Point middle = first->getOrigin().getMidpointTo(second->getOrigin());
        original.add(new RBBallJoint(first, second, middle, true));
    }
    original.step(1);

    const Bytes file = original.save();
    World copy;
    copy.load(file);

    const std::vector<RigidBody*> was = original.bodies();
    const std::vector<RigidBody*> is = copy.bodies();
    ASSERT_EQ(is.size(), was.size());
    int joints = 0;
    int shared = 0;
    for (Item* item : copy.engine.getItems()) {
        joints += item->hasCapability(ClassId::kRBBallJoint) ? 1 : 0;
        shared += item->hasCapability(ClassId::kRBGeometry) || item->hasCapability(ClassId::kRBMaterial) ? 1 : 0;
    }
    EXPECT_EQ(joints, kJoints);
    // Each shared shape and material comes back once.
    EXPECT_EQ(shared, 6);

    // Items are listed in the order they were read, which follows the container's; so the
    // bodies pair up by position in the list. The solver's warm start is not stored, so the
    // copy's joints begin cold and its pairs settle apart from the original's. How far apart
    // depends on the order in which their contacts are solved, which follows the addresses the
    // allocator gave: over the layouts of different allocators the gap of a jointed body after
    // 90 steps was seen between 6 and 11 mm (the free bodies matched exactly). A landing's
    // friction is solved in the sweeps beside the joints' rows, so their cold start reaches it
    // too, and the gap grew to 21 mm; a jointed body is held to three times the bound of a free
    // one.
    constexpr int kSteps = 90;
    original.step(kSteps);
    copy.step(kSteps);
    constexpr float kPositionTolerance = 0.01f;
    constexpr float kJointedPositionTolerance = 0.03f;
    constexpr float kVelocityTolerance = 0.02f;
    for (std::size_t i = 0; i < was.size(); ++i) {
        const bool jointed = !was[i]->getPersistentInteractions().isEmpty();
        EXPECT_LT(was[i]->getOrigin().getDistanceTo(is[i]->getOrigin()),
            jointed ? kJointedPositionTolerance : kPositionTolerance)
            << i;
        EXPECT_LT((was[i]->getVelocity() - is[i]->getVelocity()).getLength(), kVelocityTolerance) << i;
    }
    // The dropped bodies have landed and rest on the ground rather than falling through.
    for (std::size_t i = 1; i < is.size(); ++i)
        EXPECT_GT(is[i]->getOrigin().getY(), 0.2f) << i;
}
