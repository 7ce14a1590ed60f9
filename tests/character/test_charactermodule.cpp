#include "kvr_testsupport.h"

#include "character/kvr_charactermodule.h"
#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

TEST(CharacterModule, InsertsIntoAnEngineAndMakesNoClassOfOtherSubsystems)
{
    Engine engine(new DefaultProximityDetector);
    engine.insert(new RigidBodyModule(new KestrionSolver));
    CharacterModule* module = new CharacterModule;
    engine.insert(module);
    EXPECT_EQ(engine.findModule(ClassId::kCharacterModule), module);
    EXPECT_EQ(module->createInstanceOf(ClassId::kRigidBody), nullptr);
    EXPECT_EQ(module->createInstanceOf(ClassId::kCharacterJoint), nullptr);
    EXPECT_EQ(module->createInstanceOf(ClassId::kCharacterMotionEvent), nullptr);
    engine.simulate(1.0f / 60.0f);
    engine.destroyAll();
    MemoryManager::flush(0);
}

} // namespace
} // namespace kvr
