// Items, engines and car parts deleted in any order: an item deleted while still inserted leaves
// its engine first, and an engine deleted before its items leaves nothing it made behind.

#include "kvr_action.h"
#include "kvr_interactionblock.h"
#include "kvr_testsupport.h"
#include "soak_world.h"

#include "character/kvr_characterjoint.h"
#include "character/kvr_characterrigidbody.h"
#include "rigidbody/kvr_rbcontactevent.h"
#include "vehicle/kvr_vwheel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

using namespace kvr;
using test::SoakWorld;

namespace {

constexpr int kSteps = 30;

void run(Engine& engine, int steps)
{
    for (int i = 0; i < steps; ++i)
        engine.simulate(test::kWorldStep);
}

/// The first unmanaged item of the engine with the capability.
Item* firstOf(const Engine& engine, unsigned int classId)
{
    for (Item* item : engine.getItems())
        if (item->hasCapability(classId) && !item->isManaged())
            return item;
    return nullptr;
}

/// A kind of item or element that a test picks out of a world by its class, with the name the
/// test's trace gives it.
struct KindOfItem {
    const char* kind;
    unsigned int classId;
};

TEST(Lifetimes, AnItemDeletedWhileInsertedLeavesItsEngineFirst)
{
    // One of each kind that the world holds, deleted in the middle of its life: the steps that
    // follow and the world's own destruction must not reach it again.
    const KindOfItem kinds[] = {
        {"rigid body", ClassId::kRigidBody},
        {"sphere sensor", ClassId::kSphereSensor},
        {"shape cast", ClassId::kShapeCast},
        {"hinge joint", ClassId::kRBHingeJoint},
        {"ball joint", ClassId::kRBBallJoint},
        {"car", ClassId::kVCar},
        {"character", ClassId::kCharacter},
        {"cloth", ClassId::kVLTObject},
        {"sensor module", ClassId::kSensorModule},
        {"shape-cast module", ClassId::kShapeCastModule},
        {"vehicle module", ClassId::kVehicleModule},
        {"character module", ClassId::kCharacterModule},
        {"verlet module", ClassId::kVLTModule},
        {"rigid-body module", ClassId::kRigidBodyModule},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.kind);
        SoakWorld world(7);
        run(world.engine, kSteps);
        Item* item = firstOf(world.engine, kind.classId);
        ASSERT_NE(item, nullptr);
        delete item;
        EXPECT_FALSE(world.engine.contains(item));
        run(world.engine, kSteps);
        EXPECT_TRUE(world.isSound());
    }
}

TEST(Lifetimes, APartOfAnInsertedCharacterMayBeDeleted)
{
    // A bone, a bone's body or a bone's joint, deleted while the ragdoll runs.
    enum Part { kBone, kBody, kJoint };
    for (const Part part : {kBone, kBody, kJoint}) {
        SCOPED_TRACE(part);
        SoakWorld world(7);
        run(world.engine, kSteps);
        const Array<Bone*>& bones = world.ragdoll()->getBones();
        // The last simulated bone that hangs from another by a joint.
        Bone* last = nullptr;
        for (Bone* bone : bones)
            if (bone->getRigidBody() && bone->getJoint())
                last = bone;
        ASSERT_NE(last, nullptr);
        Item* doomed = part == kBone ? static_cast<Item*>(last)
            : part == kBody          ? static_cast<Item*>(last->getRigidBody())
                                     : static_cast<Item*>(last->getJoint());
        delete doomed;
        EXPECT_FALSE(world.engine.contains(doomed));
        run(world.engine, kSteps);
        EXPECT_TRUE(world.isSound());
    }
}

TEST(Lifetimes, AWheelOrMotorDeletedWhileTheCarDrivesLeavesIt)
{
    // The wheel's element on the body and its ground pairs go with it; the car drives on.
    SoakWorld world(7);
    run(world.engine, kSteps);
    VCar* car = world.car();
    delete car->getWheel(0);
    delete car->getMotor();
    EXPECT_EQ(car->getWheel(0), nullptr);
    run(world.engine, kSteps);
    EXPECT_NE(car->getMotor(), nullptr);
    EXPECT_TRUE(world.isSound());
}

