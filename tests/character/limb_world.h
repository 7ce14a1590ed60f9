#pragma once

// A world for joints and capsules of characters: an engine with proximity detection, the
// rigid-body module with a solver (no damping, no sleep), the character module and a serialize
// module, stepped at 1/60 s. A limb is a static simulated root at the origin with one simulated arm, 1 m long
// along +x from its joint at the root, mass 1, which a virtual tip bone at its far end gives
// its length.

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterjoint.h"
#include "character/kvr_charactermodule.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_memorymanager.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "serialize/kvr_binaryserializeinputadapter.h"
#include "serialize/kvr_binaryserializeoutputadapter.h"
#include "serialize/kvr_memorystream.h"
#include "serialize/kvr_serializemodule.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvr::test {

constexpr float kLimbStep = 1.0f / 60.0f;

class LimbWorld {
public:
    explicit LimbWorld(float gravity = 0.0f)
        : engine(new DefaultProximityDetector)
        , rigidBodies(new RigidBodyModule(new KestrionSolver))
        , characters(new CharacterModule)
    {
        engine.setGravity(0.0f, -gravity, 0.0f);
        engine.insert(rigidBodies);
        engine.insert(characters);
        engine.insert(&serializer);
        rigidBodies->setLinearDamping(0.0f);
        rigidBodies->setAngularDamping(0.0f);
        rigidBodies->setDeactivationThreshold(-1.0f);
    }
    ~LimbWorld()
    {
        engine.remove(&serializer);
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    LimbWorld(const LimbWorld&) = delete;
    LimbWorld& operator=(const LimbWorld&) = delete;

    /// A root at the origin, pinned, and an arm on `joint` (owned by the arm from now on).
    Character* addLimb(CharacterJoint* joint, const Point& rootOrigin = Point())
    {
        root = new Bone("root", Frame(rootOrigin), 1.0f, nullptr);
        new Bone("rootTip", Frame(Point(0.0f, 0.5f, 0.0f)), root);
        arm = new Bone("arm", Frame(), 1.0f, root);
        new Bone("tip", Frame(Point(1.0f, 0.0f, 0.0f)), arm);
        arm->setJoint(joint);
        Character* character = new Character(root);
        engine.insert(character);
        root->getRigidBody()->setDynamic(false);
        return character;
    }
    void step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            engine.simulate(kLimbStep);
    }
    /// Turns the arm about its joint at `spin` (rad/s, world axes): its centre of mass moves with
    /// the turn, so that the joint need not change the motion.
    void spinArm(const Vector& spin)
    {
        RigidBody* body = arm->getRigidBody();
        const Vector lever = jointPoint().getVectorTo(body->getOrigin());
        body->setAngularVelocity(spin, true);
        body->setVelocity(spin.cross(lever), true);
    }
    /// The arm's direction (its body's x axis) in world coordinates.
    Vector armAxis() const { return arm->getRigidBody()->getBase().getColumnVector(0); }

    /// Every item of the engine in a content file.
    std::vector<unsigned char> save()
    {
        GrowableMemoryBuffer buffer;
        MemoryOutputStream stream(&buffer);
        {
            BinarySerializeOutputAdapter out(&stream, &serializer);
            out.writeAllItems(&engine, true);
            EXPECT_FALSE(out.hasFailed());
        }
        return std::vector<unsigned char>(buffer.getData(), buffer.getData() + buffer.getSize());
    }
    void load(const std::vector<unsigned char>& file)
    {
        GrowableMemoryBuffer buffer;
        buffer.write(file.data(), static_cast<unsigned int>(file.size()));
        buffer.seek(0);
        MemoryInputStream stream(&buffer);
        BinarySerializeInputAdapter in(&stream, &serializer);
        in.readAllItems(&engine);
        EXPECT_FALSE(in.hasFailed());
    }
    /// The items of the engine of class `classId`.
    std::vector<Item*> itemsOf(unsigned int classId) const
    {
        std::vector<Item*> found;
        for (Item* item : engine.getItems())
            if (item->hasCapability(classId))
                found.push_back(item);
        return found;
    }
    /// Takes the limb's bones from `character`, a limb made by `addLimb` or a copy of one.
    void adopt(Character* character)
    {
        root = character->getRootBone();
        arm = character->getBone("arm");
    }

    /// The joint's point in world coordinates: the arm bone's origin.
    Point jointPoint() const { return arm->getAbsoluteFrame().getOrigin(); }

    Engine engine;
    RigidBodyModule* rigidBodies;
    CharacterModule* characters;
    SerializeModule serializer;
    Bone* root = nullptr;
    Bone* arm = nullptr;
};

} // namespace kvr::test
