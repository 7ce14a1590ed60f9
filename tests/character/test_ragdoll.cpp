// A ragdoll of eleven simulated bones dropped onto the ground, once with rigid-body capsules hung
// on its bones and once with the character's own capsules: it comes to rest and falls asleep with
// its joints holding together and within their limits, and a thrown ball wakes all of it; held
// awake on a box, a hull, a triangle mesh or a height field, it stays where it came to rest.
// Default settings, 1/60 s steps.

#include "capsule_world.h"
#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterheightlock.h"
#include "character/kvr_characterjointball.h"
#include "character/kvr_characterjointhinge.h"
#include "character/kvr_characterlimbcontroller.h"
#include "character/kvr_charactermodule.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_memorymanager.h"
#include "kvr_quaternion.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbheightfieldelement.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

using namespace kvr;

namespace {

constexpr float kStep = 1.0f / 60.0f;

/// One joint of the ragdoll and the limits it was given, measured from the bones' frames.
struct JointRecord {
    Bone* child;
    Point local1;
    Point local2;
    /// The bone's direction (a ball's cone axis) or the hinge axis, in both bones' frames at rest.
    Vector axis;
    bool hinge;
    float cone, twist;
    float minBend, maxBend;
};

/// What the ragdoll meets the ground with.
enum class Shapes { kHungElements, kCharacterCapsules };

/// The static ground, whose top is y = 0: a box, a flat triangle mesh of 1 m cells, a flat height
/// field of as many, or a box-shaped hull.
enum class Ground { kBox, kMesh, kHeightField, kHull };

class RagdollWorld {
public:
    explicit RagdollWorld(Shapes shapes, Ground groundKind = Ground::kBox)
        : shapes(shapes)
        , engine(new DefaultProximityDetector)
        , rigidBodies(new RigidBodyModule(new KestrionSolver))
        , material(0.5f, 0.5f, 0.0f)
    {
        engine.insert(rigidBodies);
        engine.insert(new CharacterModule);
        engine.insert(ground(groundKind));
    }
    ~RagdollWorld()
    {
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    RagdollWorld(const RagdollWorld&) = delete;
    RagdollWorld& operator=(const RagdollWorld&) = delete;

    RigidBody* ground(Ground kind)
    {
        constexpr int kCells = 8;
        RigidBody* body = nullptr;
        switch (kind) {
        case Ground::kBox:
            body = new RigidBody(Frame(Point(0.0f, -0.5f, 0.0f)));
            body->insertElement(new RBBoxElement(&groundBox, &material));
            break;
        case Ground::kMesh: {
            std::vector<Point> vertices;
            std::vector<int> indices;
            for (int j = 0; j <= kCells; ++j)
                for (int i = 0; i <= kCells; ++i)
                    vertices.emplace_back(float(i - kCells / 2), 0.0f, float(j - kCells / 2));
            for (int j = 0; j < kCells; ++j)
                for (int i = 0; i < kCells; ++i) {
                    const int v = j * (kCells + 1) + i;
                    // Counter-clockwise seen from above.
                    indices.insert(indices.end(), {v, v + kCells + 1, v + 1, v + 1, v + kCells + 1, v + kCells + 2});
                }
            mesh = std::make_unique<RBTriangleMeshGeometry>(
                vertices.data(), unsigned(vertices.size()), indices.data(), unsigned(indices.size() / 3));
            body = new RigidBody(Frame());
            body->insertElement(new RBTriangleMeshElement(mesh.get(), &material));
            break;
        }
        case Ground::kHeightField: {
            const std::vector<float> heights((kCells + 1) * (kCells + 1), 0.0f);
            field = std::make_unique<RBHeightFieldGeometry>(
                heights.data(), kCells + 1, kCells + 1, float(kCells), float(kCells));
            body = new RigidBody(Frame());
            body->insertElement(new RBHeightFieldElement(field.get(), &material));
            break;
        }
        case Ground::kHull: {
            const Point half = groundBox.getCorner();
            hull = test::CapsuleWorld::block(Vector(half.getX(), half.getY(), half.getZ()));
            body = new RigidBody(Frame(Point(0.0f, -half.getY(), 0.0f)));
            body->insertElement(new RBConvexPolyhedronElement(hull.get(), &material));
            break;
        }
        }
        body->setDynamic(false);
        return body;
    }

    /// A simulated bone of `mass` at `offset` from its parent, with a capsule of `radius` to a
    /// virtual end bone `span` further on.
    Bone* limb(const char* name, Bone* parent, const Point& offset, float mass, const Vector& span, float radius)
    {
        Bone* bone = new Bone(name, Frame(offset), mass, parent);
        Bone* end = new Bone("end", Frame(Point(span)), bone);
        if (shapes == Shapes::kCharacterCapsules) {
            spans.push_back({bone, end, radius});
            return bone;
        }
        capsules.push_back(std::make_unique<RBCapsuleGeometry>(span.scale(0.5f), radius));
        RBCapsuleElement* element
            = new RBCapsuleElement(capsules.back().get(), &material, Frame(Point(span.scale(0.5f))));
        bone->insertRBElement(element, true);
        return bone;
    }
    void ball(Bone* child, const Vector& along, float cone, float twist)
    {
        child->setJoint(new CharacterJointBall(Direction(along, false), Direction(along, false), cone, twist, 0.0f));
        joints.push_back({child, Point(), Point(), along, false, cone, twist, 0.0f, 0.0f});
    }
    void hinge(Bone* child, const Vector& about, float minBend, float maxBend)
    {
        child->setJoint(new CharacterJointHinge(Direction(about, false), minBend, maxBend, 0.0f));
        joints.push_back({child, Point(), Point(), about, true, 0.0f, 0.0f, minBend, maxBend});
    }

    /// Lying on its back along x, its pelvis 1 m above the ground's top plus its radius.
    Character* addRagdoll()
    {
        spans.clear();
        Bone* pelvis = limb("pelvis", nullptr, Point(0.0f, 1.1f, 0.0f), 10.0f, Vector(0.4f, 0, 0), 0.1f);
        Bone* chest = limb("chest", pelvis, Point(0.4f, 0, 0), 8.0f, Vector(0.3f, 0, 0), 0.1f);
        Bone* head = limb("head", chest, Point(0.3f, 0, 0), 4.0f, Vector(0.25f, 0, 0), 0.1f);
        ball(chest, Vector(1, 0, 0), 0.5f, 0.3f);
        ball(head, Vector(1, 0, 0), 0.6f, 0.5f);
        for (const float side : {1.0f, -1.0f}) {
            Bone* upperArm
                = limb("upperArm", chest, Point(0.2f, 0, 0.2f * side), 2.0f, Vector(0, 0, 0.3f * side), 0.05f);
            Bone* lowerArm
                = limb("lowerArm", upperArm, Point(0, 0, 0.3f * side), 1.5f, Vector(0, 0, 0.3f * side), 0.05f);
            Bone* thigh = limb("thigh", pelvis, Point(-0.05f, 0, 0.12f * side), 5.0f, Vector(-0.45f, 0, 0), 0.07f);
            Bone* shin = limb("shin", thigh, Point(-0.45f, 0, 0), 3.0f, Vector(-0.45f, 0, 0), 0.06f);
            ball(upperArm, Vector(0, 0, side), 1.2f, 0.5f);
            hinge(lowerArm, Vector(0, 1, 0), 0.0f, 2.3f);
            ball(thigh, Vector(-1, 0, 0), 1.0f, 0.4f);
            hinge(shin, Vector(0, 0, 1), -2.3f, 0.0f);
        }
        character = new Character(pelvis);
        for (const Span& span : spans)
            character->insertGeometry(span.bone, span.end, span.radius, 0xFFFFFFFFu);
        engine.insert(character);
        // The anchors as each body holds the joint point at rest.
        for (JointRecord& joint : joints) {
            const Point point = joint.child->getAbsoluteFrame().getOrigin();
            joint.local1
                = joint.child->getParent()->getParentSimulatedBone()->getRigidBody()->getFrame().transformToLocal(
                    point);
            joint.local2 = joint.child->getRigidBody()->getFrame().transformToLocal(point);
        }
        return character;
    }

    std::vector<CharacterRigidBody*> bodies() const
    {
        std::vector<CharacterRigidBody*> all;
        for (Bone* bone : character->getBones())
            if (bone->getRigidBody())
                all.push_back(bone->getRigidBody());
        return all;
    }
    bool asleep() const
    {
        for (const CharacterRigidBody* body : bodies())
            if (body->isActive())
                return false;
        return true;
    }
    bool awake() const
    {
        for (const CharacterRigidBody* body : bodies())
            if (!body->isActive())
                return false;
        return true;
    }

    /// The widest joint gap, and how far any joint is beyond its limits (rad), now.
    void measure(float* gap, float* excess) const
    {
        for (const JointRecord& joint : joints) {
            const RigidBody* body1 = joint.child->getParent()->getParentSimulatedBone()->getRigidBody();
            const RigidBody* body2 = joint.child->getRigidBody();
            const Point p1 = body1->getFrame().transformToParent(joint.local1);
            const Point p2 = body2->getFrame().transformToParent(joint.local2);
            *gap = std::max(*gap, p1.getDistanceTo(p2));
            // The child's turn relative to the parent, as a unit quaternion (w, v).
            const Frame relative = body1->getFrame().transformToLocal(body2->getFrame());
            const Quaternion turn(relative.getBase());
            // q and -q are one turn: take the one of less than a half turn.
            const float sign = turn.getW() < 0.0f ? -1.0f : 1.0f;
            const Vector v = Vector(turn.getX(), turn.getY(), turn.getZ()).scale(sign);
            // The twist about the axis: the part of the turn along it.
            const float twist = 2.0f * std::atan2(v.dot(joint.axis), sign * turn.getW());
            if (joint.hinge) {
                *excess = std::max(*excess, std::max(joint.minBend - twist, twist - joint.maxBend));
            } else {
                const float swing = Direction(relative.getBase().transform(joint.axis), false).getAngleTo(joint.axis);
                *excess = std::max(*excess, swing - joint.cone);
                *excess = std::max(*excess, std::fabs(twist) - joint.twist);
            }
        }
    }

    struct Span {
        Bone* bone;
        Bone* end;
        float radius;
    };

    Shapes shapes;
    Engine engine;
    RigidBodyModule* rigidBodies;
    RBMaterial material;
    /// 40 m square and 1 m thick; its top is y = 0.
    RBBoxGeometry groundBox {Point(20.0f, 0.5f, 20.0f)};
    RBSphereGeometry thrown {0.2f};
    std::unique_ptr<RBTriangleMeshGeometry> mesh;
    std::unique_ptr<RBHeightFieldGeometry> field;
    std::unique_ptr<RBConvexPolyhedronGeometry> hull;
    std::vector<std::unique_ptr<RBCapsuleGeometry>> capsules;
    std::vector<JointRecord> joints;
    std::vector<Span> spans;
    Character* character = nullptr;
};

} // namespace

class Ragdoll : public ::testing::TestWithParam<Shapes> { };

INSTANTIATE_TEST_SUITE_P(Shapes, Ragdoll, ::testing::Values(Shapes::kHungElements, Shapes::kCharacterCapsules));

TEST_P(Ragdoll, DroppedOneMetreItSettlesAndSleepsWithItsJointsHeld)
{
    RagdollWorld world(GetParam());
    world.addRagdoll();
    ASSERT_EQ(world.bodies().size(), 11u);
    float gap = 0.0f, excess = -10.0f;
    int steps = 0;
    for (; steps < 15 * 60 && !world.asleep(); ++steps) {
        world.engine.simulate(kStep);
        world.measure(&gap, &excess);
    }
    EXPECT_TRUE(world.asleep()) << "still awake after 15 s";
    EXPECT_LT(gap, 0.02f);
    EXPECT_LT(excess, 0.05f);
    // It lies on the ground: every body's centre above the top of the ground, none high above it.
    for (const CharacterRigidBody* body : world.bodies()) {
        EXPECT_GT(body->getOrigin().getY(), 0.0f);
        EXPECT_LT(body->getOrigin().getY(), 0.3f);
    }
    RecordProperty("stepsToSleep", steps);

    // A ball thrown at the chest wakes all of it.
    RigidBody* ball = new RigidBody(Frame(Point(0.5f, 1.5f, 0.0f)), 2.0f);
    ball->insertElement(new RBSphereElement(&world.thrown, &world.material));
    world.engine.insert(ball);
    ball->setVelocity(Vector(0.0f, -6.0f, 0.0f), true);
    bool allAwake = false;
    for (int i = 0; i < 30 && !allAwake; ++i) {
        world.engine.simulate(kStep);
        allAwake = world.awake();
    }
    EXPECT_TRUE(allAwake);
}

// A shot that takes off a limb: the game deletes that bone's body. The bone is left without a body
// and its hung shape without a holder, the rest of the figure goes on falling, lands and settles,
// and the character can still be taken out and put back.
TEST_P(Ragdoll, ABoneBodyDeletedByTheApplicationLeavesTheBoneInertAndTheRestGoingOn)
{
    for (const char* shot : {"lowerArm", "pelvis"}) {
        SCOPED_TRACE(shot);
        RagdollWorld world(GetParam());
        Character* character = world.addRagdoll();
        world.engine.insert(new CharacterHeightLock(
            character->getBone("chest"), Direction(0.0f, -1.0f, 0.0f, true), 0.3f, 1000.0f, 100.0f));
        world.engine.insert(new CharacterLimbController(
            character->getBone("lowerArm"), nullptr, Point(), Point(0.0f, 3.0f, 0.0f), 50.0f, 1.0f));
        for (int i = 0; i < 10; ++i)
            world.engine.simulate(kStep);
        Bone* bone = character->getBone(shot);
        ASSERT_TRUE(world.engine.destroy(bone->getRigidBody()));
        EXPECT_EQ(bone->getRigidBody(), nullptr);
        for (unsigned int i = 0; i < bone->getRBElementCount(); ++i)
            EXPECT_EQ(bone->getRBElement(i)->getBoundedEntity(), nullptr);
        for (int i = 0; i < 3 * 60; ++i)
            world.engine.simulate(kStep);
        // The others came down onto the ground and none passed through it (the controller may
        // hold up an arm).
        EXPECT_EQ(world.bodies().size(), 10u);
        for (const CharacterRigidBody* body : world.bodies())
            EXPECT_GT(body->getOrigin().getY(), 0.0f);
        ASSERT_TRUE(world.engine.remove(character));
        world.engine.insert(character);
        world.engine.simulate(kStep);
        EXPECT_EQ(world.bodies().size(), 10u);
        // A limb made virtual and simulated again has a body and, from the next synchronisation
        // (the figure may be asleep by now), a joint once more.
        if (bone->getParent()) {
            bone->setType(Bone::kVirtual);
            bone->setType(Bone::kSimulated);
            character->translate(Vector());
            EXPECT_EQ(world.bodies().size(), 11u);
            EXPECT_TRUE(bone->getJoint()->isInserted());
        }
    }
}

// The rigid-body module deleted while characters, their contacts and their actions stay in the
// engine: the characters make no rows meanwhile, and a module inserted later takes them over, so
// that both figures come down onto the ground again and none passes through it.
TEST(RagdollOfCapsules, TheRigidBodyModuleDeletedUnderItAndAnotherInsertedLaterTakesItOver)
{
    RagdollWorld world(Shapes::kCharacterCapsules);
    Character* character = world.addRagdoll();
    character->setInternalCollisions(true);
    world.engine.insert(new CharacterHeightLock(
        character->getBone("chest"), Direction(0.0f, -1.0f, 0.0f, true), 0.3f, 1000.0f, 100.0f));
    world.engine.insert(new CharacterLimbController(
        character->getBone("lowerArm"), nullptr, Point(), Point(0.0f, 3.0f, 0.0f), 50.0f, 1.0f));
    // A second figure beside it, so that the two characters touch as they fall.
    Character* other = world.addRagdoll();
    other->translate(Vector(0.3f, 0.3f, 0.1f));
    for (int i = 0; i < 60; ++i)
        world.engine.simulate(kStep);
    ASSERT_TRUE(world.engine.destroy(world.rigidBodies));
    EXPECT_EQ(character->getRigidBodyModule(), nullptr);
    for (int i = 0; i < 30; ++i)
        world.engine.simulate(kStep);

    world.rigidBodies = new RigidBodyModule(new KestrionSolver);
    world.engine.insert(world.rigidBodies);
    EXPECT_EQ(character->getRigidBodyModule(), world.rigidBodies);
    EXPECT_EQ(other->getRigidBodyModule(), world.rigidBodies);
    for (int i = 0; i < 3 * 60; ++i)
        world.engine.simulate(kStep);
    for (const Character* figure : {character, other}) {
        for (const Bone* bone : figure->getBones()) {
            if (const CharacterRigidBody* body = bone->getRigidBody()) {
                EXPECT_GT(body->getOrigin().getY(), 0.0f);
            }
        }
    }
}

// Held awake, the ragdoll lying on the ground stays where it came to rest: its bodies tremble,
// and its joints keep holding. How far it wanders depends on the order its contacts are found in,
// which follows where memory puts its parts. Over 264 runs in varied memory layouts (the figures
// are the largest seen):
// - on a box, the hung elements wander 4.9 mm and the character capsules mostly below 4.6 mm, in
//   a rare layout 7.8 mm; no body is faster than 1.8 cm/s, no joint gap wider than 3.8 mm, no
//   limit passed by more than 2.8e-3 rad (4.1e-3 rad by the capsules in a rare layout);
// - on a hull, whose rows are renewed from step to step by the capsule's end or the edge that
//   makes them, the capsules wander 2.5 mm (3.2 cm while its rows were made afresh each step),
//   fastest 1.8 cm/s;
// - on a flat triangle mesh or height field, whose rows the triangle managers keep, mostly below
//   6 mm and 1.8 cm/s, but in about one run in forty a bone that rests on a single row at one end
//   turns about it, and in rarer ones a body is thrown: up to 6.1 cm wandered and 32 cm/s seen;
//   limits passed by up to 6.7e-3 rad. The bounds here catch only a figure that falls through or
//   flies off.
struct HeldAwakeCase {
    Shapes shapes;
    Ground ground;
    const char* name;
    /// Bounds on how far any body wanders (m), the fastest body (m/s), the widest joint gap (m)
    /// and how far a limit is passed (rad).
    float wandered, fastest, gap, excess;
};

class RagdollHeldAwake : public ::testing::TestWithParam<HeldAwakeCase> { };

void PrintTo(const HeldAwakeCase& held, std::ostream* out) { *out << held.name; }

INSTANTIATE_TEST_SUITE_P(Grounds, RagdollHeldAwake,
    ::testing::Values(
        HeldAwakeCase {Shapes::kHungElements, Ground::kBox, "HungElementsOnABox", 0.008f, 0.02f, 0.005f, 0.004f},
        HeldAwakeCase {Shapes::kCharacterCapsules, Ground::kBox, "CapsulesOnABox", 0.01f, 0.02f, 0.005f, 0.006f},
        HeldAwakeCase {Shapes::kCharacterCapsules, Ground::kHull, "CapsulesOnAHull", 0.005f, 0.025f, 0.005f, 0.004f},
        HeldAwakeCase {Shapes::kCharacterCapsules, Ground::kMesh, "CapsulesOnAMesh", 0.1f, 0.5f, 0.005f, 0.01f},
        HeldAwakeCase {
            Shapes::kCharacterCapsules, Ground::kHeightField, "CapsulesOnAHeightField", 0.1f, 0.5f, 0.005f, 0.01f}),
    [](const ::testing::TestParamInfo<HeldAwakeCase>& info) { return info.param.name; });

TEST_P(RagdollHeldAwake, ItStaysWhereItCameToRest)
{
    const HeldAwakeCase& held = GetParam();
    RagdollWorld world(held.shapes, held.ground);
    world.rigidBodies->setDeactivationThreshold(0.0f);
    world.addRagdoll();
    for (int i = 0; i < 6 * 60; ++i)
        world.engine.simulate(kStep);
    std::vector<Point> rest;
    for (const CharacterRigidBody* body : world.bodies())
        rest.push_back(body->getOrigin());
    float gap = 0.0f, excess = -10.0f, fastest = 0.0f;
    for (int i = 0; i < 6 * 60; ++i) {
        world.engine.simulate(kStep);
        world.measure(&gap, &excess);
        for (const CharacterRigidBody* body : world.bodies())
            fastest = std::max(fastest, body->getVelocity().getLength());
    }
    EXPECT_TRUE(world.awake());
    float wandered = 0.0f;
    for (size_t i = 0; i < rest.size(); ++i)
        wandered = std::max(wandered, world.bodies()[i]->getOrigin().getDistanceTo(rest[i]));
    EXPECT_LT(wandered, held.wandered);
    EXPECT_LT(fastest, held.fastest);
    EXPECT_LT(gap, held.gap);
    EXPECT_LT(excess, held.excess);
}