bool lists(const BoundedEntity& entity, const Element* element)
{
    for (const Element* held = entity.getElements().getFirst(); held; held = held->getNextInList())
        if (held == element)
            return true;
    return false;
}

TEST(Lifetimes, AnElementDeletedWhileItsEntityHoldsItLeavesItFirst)
{
    // One element of each kind the world holds, deleted while its entity runs with pairs around
    // it: the entity's list, the proximity detector and the pairs of the element let go of it,
    // and so does the wheel or character that made it.
    const KindOfItem kinds[] = {
        {"triangle-mesh ground", ClassId::kRBTriangleMeshElement},
        {"box", ClassId::kRBBoxElement},
        {"sphere sensor", ClassId::kSphereSensorElement},
        {"box sensor", ClassId::kBoxSensorElement},
        {"line sensor", ClassId::kLineSensorElement},
        {"sphere cast", ClassId::kSphereShapeCastElement},
        {"wheel", ClassId::kVWheelElement},
        {"character", ClassId::kCharacterElement},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.kind);
        SoakWorld world(7);
        run(world.engine, kSteps);
        Element* doomed = nullptr;
        for (Item* item : world.engine.getItems()) {
            if (!item->hasCapability(ClassId::kBoundedEntity) || item->isManaged())
                continue;
            for (Element* element = static_cast<BoundedEntity*>(item)->getElements().getFirst(); element && !doomed;
                 element = element->getNextInList())
                if (element->hasCapability(kind.classId) && !element->isManaged())
                    doomed = element;
            if (doomed)
                break;
        }
        ASSERT_NE(doomed, nullptr);
        BoundedEntity* entity = doomed->getBoundedEntity();
        const unsigned int held = entity->getElements().getSize();
        // The wheel owns its element: its loss is said once, where it goes, not at every step.
        VWheel* wheel = nullptr;
        std::optional<test::ExpectedErrors> report;
        if (kind.classId == ClassId::kVWheelElement) {
            wheel = static_cast<VWheelElement*>(doomed)->getWheel();
            report.emplace("VWheelElement deleted while its wheel holds it");
        }
        delete doomed;
        EXPECT_EQ(entity->getElements().getSize(), held - 1);
        EXPECT_FALSE(lists(*entity, doomed));
        if (kind.classId == ClassId::kCharacterElement) {
            EXPECT_EQ(static_cast<Character*>(entity)->getCharacterElement(), nullptr);
        }
        run(world.engine, kSteps);
        if (wheel) {
            EXPECT_EQ(report->seen().size(), 1u);
            report.reset();
            EXPECT_EQ(wheel->getWheelElement(), nullptr);
            EXPECT_FALSE(wheel->hasContact());
            // Inserted again, the wheel makes a new element and finds its ground.
            unsigned int slot = 0;
            while (world.car()->getWheel(slot) != wheel)
                ++slot;
            ASSERT_EQ(world.car()->setWheel(slot, nullptr), wheel);
            world.car()->setWheel(slot, wheel);
            run(world.engine, kSteps);
            EXPECT_NE(wheel->getWheelElement(), nullptr);
            EXPECT_TRUE(wheel->hasContact());
        }
        EXPECT_TRUE(world.isSound());
    }
}

