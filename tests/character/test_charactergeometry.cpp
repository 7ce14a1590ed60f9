// The capsules of a character as shapes: support, closest point, line crossings, ray casts, the
// element's list and bounds, and its stored form.

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterelement.h"
#include "kvr_frame.h"
#include "kvr_memorymanager.h"
#include "kvr_storedform.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "serialize/kvr_memorystream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace kvr {
namespace {

constexpr float kTight = 1e-5f;

/// A character in no engine: a root bone at `start` with one virtual child at `end`, the
/// capsule of `radius` between them, and a second child where a test asks for one.
struct Limb {
    explicit Limb(const Point& start = Point(), const Point& end = Point(2.0f, 0.0f, 0.0f), float radius = 0.5f)
    {
        root = new Bone("root", Frame(start), 1.0f, nullptr);
        tip = new Bone("tip", Frame(Point(end - start)), root);
        character.reset(new Character(root));
        character->insertGeometry(root, tip, radius, 1);
    }
    ~Limb()
    {
        character.reset();
        MemoryManager::flush(0);
    }
    CharacterElement* element() const { return character->getCharacterElement(); }
    CharacterGeometry* capsule() const { return element()->getGeometries()[0]; }

    Bone* root;
    Bone* tip;
    std::unique_ptr<Character> character;
};

/// Reaches the element's bounds rule, which only the engine calls.
struct BoundsOf : CharacterElement {
    static AABB of(CharacterElement& element)
    {
        AABB bounds;
        (element.*(&BoundsOf::computeBounds))(bounds);
        return bounds;
    }
};

void expectNear(const Tuple& expected, const Tuple& actual, float tolerance = kTight)
{
    EXPECT_NEAR(expected.getX(), actual.getX(), tolerance);
    EXPECT_NEAR(expected.getY(), actual.getY(), tolerance);
    EXPECT_NEAR(expected.getZ(), actual.getZ(), tolerance);
}

TEST(CharacterGeometry, SupportLiesOnTheCapsuleAndTiesGoToTheSecondEnd)
{
    const Limb limb(Point(1.0f, 0.0f, 0.0f), Point(3.0f, 0.0f, 0.0f));
    const CharacterGeometry* capsule = limb.capsule();
    expectNear(Point(), capsule->support(Vector(), Point()));
    expectNear(Point(3.5f, 0.0f, 0.0f), capsule->support(Vector(4.0f, 0.0f, 0.0f), Point()));
    expectNear(Point(0.5f, 0.0f, 0.0f), capsule->support(Vector(-1.0f, 0.0f, 0.0f), Point()));
    // At right angles to the axis both ends are as far; the second end answers.
    expectNear(Point(3.0f, 0.0f, 0.5f), capsule->support(Vector(0.0f, 0.0f, 7.0f), Point()));
    expectNear(Vector(2.0f, 0.0f, 0.0f), capsule->getVector());
}

TEST(CharacterGeometry, ClosestPointIsOnTheSurfaceFromOutsideInsideAndOnTheAxis)
{
    const Limb limb;
    const CharacterGeometry* capsule = limb.capsule();
    bool inside = true;
    Direction normal;

    expectNear(Point(1.0f, 0.5f, 0.0f),
        capsule->getClosestPoint(Point(1.0f, 3.0f, 0.0f), &inside, &normal, nullptr, nullptr, nullptr));
    EXPECT_FALSE(inside);
    expectNear(Vector(0.0f, 1.0f, 0.0f), normal);

    // Beyond an end the end's sphere answers; from inside, still the surface in the point's direction.
    expectNear(Point(2.5f, 0.0f, 0.0f),
        capsule->getClosestPoint(Point(4.0f, 0.0f, 0.0f), &inside, &normal, nullptr, nullptr, nullptr));
    expectNear(Point(0.0f, 0.0f, -0.5f),
        capsule->getClosestPoint(Point(0.0f, 0.0f, -0.2f), &inside, &normal, nullptr, nullptr, nullptr));
    EXPECT_TRUE(inside);
    expectNear(Vector(0.0f, 0.0f, -1.0f), normal);

    // On the axis any direction at right angles to it will do.
    const Point onAxis(1.0f, 0.0f, 0.0f);
    const Point surface = capsule->getClosestPoint(onAxis, &inside, &normal, nullptr, nullptr, nullptr);
    EXPECT_TRUE(inside);
    EXPECT_NEAR(0.0f, normal.getX(), kTight);
    EXPECT_NEAR(0.5f, onAxis.getDistanceTo(surface), kTight);
}

TEST(CharacterGeometry, OneBoneTwiceIsASphere)
{
    Limb limb;
    limb.element()->insertGeometry(limb.tip, limb.tip, 0.25f, 1);
    const CharacterGeometry* sphere = limb.element()->getGeometries()[1];
    expectNear(Point(2.0f, 0.25f, 0.0f), sphere->support(Vector(0.0f, 3.0f, 0.0f), Point()));
    bool inside = false;
    expectNear(Point(2.0f, 0.0f, 0.25f),
        sphere->getClosestPoint(Point(2.0f, 0.0f, 1.0f), &inside, nullptr, nullptr, nullptr, nullptr));
    float t[2];
    ASSERT_EQ(2u, sphere->findIntersections(Point(2.0f, -1.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), t));
    EXPECT_NEAR(0.75f, std::min(t[0], t[1]), kTight);
    EXPECT_NEAR(1.25f, std::max(t[0], t[1]), kTight);
}

TEST(CharacterGeometry, LineCrossingsOfMantleCapsAndMisses)
{
    // Axis from (0,0,0) to (2,0,0): h = 1 about the midpoint (1,0,0); radius 0.5.
    const Limb limb;
    const CharacterGeometry* capsule = limb.capsule();
    float t[2] = {0.0f, 0.0f};

    // Through the middle at right angles: the mantle, nearer crossing first.
    ASSERT_EQ(2u, capsule->findIntersections(Point(1.0f, -2.0f, 0.0f), Vector(0.0f, 2.0f, 0.0f), t));
    EXPECT_NEAR(0.75f, t[0], kTight);
    EXPECT_NEAR(1.25f, t[1], kTight);

    // Along the axis from the midpoint: the P2 cap, then the P1 cap, in units of the direction.
    ASSERT_EQ(2u, capsule->findIntersections(Point(1.0f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), t));
    EXPECT_NEAR(1.5f, t[0], kTight);
    EXPECT_NEAR(-1.5f, t[1], kTight);

    EXPECT_EQ(0u, capsule->findIntersections(Point(1.0f, 0.6f, 0.0f), Vector(1.0f, 0.0f, 0.0f), t));
    EXPECT_EQ(0u, capsule->findIntersections(Point(-3.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), t));
}

TEST(CharacterGeometry, AWideCapsuleCountsNoCrossingInsideItself)
{
    // A radius beyond the axis's length: each end's sphere reaches past the other end, and its
    // crossings there lie inside the capsule.
    const Limb limb(Point(), Point(1.0f, 0.0f, 0.0f), 1.5f);
    float t[2] = {0.0f, 0.0f};
    ASSERT_EQ(2u, limb.capsule()->findIntersections(Point(0.5f, 0.0f, 0.0f), Vector(1.0f, 0.0f, 0.0f), t));
    EXPECT_NEAR(2.0f, t[0], kTight);
    EXPECT_NEAR(-2.0f, t[1], kTight);

    // Off the axis, through both caps: the line leaves the capsule at its two ends only.
    ASSERT_EQ(2u, limb.capsule()->findIntersections(Point(0.5f, 0.5f, 0.0f), Vector(1.0f, 0.0f, 0.0f), t));
    const float beyond = std::sqrt(1.5f * 1.5f - 0.25f);
    EXPECT_NEAR(0.5f + beyond, std::max(t[0], t[1]), kTight);
    EXPECT_NEAR(-0.5f - beyond, std::min(t[0], t[1]), kTight);
}

TEST(CharacterGeometry, ARadiusThatIsNotAFiniteNumberOfAtLeastZeroIsReported)
{
    // Such a capsule met nothing and made bounds without a number, without a word.
    for (const float radius : {-0.5f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(radius);
        test::ExpectedErrors expected("CharacterGeometry: a radius of");
        const Limb limb(Point(), Point(1.0f, 0.0f, 0.0f), radius);
        limb.capsule()->setRadius(radius);
        EXPECT_EQ(expected.seen().size(), 2u);
    }
    const Limb segment(Point(), Point(1.0f, 0.0f, 0.0f), 0.0f);
}

TEST(CharacterElement, RaycastFindsTheNearestSurfaceOutsideItsStart)
{
    Limb limb;
    Bone* far = new Bone("far", Frame(Point(0.0f, 3.0f, 0.0f)), limb.tip);
    limb.element()->insertGeometry(limb.tip, far, 0.25f, 1);
    const CharacterElement* element = limb.element();

    CharacterGeometry* hit = nullptr;
    float distance = 0.0f;
    Point point;
    Direction normal;
    ASSERT_TRUE(element->raycast(
        Point(1.0f, -5.0f, 0.0f), Direction(0.0f, 1.0f, 0.0f, true), &hit, &distance, &point, &normal));
    EXPECT_EQ(limb.capsule(), hit);
    EXPECT_NEAR(4.5f, distance, kTight);
    expectNear(Point(1.0f, -0.5f, 0.0f), point);
    expectNear(Vector(0.0f, -1.0f, 0.0f), normal);

    // From inside the first capsule the ray leaves it unseen and meets the second.
    ASSERT_TRUE(
        element->raycast(Point(1.0f, 0.0f, 0.0f), Direction(1.0f, 0.0f, 0.0f, true), &hit, &distance, &point, &normal));
    EXPECT_EQ(element->getGeometries()[1], hit);
    EXPECT_NEAR(0.75f, distance, kTight);
    expectNear(Vector(-1.0f, 0.0f, 0.0f), normal);

    // A miss writes nothing.
    hit = nullptr;
    distance = -1.0f;
    EXPECT_FALSE(element->raycast(
        Point(10.0f, 10.0f, 0.0f), Direction(1.0f, 0.0f, 0.0f, true), &hit, &distance, nullptr, nullptr));
    EXPECT_EQ(nullptr, hit);
    EXPECT_EQ(-1.0f, distance);
}

TEST(CharacterElement, GeometriesAreFoundInEitherOrderAndRemovedByBone)
{
    Limb limb;
    Bone* a = new Bone("a", Frame(Point(1.0f, 0.0f, 0.0f)), limb.tip);
    Bone* b = new Bone("b", Frame(Point(1.0f, 0.0f, 0.0f)), a);
    CharacterElement* element = limb.element();
    element->insertGeometry(limb.tip, a, 0.1f, 2);
    element->insertGeometry(a, b, 0.1f, 4);
    element->insertGeometry(limb.root, limb.root, 0.1f, 8);

    element->setGeometryCollisionGroupMask(a, limb.tip, 6);
    EXPECT_EQ(6u, element->getGeometryCollisionGroupMask(limb.tip, a));
    EXPECT_EQ(0u, element->getGeometryCollisionGroupMask(limb.root, b));
    element->removeGeometry(limb.root, b);
    EXPECT_EQ(4u, element->getGeometries().getSize());

    // Both capsules at `a` go; the last one fills the first hole, the list keeps the rest.
    element->removeBoneGeometries(a);
    ASSERT_EQ(2u, element->getGeometries().getSize());
    EXPECT_EQ(limb.tip, element->getGeometries()[0]->getBone2());
    EXPECT_EQ(limb.root, element->getGeometries()[1]->getBone2());

    test::ExpectedErrors expected("NULL bone");
    element->insertGeometry(nullptr, a, 0.1f, 1);
    EXPECT_EQ(2u, element->getGeometries().getSize());
}

TEST(CharacterElement, BoundsCoverEveryCapsuleWithItsRadius)
{
    Limb limb(Point(1.0f, 2.0f, 3.0f), Point(3.0f, 2.0f, 3.0f));
    Bone* up = new Bone("up", Frame(Point(0.0f, 1.0f, 0.0f)), limb.root);
    limb.element()->insertGeometry(limb.root, up, 0.25f, 1);
    const AABB bounds = BoundsOf::of(*limb.element());
    // Points span (1..3, 2..3, 3); grown by the largest radius, no epsilon outside an engine.
    expectNear(Point(2.0f, 2.5f, 3.0f), bounds.getOrigin());
    expectNear(Vector(1.5f, 1.0f, 0.5f), bounds.getExtent());
}

TEST(CharacterElement, AnEmptyElementSitsAtTheRootOrAtTheOriginWithAWarning)
{
    Limb limb(Point(4.0f, 5.0f, 6.0f));
    limb.element()->removeBoneGeometries(limb.root);
    AABB bounds = BoundsOf::of(*limb.element());
    expectNear(Point(4.0f, 5.0f, 6.0f), bounds.getOrigin());
    expectNear(Vector(), bounds.getExtent());

    CharacterElement loose;
    bounds = BoundsOf::of(loose);
    expectNear(Point(), bounds.getOrigin());
    EXPECT_TRUE(test::contains(test::warnings(), "Empty character element ended up at the origin"));
}

TEST(CharacterElement, StoredCapsulesComeBackAfterAnyAlreadyThereAndNeedTheirBones)
{
    Limb limb;
    Bone* far = new Bone("far", Frame(Point(0.0f, 3.0f, 0.0f)), limb.tip);
    CharacterElement* element = limb.element();
    element->insertGeometry(limb.tip, far, 0.25f, 6);
    std::vector<Item*> table;
    test::StoredForm form(&table);
    form.write([&](SerializeOutputAdapter& out) { element->serialize(&out); });

    // Read twice into one element: the second copy follows the first.
    CharacterElement copy;
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(form.read([&](SerializeInputAdapter& in) { copy.serialize(&in); }));
    ASSERT_EQ(4u, copy.getGeometries().getSize());
    EXPECT_EQ(limb.character->getMaterial(), copy.getMaterial());
    for (unsigned int i = 0; i < 4; ++i) {
        const CharacterGeometry* original = element->getGeometries()[i % 2];
        EXPECT_EQ(original->getBone1(), copy.getGeometries()[i]->getBone1());
        EXPECT_EQ(original->getBone2(), copy.getGeometries()[i]->getBone2());
        EXPECT_EQ(original->getRadius(), copy.getGeometries()[i]->getRadius());
        EXPECT_EQ(original->getCollisionGroupMask(), copy.getGeometries()[i]->getCollisionGroupMask());
    }

    // A reference to something that is not a bone, or to nothing, fails the reading.
    Item* replaced = far;
    for (Item* stranger : {static_cast<Item*>(limb.character->getMaterial()), static_cast<Item*>(nullptr)}) {
        std::replace(table.begin(), table.end(), replaced, stranger);
        replaced = stranger;
        CharacterElement refused;
        test::ExpectedErrors expected(
            stranger ? std::vector<std::string>() : std::vector<std::string> {"names no bone"});
        EXPECT_FALSE(form.read([&](SerializeInputAdapter& in) { refused.serialize(&in); }));
        EXPECT_EQ(1u, refused.getGeometries().getSize());
    }
}

} // namespace
} // namespace kvr
