// Building characters from named records, and reading them from scene files.

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterelement.h"
#include "character/kvr_characterfactory.h"
#include "character/kvr_charactergeometry.h"
#include "character/kvr_characterjointball.h"
#include "character/kvr_characterjointhinge.h"
#include "kvr_matrix.h"
#include "kvr_memorymanager.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rbspheregeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kvr {
namespace {

constexpr float kAngleTolerance = 1e-5f;

/// A character the test owns, deleted (with its bones) at the end.
struct Built {
    explicit Built(Character* c)
        : character(c)
    {
    }
    ~Built()
    {
        delete character;
        MemoryManager::flush(0);
    }
    Built(const Built&) = delete;
    Built& operator=(const Built&) = delete;
    Character* operator->() const { return character; }
    Bone* bone(const char* name) const { return character->getBone(name); }
    const CharacterJointHinge* hinge(const char* name) const
    {
        return dynamic_cast<const CharacterJointHinge*>(bone(name)->getJoint());
    }
    const CharacterJointBall* ball(const char* name) const
    {
        return dynamic_cast<const CharacterJointBall*>(bone(name)->getJoint());
    }

    Character* character;
};

Direction unit(float x, float y, float z) { return Direction(x, y, z, false); }

TEST(CharacterFactory, TakesJointsAndElementsGivenBeforeTheirBone)
{
    RBSphereGeometry sphere(0.1f);
    CharacterFactory factory;
    factory.setHingeJoint("arm", unit(0, 0, 1), -0.5f, 0.5f, 2.0f);
    // The first joint given for a bone that has not come stays.
    factory.setBallJoint("arm", 7.0f);
    factory.insertRBElement("arm", new RBSphereElement(&sphere, nullptr, Frame(Point(0.1f, 0.0f, 0.0f))), false);
    factory.insertBone("root", "", Frame(), 1.0f, true);
    factory.insertBone("arm", "ROOT", Frame(Point(1.0f, 0.0f, 0.0f)), 1.0f, true);
    // A joint for a bone that exists replaces its joint.
    factory.insertBone("leg", "root", Frame(Point(0.0f, -1.0f, 0.0f)), 1.0f, true);
    factory.setBallJoint("leg", 3.0f);
    factory.insertBone("tail", "root", Frame(Point(-1.0f, 0.0f, 0.0f)), 0.0f, false);

    Built built(factory.computeCharacter());
    ASSERT_NE(built.character, nullptr);
    ASSERT_EQ(built->getBoneCount(), 4u);
    EXPECT_EQ(built->getRootBone(), built.bone("root"));
    EXPECT_EQ(built.bone("arm")->getParent(), built.bone("root")); // parents match without case

    const CharacterJointHinge* hinge = built.hinge("arm");
    ASSERT_NE(hinge, nullptr);
    EXPECT_FLOAT_EQ(hinge->getMinBend(), -0.5f);
    EXPECT_FLOAT_EQ(hinge->getMaxBend(), 0.5f);
    EXPECT_FLOAT_EQ(hinge->getDamping(), 2.0f);
    ASSERT_EQ(built.bone("arm")->getRBElementCount(), 1u);
    EXPECT_EQ(built.bone("arm")->getRBElementFrame(0).getOrigin(), Point(0.1f, 0.0f, 0.0f));

    // setBallJoint(name, damping) is a free ball joint along x.
    const CharacterJointBall* leg = built.ball("leg");
    ASSERT_NE(leg, nullptr);
    EXPECT_FLOAT_EQ(leg->getDamping(), 3.0f);
    EXPECT_FLOAT_EQ(leg->getConeLimitAngle(), kPi);
    EXPECT_FLOAT_EQ(leg->getMinTwistLimitAngle(), -kPi);
    EXPECT_FLOAT_EQ(leg->getMaxTwistLimitAngle(), kPi);
    EXPECT_EQ(Vector(leg->getBoneVector()), Vector(1.0f, 0.0f, 0.0f));

    // No joint given: a ball joint without damping and with its default limits.
    const CharacterJointBall* tail = built.ball("tail");
    ASSERT_NE(tail, nullptr);
    EXPECT_FLOAT_EQ(tail->getDamping(), 0.0f);
    EXPECT_FLOAT_EQ(tail->getConeLimitAngle(), 2.0f * kPi);
    EXPECT_FLOAT_EQ(tail->getMaxTwistLimitAngle(), kPi);
    EXPECT_EQ(built.bone("tail")->getType(), Bone::kVirtual);
    EXPECT_EQ(built.bone("root")->getJoint(), nullptr);
}

TEST(CharacterFactory, AbsoluteFramesAreTakenIntoTheParentsFrame)
{
    const Frame rootFrame(Matrix::createRotation(Vector(0.0f, 0.0f, 0.5f)), Point(1.0f, 2.0f, 3.0f));
    const Frame armFrame(Matrix::createRotation(Vector(0.0f, 0.0f, 0.8f)), Point(2.0f, 2.0f, 3.0f));
    for (const auto type : {CharacterFactory::kRelative, CharacterFactory::kAbsolute}) {
        CharacterFactory factory(type);
        factory.insertBone("root", nullptr, rootFrame, 1.0f, true);
        factory.insertBone("same", "root", rootFrame, 1.0f, true);
        factory.insertBone("arm", "root", armFrame, 1.0f, true);
        // The axis is given in the same coordinates as the frames.
        factory.setHingeJoint("arm", Direction(rootFrame.transformToParent(Vector(0.0f, 0.0f, 1.0f)), false), 0.0f);
        Built built(factory.computeCharacter());
        ASSERT_NE(built.character, nullptr);
        const Frame same = built.bone("same")->getFrame();
        const Frame arm = built.bone("arm")->getFrame();
        if (type == CharacterFactory::kRelative) {
            EXPECT_EQ(same, rootFrame);
            EXPECT_EQ(arm, armFrame);
            continue;
        }
        EXPECT_NEAR(same.getOrigin().getDistanceTo(Point()), 0.0f, 1e-6f);
        EXPECT_NEAR(same.getBase().getRotationVectorTo(Matrix()).getLength(), 0.0f, kAngleTolerance);
        const Frame expected = rootFrame.transformToLocal(armFrame);
        EXPECT_NEAR(arm.getOrigin().getDistanceTo(expected.getOrigin()), 0.0f, 1e-6f);
        EXPECT_NEAR(arm.getBase().getRotationVectorTo(Matrix::createRotation(Vector(0.0f, 0.0f, 0.3f))).getLength(),
            0.0f, kAngleTolerance);
        EXPECT_NEAR((Vector(built.hinge("arm")->getAxis()) - Vector(0.0f, 0.0f, 1.0f)).getLength(), 0.0f, 1e-6f);
    }
}

TEST(CharacterFactory, MeasuresHingeLimitsFromTheBoneVector)
{
    struct Case {
        const char* what;
        Direction boneVector;
        float lo, hi;
        float expectedLo, expectedHi;
    };
    // The bone's offset is +x and the axis +z: a bone vector turned by t about z moves the range by -t.
    const Case cases[] = {
        {"along the offset", unit(1, 0, 0), -0.5f, 0.5f, -0.5f, 0.5f},
        {"turned by 1", unit(std::cos(1.0f), std::sin(1.0f), 0), -0.5f, 0.5f, -1.5f, -0.5f},
        // The shifted range passes -pi and stays the same range rather than its complement.
        {"turned by 3", unit(std::cos(3.0f), std::sin(3.0f), 0), -0.5f, 0.5f, -3.5f, -2.5f},
        {"a full range stays full", unit(0, 1, 0), -kPi, kPi, -kPi, kPi},
    };
    for (const Case& c : cases) {
        CharacterFactory factory;
        factory.insertBone("root", "", Frame(), 1.0f, true);
        factory.insertBone("arm", "root", Frame(Point(2.0f, 0.0f, 0.0f)), 1.0f, true);
        factory.setHingeJoint("arm", unit(0, 0, 1), c.boneVector, c.lo, c.hi, 0.0f);
        Built built(factory.computeCharacter());
        EXPECT_NEAR(built.hinge("arm")->getMinBend(), c.expectedLo, kAngleTolerance) << c.what;
        EXPECT_NEAR(built.hinge("arm")->getMaxBend(), c.expectedHi, kAngleTolerance) << c.what;
    }
    {
        // A range many turns away (a scene may give any number) comes back whole within a turn.
        CharacterFactory factory;
        factory.insertBone("root", "", Frame(), 1.0f, true);
        factory.insertBone("arm", "root", Frame(Point(2.0f, 0.0f, 0.0f)), 1.0f, true);
        factory.setHingeJoint("arm", unit(0, 0, 1), unit(1, 0, 0), 20000.0f, 20000.5f, 0.0f);
        Built built(factory.computeCharacter());
        const float lo = built.hinge("arm")->getMinBend(), hi = built.hinge("arm")->getMaxBend();
        EXPECT_NEAR(hi - lo, 0.5f, 1e-2f);
        EXPECT_LE(std::fabs(0.5f * (lo + hi)), kPi);
    }
    {
        test::ExpectedErrors expected({"Bonevector may not be zero.", "Hinge axis may not be zero."});
        CharacterFactory factory;
        factory.setHingeJoint("arm", Direction(), Direction(), 0.0f, 1.0f, 0.0f);
    }
}

TEST(CharacterFactory, BuildsGeometriesIntoTheirElements)
{
    CharacterFactory factory;
    factory.insertBone("root", "", Frame(), 1.0f, true);
    factory.insertBone("arm", "root", Frame(Point(1.0f, 0.0f, 0.0f)), 1.0f, true);
    factory.insertBone("hand", "arm", Frame(Point(1.0f, 0.0f, 0.0f)), 0.0f, false);
    // A named element takes its capsules as given, child first and across the simulated arm.
    factory.insertGeometry("hand", "root", 0.2f, 3u, "extra");
    factory.insertGeometry("arm", "root", 0.1f, 5u, "extra");
    factory.insertGeometry("hand", "arm", 0.3f, 1u, nullptr);
    factory.insertGeometry("hand", "nobody", 0.3f, 1u, "extra");
    factory.insertGeometry("HAND", "arm", 0.3f, 1u, "extra"); // bone names are exact
    factory.insertGeometry("arm", "root", 0.3f, 1u, "missing");
    factory.insertElement("extra", 4u, nullptr);
    Built built(factory.computeCharacter());

    // The default element stores the ancestor first.
    const Array<CharacterGeometry*>& own = built->getCharacterElement()->getGeometries();
    ASSERT_EQ(own.getSize(), 1u);
    EXPECT_EQ(own[0]->getBone1(), built.bone("arm"));
    EXPECT_EQ(own[0]->getBone2(), built.bone("hand"));

    CharacterElement* extra = nullptr;
    for (Element* element = built->getElements().getFirst(); element; element = element->getNextInList())
        if (element != built->getCharacterElement())
            extra = static_cast<CharacterElement*>(element);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->getMaterial(), built->getMaterial());
    const Array<CharacterGeometry*>& geometries = extra->getGeometries();
    ASSERT_EQ(geometries.getSize(), 2u);
    EXPECT_EQ(geometries[0]->getBone1(), built.bone("hand"));
    EXPECT_EQ(geometries[0]->getBone2(), built.bone("root"));
    EXPECT_EQ(geometries[1]->getCollisionGroupMask(), 5u);
}