TEST(Lifetimes, AnElementOfABodyInNoEngineMayBeDeleted)
{
    // Never inserted, or left behind by an engine deleted first: the body holds the rest.
    for (const bool engineFirst : {false, true}) {
        SCOPED_TRACE(engineFirst ? "engine deleted first" : "never inserted");
        auto* engine = new Engine(new DefaultProximityDetector);
        engine->insert(new RigidBodyModule(new KestrionSolver));
        RBBoxGeometry cube(Point(0.5f, 0.5f, 0.5f));
        RBSphereGeometry ball(0.5f);
        RBMaterial material(0.5f, 0.4f, 0.0f);
        auto* body = new RigidBody(Frame(), 1.0f, InertiaTensor(1.0f / 6.0f));
        auto* box = new RBBoxElement(&cube, &material);
        auto* sphere = new RBSphereElement(&ball, &material);
        body->insertElement(box);
        body->insertElement(sphere);
        if (engineFirst) {
            engine->insert(body);
            run(*engine, 2);
            Item* module = engine->getModules()[0];
            delete engine;
            delete module;
            engine = nullptr;
        }
        delete box;
        EXPECT_EQ(body->getElements().getSize(), 1u);
        EXPECT_EQ(body->getElements().getFirst(), sphere);
        delete body;
        if (engine)
            engine->destroyAll();
        delete engine;
        MemoryManager::flush(0);
    }
}

/// Two overlapping boxes and a ball joint between them that keeps them from colliding, on the
/// heap and in no engine yet: the engines they go through take them.
struct JointedBoxes {
    JointedBoxes()
        : a(new RigidBody(Frame(), 1.0f, InertiaTensor(1.0f / 6.0f)))
        , b(new RigidBody(Frame(Point(0.5f, 0, 0)), 1.0f, InertiaTensor(1.0f / 6.0f)))
    {
        a->insertElement(new RBBoxElement(&cube, &material));
        b->insertElement(new RBBoxElement(&cube, &material));
        joint = new RBBallJoint(a, b, Point(0.25f, 0, 0), true);
    }
    RBBoxGeometry cube {Point(0.5f, 0.5f, 0.5f)};
    RBMaterial material {0.5f, 0.4f, 0.0f};
    RigidBody* a;
    RigidBody* b;
    RBBallJoint* joint = nullptr;
};

TEST(Lifetimes, AJointMovedToAnotherEngineAfterItsFirstWasDeletedBlocksItsBodiesThere)
{
    // Two overlapping boxes held by a joint that keeps them from colliding. The first engine is
    // deleted with them inside; in the second the joint keeps them apart with a block of its own,
    // which goes when the joint is taken out, and then the boxes meet.
    JointedBoxes boxes;
    RigidBody* a = boxes.a;
    RigidBody* b = boxes.b;
    RBBallJoint* joint = boxes.joint;
    Element* elementA = a->getElements().getFirst();
    Element* elementB = b->getElements().getFirst();
    const auto blocksOf = [](const Engine& engine) {
        int blocks = 0;
        for (Item* item : engine.getItems())
            blocks += item->hasCapability(ClassId::kInteractionBlock) ? 1 : 0;
        return blocks;
    };
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first engine" : "second engine");
        auto* engine = new Engine(new DefaultProximityDetector);
        engine->setGravity(0.0f);
        auto* module = new RigidBodyModule(new KestrionSolver);
        engine->insert(module);
        engine->insert(a);
        engine->insert(b);
        engine->insert(joint);
        run(*engine, 2);
        EXPECT_EQ(blocksOf(*engine), 1);
        EXPECT_EQ(engine->findVolatileInteractionBetween(elementA, elementB), nullptr);
        if (first) {
            delete engine;
            delete module;
            continue;
        }
        EXPECT_TRUE(engine->remove(joint));
        EXPECT_EQ(blocksOf(*engine), 0);
        run(*engine, 1);
        EXPECT_NE(engine->findVolatileInteractionBetween(elementA, elementB), nullptr);
        delete joint;
        engine->destroyAll();
        delete engine;
    }
    MemoryManager::flush(0);
}

