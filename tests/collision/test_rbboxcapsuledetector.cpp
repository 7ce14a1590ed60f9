#include "kvr_testsupport.h"
#include "rbboxdetector_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace kvr;
using test::BoxWorld;

namespace {

constexpr float kEpsilon = RigidBodyModule::kDefaultCollisionEpsilon;
constexpr float kRadius = 0.3f;
constexpr float kHalfLength = 0.4f;

} // namespace

// An axis that has entered the box, standing on its end or lying along the face, is pushed
// back out through the face: the separation counts the axis's depth and the whole radius. A
// lying axis is held under each end.
TEST(BoxCapsuleDetector, AnAxisInsideTheBoxIsPushedOutThroughTheNearestFace)
{
    const struct {
        const char* name;
        Vector extent;
        float centreAboveAxisPoint;
        std::size_t rowCount;
    } poses[]
        = {{"standing", Vector(0, kHalfLength, 0), kHalfLength, 1}, {"lying", Vector(kHalfLength, 0, 0), 0.0f, 2}};
    for (const auto& pose : poses) {
        for (const float depth : {0.0f, 0.1f}) {
            SCOPED_TRACE(std::string(pose.name) + ", depth " + std::to_string(depth));
            BoxWorld world(false);
            RigidBody* box = world.box(Frame(Point(0, 0, 0)), Vector(1.0f, 1.0f, 1.0f), false);
            world.capsule(Frame(Point(0.1f, 1.0f - depth + pose.centreAboveAxisPoint, 0.2f)), pose.extent, kRadius);
            world.step();
            const std::vector<RBContactConstraint*> rows = world.rows();
            ASSERT_EQ(rows.size(), pose.rowCount);
            for (const RBContactConstraint* row : rows) {
                EXPECT_EQ(row->getBody1(), box);
                EXPECT_NEAR(row->getAxis().dot(Vector(0, 1, 0)), 1.0f, 1e-6f);
                EXPECT_NEAR(row->getConstraintError(), -(depth + kRadius) - 0.5f * kEpsilon, 1e-5f);
            }
        }
    }
}

// Speculative contacts report the true gap: a capsule falling on its end may be slowed only
// by what is really there, so it neither hovers nor stops short.
TEST(BoxCapsuleDetector, AFastApproachReportsTheTrueGap)
{
    for (const float endSign : {1.0f, -1.0f}) {
        SCOPED_TRACE("lower end at " + std::to_string(endSign) + " extent");
        BoxWorld world(false);
        world.box(Frame(Point(0, 0, 0)), Vector(0.5f, 0.5f, 0.5f), false);
        const float gap = 10.0f * kEpsilon;
        RigidBody* capsule = world.capsule(
            Frame(Point(0, 0.5f + gap + kRadius + kHalfLength, 0)), Vector(0, -endSign * kHalfLength, 0), kRadius);
        capsule->setVelocity(Vector(0, -15.0f, 0), true);
        world.step();
        const std::vector<RBContactConstraint*> rows = world.rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_NEAR(rows[0]->getConstraintError(), gap - 0.5f * kEpsilon, 1e-5f);
    }
}

// Lying on the ground it rocks onto both ends and keeps one row under each, on its axis.
TEST(BoxCapsuleDetector, ACapsuleLyingOnAFaceRestsOnARowNearEachEnd)
{
    BoxWorld world(true);
    world.ground();
    RigidBody* capsule = world.capsule(Frame(Point(0, kRadius + 0.1f, 0)), Vector(kHalfLength, 0, 0), kRadius);
    // The rows of the last step solved before it falls asleep, in the capsule's frame.
    std::vector<Point> points;
    for (int i = 0; i < 300 && capsule->isActive(); ++i) {
        world.step();
        if (!capsule->isActive())
            break;
        points.clear();
        for (const RBContactConstraint* row : world.rows())
            points.push_back(capsule->getFrame().transformToLocal(row->getPoint()));
    }
    ASSERT_EQ(points.size(), 2u);
    for (const Point& p : points) {
        EXPECT_NEAR(std::fabs(p.getX()), kHalfLength, 0.05f);
        EXPECT_NEAR(p.getZ(), 0.0f, 1e-3f);
    }
    EXPECT_LT(points[0].getX() * points[1].getX(), 0.0f);
}

// A body at rest on a rough box floor is still: a capsule lying flat is held at both ends from
// its first touch, whichever way it lies, and a box at its corners. Awake throughout, so that
// sleep hides no motion.
TEST(BoxCapsuleDetector, ABodyLyingFlatOnARoughBoxFloorStaysStill)
{
    // The capsules are as long as they are wide, which rocked most when held at one point.
    enum Shape { kCapsuleAlongX, kCapsuleAlongZ, kBox };
    for (const Shape shape : {kCapsuleAlongX, kCapsuleAlongZ, kBox}) {
        SCOPED_TRACE(shape);
        RBMaterial rough(0.5f, 0.5f, 0.0f); // outlives the world, whose elements use it
        BoxWorld world(true);
        world.ground(5.0f, &rough);
        RigidBody* body = nullptr;
        if (shape == kBox)
            body = world.box(Frame(Point(0, 0.55f, 0)), Vector(0.5f, 0.5f, 0.5f), true, &rough);
        else
            body = world.capsule(Frame(Point(0, kRadius + 0.05f, 0)),
                shape == kCapsuleAlongX ? Vector(kRadius, 0, 0) : Vector(0, 0, kRadius), kRadius, true, &rough);
        body->setDeactivationThreshold(0.0f);
        world.step(60);
        float fastest = 0.0f;
        for (int i = 0; i < 240; ++i) {
            world.step();
            fastest = std::max(fastest, body->getAngularVelocity().getLength());
        }
        EXPECT_LT(fastest, 0.01f);
        EXPECT_TRUE(body->isActive());
    }
}
