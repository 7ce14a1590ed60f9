// The bundled ragdoll scene, read as any scene is: eleven jointed bones dropped onto a floor come
// to rest within 15 s with their joints together and within their limits.

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterjointball.h"
#include "character/kvr_characterjointhinge.h"
#include "character/kvr_charactermodule.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_matrix.h"
#include "kvr_memorymanager.h"
#include "kvr_testsupport.h"
#include "reader/kvr_readermodule.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#ifndef KVR_EXAMPLE_SCENES
#define KVR_EXAMPLE_SCENES "examples/scenes"
#endif

namespace kvr {
namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kStepsToSleep = 15 * 60;
constexpr unsigned int kSimulatedBones = 11;

/// How far each joint strays from what it must hold, worst over a run.
struct JointMeasure {
    float gap = 0.0f;
    /// Radians beyond the cone, twist or bend limit.
    float excess = 0.0f;
};

/// A jointed bone with the pose it was built in, relative to its parent.
struct Watched {
    Bone* bone;
    Matrix startRotation;
};

/// The swing away from and the twist about `boneVector` of the turn `turn` (parent axes).
void swingAndTwist(const Matrix& turn, const Vector& boneVector, float* swing, float* twist)
{
    const Vector moved = turn.transform(boneVector);
    *swing = kvr::acos(moved.dot(boneVector));
    const Direction normal(boneVector.cross(moved), false);
    const Matrix swingTurn = normal.isZero() ? Matrix() : Matrix::createRotation(normal.scale(*swing));
    // What is left after the swing is taken out turns about the bone vector.
    *twist = (turn * swingTurn.transpose()).getRotationVector().dot(boneVector);
}

void measure(const Watched& watched, JointMeasure& worst)
{
    const Bone* bone = watched.bone;
    const CharacterJoint* joint = bone->getJoint();
    // The joint point is where the bone's origin belongs in its parent's frame.
    worst.gap = std::max(worst.gap, bone->getFrame().getOrigin().getDistanceTo(joint->getJointPoint()));
    const Matrix turn = Matrix::createRotation(watched.startRotation.getRotationVectorTo(bone->getFrame().getBase()));
    if (joint->getType() == kCharacterJointHinge) {
        const auto* hinge = static_cast<const CharacterJointHinge*>(joint);
        const float bend = turn.getRotationVector().dot(Vector(hinge->getAxis()));
        worst.excess = std::max({worst.excess, hinge->getMinBend() - bend, bend - hinge->getMaxBend()});
        return;
    }
    const auto* ball = static_cast<const CharacterJointBall*>(joint);
    float swing = 0.0f, twist = 0.0f;
    swingAndTwist(turn, Vector(ball->getBoneVector()), &swing, &twist);
    const float twistMiddle = 0.5f * (ball->getMinTwistLimitAngle() + ball->getMaxTwistLimitAngle());
    const float twistHalf = 0.5f * (ball->getMaxTwistLimitAngle() - ball->getMinTwistLimitAngle());
    worst.excess
        = std::max({worst.excess, swing - ball->getConeLimitAngle(), std::fabs(twist - twistMiddle) - twistHalf});
}

bool allBodiesActive(const Character& character, bool active)
{
    for (const Bone* bone : character.getBones())
        if (bone->getRigidBody() && bone->getRigidBody()->isActive() != active)
            return false;
    return true;
}

TEST(RagdollScene, FallsAndSettlesWithItsJointsHeld)
{
    Engine engine(new DefaultProximityDetector);
    auto* reader = new ReaderModule;
    engine.insert(reader);
    engine.insert(new RigidBodyModule(new KestrionSolver));
    engine.insert(new CharacterModule);
    ASSERT_TRUE(reader->loadXMLFromFile(KVR_EXAMPLE_SCENES "/ragdoll.xml")) << reader->getErrorMessage();
    Item* item = engine.find("ragdoll");
    ASSERT_TRUE(item && item->hasCapability(Character::classID()));
    auto* ragdoll = static_cast<Character*>(item);

    std::vector<Watched> jointed;
    unsigned int simulated = 0;
    for (Bone* bone : ragdoll->getBones()) {
        simulated += bone->getRigidBody() ? 1u : 0u;
        if (bone->getJoint() && bone->getRigidBody())
            jointed.push_back({bone, bone->getFrame().getBase()});
    }
    ASSERT_EQ(simulated, kSimulatedBones);
    ASSERT_EQ(jointed.size(), kSimulatedBones - 1);
    const float startHeight = ragdoll->getRootBone()->getAbsoluteFrame().getOrigin().getY();

    JointMeasure worst;
    int asleepAt = -1;
    for (int step = 1; step <= kStepsToSleep && asleepAt < 0; ++step) {
        engine.simulate(kStep);
        for (const Watched& watched : jointed)
            measure(watched, worst);
        if (!ragdoll->isActive() && allBodiesActive(*ragdoll, false))
            asleepAt = step;
    }
    EXPECT_GT(asleepAt, 0) << "still awake after " << kStepsToSleep << " steps";
    RecordProperty("stepsToSleep", asleepAt);
    EXPECT_LT(worst.gap, 0.02f);
    EXPECT_LT(worst.excess, 0.05f);
    // It lies on the floor, not above nor below it. Lying there its root rests about 0.14 up, a
    // little higher or lower as the limbs happen to fall.
    const float restHeight = ragdoll->getRootBone()->getAbsoluteFrame().getOrigin().getY();
    EXPECT_LT(restHeight, startHeight - 0.9f);
    EXPECT_GT(restHeight, 0.0f);

    engine.destroyAll();
    MemoryManager::flush(0);
}

} // namespace
} // namespace kvr