TEST(Lifetimes, AJointLeftByADeletedEngineMayEnterAnotherBeforeItsBodies)
{
    // The joint still holds the block of the engine that went; entering a second engine ahead of
    // its bodies, and taken out again, it must not reach for the first. The bodies, inserted
    // after, then meet there.
    JointedBoxes boxes;
    RigidBody* a = boxes.a;
    RigidBody* b = boxes.b;
    RBBallJoint* joint = boxes.joint;
    auto* first = new Engine(new DefaultProximityDetector);
    auto* firstModule = new RigidBodyModule(new KestrionSolver);
    first->insert(firstModule);
    for (Item* item : std::initializer_list<Item*> {a, b, joint})
        first->insert(item);
    run(*first, 2);
    delete first;
    delete firstModule;

    Engine second(new DefaultProximityDetector);
    second.setGravity(0.0f);
    second.insert(new RigidBodyModule(new KestrionSolver));
    {
        // A joint ahead of its bodies is said to be in an engine without them.
        test::ExpectedErrors expected("None of the entities are inserted into engine");
        second.insert(joint);
        EXPECT_TRUE(second.remove(joint));
        delete joint;
    }
    second.insert(a);
    second.insert(b);
    run(second, 1);
    EXPECT_NE(second.findVolatileInteractionBetween(a->getElements().getFirst(), b->getElements().getFirst()), nullptr);
    second.destroyAll();
    MemoryManager::flush(0);
}