TEST(CharacterFactory, BuildsOnlyWhatHangsBelowTheFirstRoot)
{
    RBSphereGeometry sphere(0.1f);
    {
        CharacterFactory empty;
        EXPECT_EQ(empty.computeCharacter(), nullptr);
        // Every record has a parent: no root.
        CharacterFactory circle;
        circle.insertBone("a", "c", Frame(), 1.0f, true);
        circle.insertBone("b", "a", Frame(), 1.0f, true);
        circle.insertBone("c", "b", Frame(), 1.0f, true);
        EXPECT_EQ(circle.computeCharacter(), nullptr);
    }

    CharacterFactory factory;
    factory.insertBone("a", "", Frame(), 1.0f, true);
    factory.insertBone("b", "a", Frame(Point(1.0f, 0.0f, 0.0f)), 1.0f, true);
    factory.insertBone("c", "b", Frame(Point(1.0f, 0.0f, 0.0f)), 1.0f, true);
    // The name "a" again, below "c": the middle record takes it as its parent, and the loop
    // it closes is left unbuilt rather than walked for ever.
    factory.insertBone("a", "c", Frame(Point(1.0f, 0.0f, 0.0f)), 1.0f, true);
    factory.insertBone("lonely", "nobody", Frame(), 1.0f, true);
    // Elements of records that are not built, and of bones that never come, die with the factory.
    factory.insertRBElement("lonely", new RBSphereElement(&sphere, nullptr), true);
    factory.insertRBElement("ghost", new RBSphereElement(&sphere, nullptr), true);
    factory.insertRBElement("ghost", nullptr, true);
    Built built(factory.computeCharacter());
    ASSERT_NE(built.character, nullptr);
    EXPECT_EQ(built->getBoneCount(), 1u);
    EXPECT_EQ(built->getBone(1u), nullptr);
}

TEST(CharacterFactory, KeepsTheRecordsOrderForTheBones)
{
    CharacterFactory factory;
    const char* const names[] = {"root", "c1", "c2", "c3", "c1a"};
    factory.insertBone("root", "", Frame(), 1.0f, true);
    factory.insertBone("c1", "root", Frame(Point(1.0f, 0.0f, 0.0f)), 1.0f, true);
    factory.insertBone("c2", "root", Frame(Point(0.0f, 1.0f, 0.0f)), 1.0f, true);
    factory.insertBone("c3", "root", Frame(Point(0.0f, 0.0f, 1.0f)), 1.0f, true);
    factory.insertBone("c1a", "c1", Frame(Point(1.0f, 0.0f, 0.0f)), 1.0f, true);
    // Depth first, children in the order in which they were given.
    const char* const expected[] = {names[0], names[1], names[4], names[2], names[3]};
    for (int build = 0; build < 2; ++build) {
        Built built(factory.computeCharacter());
        ASSERT_EQ(built->getBoneCount(), 5u);
        for (unsigned int i = 0; i < 5; ++i)
            EXPECT_STREQ(built->getBone(i)->getName().getArray(), expected[i]) << i;
    }
}

} // namespace
} // namespace kvr