TEST(Lifetimes, AJointKeepsItsBodiesApartAndHoldsThemWhateverTheOrderTheyAreInsertedIn)
{
    // Inserted ahead of its bodies, the joint made no block and found no module: the boxes
    // collided and were pushed apart, 2.2 m between their centres after ten steps, and the
    // joint never held them.
    struct Case {
        const char* what;
        /// The items in the order of insertion: 'm' the rigid-body module, 'a' and 'b' the
        /// boxes, 'j' the joint.
        const char* order;
        /// The boxes taken out and inserted again while the joint stays.
        const char* again;
    };
    const Case cases[] = {
        {"bodies first", "mabj", ""},
        {"joint first", "mjab", ""},
        {"joint between its bodies", "majb", ""},
        {"joint first, the module last", "jabm", ""},
        {"bodies first, one taken out and put back", "mabj", "b"},
        {"joint first, both taken out and put back", "mjab", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JointedBoxes boxes;
        Engine engine(new DefaultProximityDetector);
        engine.setGravity(0.0f);
        auto* module = new RigidBodyModule(new KestrionSolver);
        const auto item = [&](char name) -> Item* {
            return name == 'm' ? static_cast<Item*>(module)
                : name == 'a'  ? boxes.a
                : name == 'b'  ? static_cast<Item*>(boxes.b)
                               : boxes.joint;
        };
        {
            // A joint ahead of its bodies is said to be in an engine without them, as it goes in.
            const std::string order = c.order;
            std::optional<test::ExpectedErrors> expected;
            if (order.find('j') < order.find('a'))
                expected.emplace("None of the entities are inserted into engine");
            for (const char name : order)
                engine.insert(item(name));
        }
        run(engine, 1);
        for (const char* name = c.again; *name; ++name) {
            EXPECT_TRUE(engine.remove(item(*name)));
            run(engine, 1);
        }
        for (const char* name = c.again; *name; ++name)
            engine.insert(item(*name));
        // Pulled apart along the line through the anchor, the boxes move on together: the joint
        // holds their centres 0.5 m apart, and they never touch.
        boxes.b->setVelocity(Vector(1, 0, 0), true);
        int touching = 0;
        for (int step = 0; step < 10; ++step) {
            run(engine, 1);
            Element* elementA = boxes.a->getElements().getFirst();
            touching += engine.findVolatileInteractionBetween(elementA, boxes.b->getElements().getFirst()) ? 1 : 0;
        }
        EXPECT_EQ(touching, 0);
        EXPECT_NEAR(boxes.a->getOrigin().getDistanceTo(boxes.b->getOrigin()), 0.5f, 0.01f);
        EXPECT_NEAR(boxes.a->getVelocity().getX(), 0.5f, 0.01f);
        // The block goes with the joint, made late or not.
        EXPECT_TRUE(engine.remove(boxes.joint));
        for (Item* held : engine.getItems())
            EXPECT_FALSE(held->hasCapability(ClassId::kInteractionBlock));
        delete boxes.joint;
        engine.destroyAll();
    }
    MemoryManager::flush(0);
}

TEST(Lifetimes, AnActionLivesInTheEngineOfItsEntityAlone)
{
    // Taken in by the engine its body moved to while the first still held it, the action was in
    // both; taken out of the first, it left its body while the second still held it, and was
    // never updated again. Nor may an engine take in an action whose body lives in another.
    class Counting : public Action {
    public:
        using Action::Action;
        int updates = 0;

    protected:
        void onUpdate(float) override { ++updates; }
    };
    RBBoxGeometry cube(Point(0.5f, 0.5f, 0.5f));
    RBMaterial material(0.5f, 0.4f, 0.0f);
    auto* body = new RigidBody(Frame(), 1.0f, InertiaTensor(1.0f / 6.0f));
    body->insertElement(new RBBoxElement(&cube, &material));
    body->setDeactivationThreshold(0.0f);
    auto* action = new Counting(body);
    Engine first(new DefaultProximityDetector);
    Engine second(new DefaultProximityDetector);
    for (Engine* engine : {&first, &second}) {
        engine->setGravity(0.0f);
        engine->insert(new RigidBodyModule(new KestrionSolver));
    }
    first.insert(body);
    {
        test::ExpectedErrors expected("Action is in another engine: it is not inserted");
        second.insert(action);
    }
    EXPECT_FALSE(second.contains(action));
    first.insert(action);
    run(first, 2);
    EXPECT_EQ(action->updates, 2);

    first.remove(body);
    second.insert(body);
    {
        test::ExpectedErrors expected("Action is in another engine: it is not inserted");
        second.insert(action);
    }
    EXPECT_FALSE(second.contains(action));
    EXPECT_TRUE(first.contains(action));

    // Out of the first engine, it goes into the second and works there.
    EXPECT_TRUE(first.remove(action));
    second.insert(action);
    run(second, 3);
    EXPECT_EQ(action->updates, 5);
    first.destroyAll();
    second.destroyAll();
    MemoryManager::flush(0);
}

TEST(Lifetimes, AJointIsNotTakenInByTheEngineItsBodiesMovedToWhileItsOwnStillHoldsIt)
{
    // Taken in, the joint was in both engines: the second made it a block of its own and deleted
    // the first one's, and taking the joint out of the first then destroyed the second's block,
    // so that the boxes collided there while their joint stayed.
    JointedBoxes boxes;
    Element* elementA = boxes.a->getElements().getFirst();
    Element* elementB = boxes.b->getElements().getFirst();
    const auto blocksOf = [](const Engine& engine) {
        int blocks = 0;
        for (Item* item : engine.getItems())
            blocks += item->hasCapability(ClassId::kInteractionBlock) ? 1 : 0;
        return blocks;
    };
    Engine first(new DefaultProximityDetector);
    Engine second(new DefaultProximityDetector);
    for (Engine* engine : {&first, &second}) {
        engine->setGravity(0.0f);
        engine->insert(new RigidBodyModule(new KestrionSolver));
    }
    for (Item* item : std::initializer_list<Item*> {boxes.a, boxes.b, boxes.joint})
        first.insert(item);
    run(first, 2);
    first.remove(boxes.a);
    first.remove(boxes.b);
    second.insert(boxes.a);
    second.insert(boxes.b);
    {
        test::ExpectedErrors expected("RBBallJoint is in another engine: it is not inserted");
        second.insert(boxes.joint);
    }
    EXPECT_FALSE(second.contains(boxes.joint));
    EXPECT_TRUE(first.contains(boxes.joint));
    EXPECT_EQ(blocksOf(first), 1);
    EXPECT_EQ(blocksOf(second), 0);

    // Taken out of the first engine, it goes into the second and keeps the boxes apart there.
    EXPECT_TRUE(first.remove(boxes.joint));
    second.insert(boxes.joint);
    EXPECT_EQ(blocksOf(first), 0);
    EXPECT_EQ(blocksOf(second), 1);
    run(second, 2);
    EXPECT_EQ(second.findVolatileInteractionBetween(elementA, elementB), nullptr);
    first.destroyAll();
    second.destroyAll();
    MemoryManager::flush(0);
}

/// A small world of every module on the heap, so that its engine may go before its items: a box
/// resting on a ground, a second box hung from the world anchor, a sphere sensor around the first,
/// a cast looking down at it, a car on its wheels and a short verlet string.
struct HeapWorld {
    HeapWorld()
        : engine(new Engine(new DefaultProximityDetector))
    {
        engine->setGravity(test::kWorldGravity);
        auto* rigidBodies = new RigidBodyModule(new KestrionSolver);
        for (Item* module : std::initializer_list<Item*> {rigidBodies, new CharacterModule, new VehicleModule,
                 new SensorModule, new ShapeCastModule, new VLTModule(new VLTIterativeSolver)})
            add(module);
        auto* slab = add(new RBBoxGeometry(Point(20, 0.5f, 20)));
        auto* cube = add(new RBBoxGeometry(Point(0.5f, 0.5f, 0.5f)));
        auto* material = add(new RBMaterial(0.8f, 0.7f, 0.1f));
        auto* ground = new RigidBody(Frame(Point(0, -0.5f, 0)));
        ground->insertElement(new RBBoxElement(slab, material));
        add(ground);
        auto* resting = new RigidBody(Frame(Point(0, 0.5f, 0)), 1.0f, InertiaTensor(1.0f / 6.0f));
        resting->insertElement(new RBBoxElement(cube, material));
        add(resting);
        auto* hanging = new RigidBody(Frame(Point(5, 3, 0)), 1.0f, InertiaTensor(1.0f / 6.0f));
        hanging->insertElement(new RBBoxElement(cube, material));
        add(hanging);
        add(new RBBallJoint(rigidBodies->getWorldAnchor(), hanging, Point(5, 4, 0), true));
        add(new SphereSensor(2.0f, Frame(Point(0, 0.5f, 0))));
        auto* cast = new ShapeCast(Frame(Point(0, 4, 0)), Direction(0, -1, 0, true), 8.0f, ShapeCast::kClosestHit);
        cast->insertElement(new SphereShapeCastElement(0.2f));
        add(cast);
        const Matrix inertia(1500, 0, 0, 0, 1800, 0, 0, 0, 500); // kg m^2
        auto* car = new VCar(Frame(Point(-8, 0.6f, -8)), 1200.0f, inertia);
        car->setFrontAxis(Point(0, 0, 1.3f), Vector(0.8f, 0, 0), Vector(0, 1, 0));
        car->setRearAxis(Point(0, 0, -1.3f), Vector(0.8f, 0, 0), Vector(0, 1, 0));
        add(car);
        auto* string = new VLTObject;
        string->insertParticle(Point(8, 3, 8), 1e9f);
        string->insertParticle(Point(8.2f, 3, 8), 0.05f);
        string->insertLinearConstraint(new VLTStiffLinearConstraint(string, 0, 1));
        add(string);
        run(*engine, kSteps);
    }
    template <class T> T* add(T* item)
    {
        engine->insert(item);
        items.push_back(item);
        return item;
    }
    /// The items the world made, last first: a body goes before the shape it uses.
    void deleteItems()
    {
        for (auto item = items.rbegin(); item != items.rend(); ++item)
            delete *item;
        items.clear();
    }

    Engine* engine;
    std::vector<Item*> items;
};

TEST(Lifetimes, AHandlerMayDeleteTheBodyItIsToldOf)
{
    // A contact is handed over in the middle of the solve, motion at the end of the step.
    for (const bool contact : {true, false}) {
        SCOPED_TRACE(contact ? "contact" : "motion");
        class Deleter : public EventHandler {
        public:
            void handleEvent(Event* event) override
            {
                RigidBody* body = nullptr;
                if (event->hasCapability(ClassId::kRBContactEvent)) {
                    auto* touch = static_cast<RBContactEvent*>(event);
                    body = touch->getBody1() == doomed ? touch->getBody1() : touch->getBody2();
                } else if (event->hasCapability(ClassId::kRBMotionEvent)) {
                    body = static_cast<RBMotionEvent*>(event)->getSource();
                }
                if (body && body == doomed) {
                    doomed = nullptr;
                    delete body;
                }
            }
            RigidBody* doomed = nullptr;
        } deleter;
        HeapWorld world;
        RigidBody* resting = nullptr;
        for (Item* item : world.items)
            if (item->hasCapability(ClassId::kRigidBody) && static_cast<RigidBody*>(item)->isDynamic()) {
                resting = static_cast<RigidBody*>(item);
                break;
            }
        ASSERT_NE(resting, nullptr);
        deleter.doomed = resting;
        if (contact)
            resting->setContactEventHandler(&deleter);
        else
            resting->setMotionEventHandler(&deleter);
        resting->setVelocity(Vector(0, -1, 0), true);
        run(*world.engine, kSteps);
        ASSERT_EQ(deleter.doomed, nullptr);
        world.items.erase(std::find(world.items.begin(), world.items.end(), resting));
        run(*world.engine, kSteps);
        world.deleteItems();
        delete world.engine;
        MemoryManager::flush(0);
    }
}

TEST(Lifetimes, AnEngineDeletedFirstEndsThePairsOfItsSensorsAndTheirHandlersMayDelete)
{
    // Its end hands the sensor's pairs back, telling the sensor's handler of each leave; a
    // handler that deletes the body it hears of finds the engine still whole.
    class Deleter : public EventHandler {
    public:
        void handleEvent(Event* event) override
        {
            if (!event->hasCapability(ClassId::kSensorLeaveEvent))
                return;
            Item* body = static_cast<SensorLeaveEvent*>(event)->getElement()->getBoundedEntity();
            const auto held = std::find(world->items.begin(), world->items.end(), body);
            if (held == world->items.end())
                return;
            world->items.erase(held);
            delete body;
            ++deleted;
        }
        HeapWorld* world = nullptr;
        int deleted = 0;
    } deleter;
    HeapWorld world;
    deleter.world = &world;
    for (Item* item : world.items)
        if (item->hasCapability(ClassId::kSensor))
            static_cast<Sensor*>(item)->setSensorEventHandler(&deleter);
    run(*world.engine, 2);
    ASSERT_EQ(deleter.deleted, 0);
    delete world.engine;
    EXPECT_GT(deleter.deleted, 0);
    world.deleteItems();
    MemoryManager::flush(0);
}

TEST(Lifetimes, AWorldLeavesNothingBehindWhetherItsEngineGoesFirstOrLast)
{
    // Deleted first, the engine left the anchor it was given and the pair interactions of its
    // elements to nobody; the fixture counts every block still held at the end. The application
    // may also delete every item the engine held, the anchor included, after the engine.
    enum Order { kEngineFirst, kEngineFirstEveryItem, kEngineLast };
    for (const Order order : {kEngineFirst, kEngineFirstEveryItem, kEngineLast}) {
        SCOPED_TRACE(order);
        HeapWorld world;
        if (order == kEngineLast) {
            world.deleteItems();
            EXPECT_TRUE(world.engine->getItems().isEmpty());
            delete world.engine;
        } else {
            if (order == kEngineFirstEveryItem) {
                // Unmanaged ones: the managed belong to other items.
                world.items.clear();
                for (Item* item : world.engine->getItems())
                    if (!item->isManaged())
                        world.items.push_back(item);
                std::stable_partition(world.items.begin(), world.items.end(),
                    [](const Item* item) { return item->hasCapability(ClassId::kModule); });
            }
            delete world.engine;
            world.deleteItems();
        }
        MemoryManager::flush(0);
    }
}

} // namespace
