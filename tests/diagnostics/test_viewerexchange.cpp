// The viewer's end-of-step exchange: the commands a viewer sends, written here byte by byte, and
// what they do to a world of rigid bodies.

#include "kvr_engine.h"
#include "kvr_remotedebug.h"
#include "kvr_scriptedsocket.h"
#include "kvr_testsupport.h"
#include "kvr_wiredecoder.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbspringdamper.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace kvr;

namespace {

constexpr float kStep = 1.0f / 60.0f;

// What a viewer sends, built from the command bytes and the little-endian words behind them.
class Commands {
public:
    Commands& pick(std::uint32_t key)
    {
        m_bytes.push_back('+');
        word(key);
        return *this;
    }
    Commands& pick(std::uint32_t key, const Point& point) { return pick(key).point(point); }
    Commands& move(const Point& point)
    {
        m_bytes.push_back(',');
        return this->point(point);
    }
    Commands& end()
    {
        m_bytes.push_back('*');
        return *this;
    }
    Commands& raw(std::vector<unsigned char> bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Commands& point(const Point& point)
    {
        for (float value : {point.getX(), point.getY(), point.getZ(), 0.0f}) {
            std::uint32_t bits;
            std::memcpy(&bits, &value, sizeof(bits));
            word(bits);
        }
        return *this;
    }
    const std::vector<unsigned char>& bytes() const { return m_bytes; }

private:
    void word(std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            m_bytes.push_back(static_cast<unsigned char>(value >> shift));
    }
    std::vector<unsigned char> m_bytes;
};

// A world without gravity or proximity detection, watched by a viewer on a scripted socket; a
// dynamic body of mass 2 rests at the origin.
class ViewerExchangeTest : public ::testing::Test {
protected:
    ViewerExchangeTest()
    {
        socket.connect("viewer", 1);
        RemoteDebug::setSocket(&socket);
        RemoteDebug::connect(RemoteDebug::kObjectMask);
        engine.setGravity(Vector(0, 0, 0));
        module = add(new RigidBodyModule(new KestrionSolver));
        body = add(new RigidBody(Frame(), kMass, InertiaTensor(1.0f)));
    }
    ~ViewerExchangeTest() override
    {
        engine.destroyAll();
        MemoryManager::flush(0);
        RemoteDebug::disconnect();
        RemoteDebug::setSocket(nullptr);
    }

    template <class T> T* add(T* item)
    {
        engine.insert(item);
        return item;
    }
    /// One step with the viewer's commands waiting; answers what the socket wrote in it.
    std::vector<unsigned char> step(const Commands& commands)
    {
        socket.written.clear();
        socket.give(commands.bytes());
        engine.simulate(kStep);
        return socket.written;
    }
    /// The exchange answered the end command: its zero byte is the last thing written.
    bool answered(const Commands& commands)
    {
        const std::vector<unsigned char> written = step(commands);
        return !written.empty() && written.back() == 0 && socket.incoming.empty();
    }
    /// The engine's spring-dampers; the drag makes at most one.
    std::vector<RBSpringDamper*> springs() const
    {
        std::vector<RBSpringDamper*> found;
        for (unsigned int i = 0; i < engine.getItems().getSize(); ++i)
            if (engine.getItems()[i]->hasCapability(RBSpringDamper::classID()))
                found.push_back(static_cast<RBSpringDamper*>(engine.getItems()[i]));
        return found;
    }
    RigidBody* anchor() const { return springs().empty() ? nullptr : springs()[0]->getRigidBody1(); }
    unsigned int key(const void* object) const { return RemoteDebug::getKey(object); }

    static constexpr float kMass = 2.0f;
    test::ScriptedSocket socket;
    Engine engine {nullptr};
    RigidBodyModule* module = nullptr;
    RigidBody* body = nullptr;
};

const Point kGrip(0.0f, 0.0f, 0.0f);

} // namespace

TEST_F(ViewerExchangeTest, EachStepEndsWithOneZeroByteAfterItsMessages)
{
    socket.give(Commands().end().end().bytes());
    engine.simulate(kStep);
    engine.simulate(kStep);
    std::vector<unsigned char> rest;
    const std::vector<test::ObjectMessage> messages = test::decodeObjectStream(socket.written, &rest);
    EXPECT_TRUE(rest.empty());
    // Each step publishes its time step, then ends with the answer.
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (messages[i].type == 0)
            ends.push_back(i);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1], messages.size() - 1);
    EXPECT_EQ(messages[ends[1] - 1].type, 5);
    EXPECT_EQ(messages[ends[0] - 1].type, 5);
}

TEST_F(ViewerExchangeTest, AStalledClosedOrCutShortViewerEndsTheWaitWithoutAnAnswer)
{
    const auto endMarks = [this](const Commands& commands) {
        std::size_t marks = 0;
        for (const test::ObjectMessage& message : test::decodeObjectStream(step(commands)))
            marks += message.type == 0;
        return marks;
    };
    EXPECT_EQ(endMarks(Commands()), 0u);
    // The pick's key cut short, then its point.
    EXPECT_EQ(endMarks(Commands().raw({'+', 1, 2})), 0u);
    EXPECT_EQ(endMarks(Commands().pick(key(body)).raw({0, 0, 0})), 0u);
    EXPECT_TRUE(springs().empty());
    EXPECT_EQ(endMarks(Commands().end()), 1u);
    // A socket that is not connected holds no exchange.
    socket.disconnect();
    EXPECT_TRUE(step(Commands().end()).empty());
    EXPECT_EQ(socket.incoming.size(), 1u);
}

TEST_F(ViewerExchangeTest, PickHangsTheBodyOnASpringToAnAnchorAtThePoint)
{
    body->setActive(false);
    const Point grip(0.25f, 0.5f, 0.0f);
    ASSERT_TRUE(answered(Commands().pick(key(body), grip).end()));

    ASSERT_EQ(springs().size(), 1u);
    RBSpringDamper* spring = springs()[0];
    EXPECT_EQ(spring->getRigidBody2(), body);
    EXPECT_FLOAT_EQ(spring->getK(), 300 * kMass);
    EXPECT_FLOAT_EQ(spring->getD(), 0.1f * 300 * kMass);
    EXPECT_EQ(spring->getLength(), 0.0f);
    // Both ends at the grip, in each body's own coordinates.
    EXPECT_EQ(spring->getLocalPoint2().getX(), 0.25f);
    EXPECT_EQ(spring->getLocalPoint1().getX(), 0.0f);
    RigidBody* anchor = spring->getRigidBody1();
    EXPECT_FALSE(anchor->isDynamic());
    EXPECT_EQ(anchor->getOrigin().getY(), 0.5f);
    EXPECT_TRUE(engine.contains(anchor));
    // The pick asked the sleeping body to wake, which it does as the next step begins.
    ASSERT_TRUE(answered(Commands().end()));
    EXPECT_TRUE(body->isActive());
}

TEST_F(ViewerExchangeTest, DraggedBodySettlesWhereTheAnchorWasMoved)
{
    ASSERT_TRUE(answered(Commands().pick(key(body), kGrip).end()));
    const Point target(1.0f, 0.0f, 0.0f);
    ASSERT_TRUE(answered(Commands().move(target).end()));
    // The anchor went there at the speed that takes it there in one step.
    EXPECT_EQ(anchor()->getOrigin().getX(), 1.0f);
    EXPECT_NEAR(anchor()->getVelocity().getX(), 1.0f / kStep, 0.01f);
    // Held there, the anchor rests; the spring (k = 300 m, damped at 0.87 of critical) brings
    // the body to it within two seconds.
    for (int i = 0; i < 120; ++i)
        step(Commands().move(target).end());
    EXPECT_NEAR(body->getOrigin().getX(), 1.0f, 0.02f);
    EXPECT_NEAR(body->getOrigin().getY(), 0.0f, 1e-4f);
}

TEST_F(ViewerExchangeTest, KeysThatNameNoBodyOfThisEngineDragNothingAndReadNoPoint)
{
    // A body of another engine, the engine's module, a body never announced, a removed body,
    // an announced object that is no item, and words no key ever had.
    Engine other(nullptr);
    RigidBody* elsewhere = new RigidBody(Frame(), 1.0f);
    other.insert(elsewhere);
    RemoteDebug::disconnect();
    RigidBody* unannounced = add(new RigidBody(Frame(), 1.0f));
    RemoteDebug::connect(RemoteDebug::kObjectMask);
    RigidBody* removed = add(new RigidBody(Frame(), 1.0f));
    const unsigned int removedKey = key(removed);
    engine.destroy(removed);
    int plain = 0;
    RemoteDebug::createObject(&plain, RemoteDebug::kPlainObject, "Node", RemoteDebug::kObjectMask);

    for (const unsigned int stale :
        {key(elsewhere), key(module), key(unannounced), removedKey, key(&plain), 0u, 0xFFFFFFF4u, 1u}) {
        SCOPED_TRACE(stale);
        // Were a point read for the pick, the end command would be taken into it.
        EXPECT_TRUE(answered(Commands().pick(stale).end()));
        EXPECT_TRUE(springs().empty());
    }
    RemoteDebug::removeObject(&plain, RemoteDebug::kObjectMask);
    other.destroyAll();
}

TEST_F(ViewerExchangeTest, PickingNothingOrTheAnchorReleasesTheDrag)
{
    for (const bool pickAnchor : {false, true}) {
        SCOPED_TRACE(pickAnchor);
        ASSERT_TRUE(answered(Commands().pick(key(body), kGrip).end()));
        ASSERT_EQ(springs().size(), 1u);
        // A point behind the key is not read for it; its zero bytes are ignored as commands.
        const unsigned int release = pickAnchor ? key(anchor()) : 0u;
        EXPECT_TRUE(answered(Commands().pick(release, kGrip).end()));
        EXPECT_TRUE(springs().empty());
        EXPECT_EQ(engine.getItems().getSize(), 2u); // the module and the body
        // Nothing is left to move: the move is ignored and its point read as commands.
        EXPECT_TRUE(answered(Commands().raw({','}).end()));
    }
}

TEST_F(ViewerExchangeTest, PickingAgainKeepsOneAnchorAndOneSpring)
{
    RigidBody* second = add(new RigidBody(Frame(Point(5, 0, 0)), 1.0f));
    const Point grips[] = {Point(0, 0, 0), Point(0, 1, 0), Point(5, 0, 0)};
    ASSERT_TRUE(answered(Commands().pick(key(body), grips[0]).pick(key(body), grips[1]).end()));
    ASSERT_EQ(springs().size(), 1u);
    EXPECT_EQ(anchor()->getOrigin().getY(), 1.0f);
    ASSERT_TRUE(answered(Commands().pick(key(second), grips[2]).end()));
    ASSERT_EQ(springs().size(), 1u);
    EXPECT_EQ(springs()[0]->getRigidBody2(), second);
    EXPECT_EQ(engine.getItems().getSize(), 5u); // module, two bodies, anchor, spring
}

TEST_F(ViewerExchangeTest, PointsThatAreNotFiniteAreDropped)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(answered(Commands().pick(key(body), Point(nan, 0, 0)).end()));
    EXPECT_TRUE(springs().empty());
    ASSERT_TRUE(answered(Commands().pick(key(body), kGrip).end()));
    EXPECT_TRUE(answered(Commands().move(Point(0, inf, 0)).move(Point(0, 0, -inf)).end()));
    EXPECT_EQ(anchor()->getOrigin().getY(), 0.0f);
    EXPECT_EQ(anchor()->getOrigin().getZ(), 0.0f);
}

TEST_F(ViewerExchangeTest, DragEndsWhenAnyOfItsPartsLeavesTheEngine)
{
    enum Leaving { kBodyDestroyed, kBodyRemoved, kAnchorDestroyed, kSpringDestroyed, kEverything };
    for (const Leaving leaving : {kBodyDestroyed, kBodyRemoved, kAnchorDestroyed, kSpringDestroyed, kEverything}) {
        SCOPED_TRACE(leaving);
        if (!engine.contains(body))
            body = add(new RigidBody(Frame(), kMass, InertiaTensor(1.0f)));
        if (!engine.contains(module))
            module = add(new RigidBodyModule(new KestrionSolver));
        ASSERT_TRUE(answered(Commands().pick(key(body), kGrip).end()));
        switch (leaving) {
        case kBodyDestroyed:
            engine.destroy(body);
            break;
        case kBodyRemoved:
            engine.remove(body);
            delete body;
            break;
        case kAnchorDestroyed:
            engine.destroy(anchor());
            break;
        case kSpringDestroyed:
            engine.destroy(springs()[0]);
            break;
        case kEverything:
            engine.destroyAll();
            break;
        }
        // The drag's own parts went with it, by the end of the next step, which touches none
        // of them: there is no anchor left to move.
        EXPECT_TRUE(springs().empty());
        EXPECT_TRUE(answered(Commands().raw({','}).end()));
        for (unsigned int i = 0; i < engine.getItems().getSize(); ++i) {
            const Item* item = engine.getItems()[i];
            EXPECT_TRUE(item == body || item == module) << item->getClassName();
        }
        EXPECT_TRUE(answered(Commands().pick(0).end()));
    }
}

TEST_F(ViewerExchangeTest, ASpringTakenOutDuringADragMayGoBackAndKeepsItsAnchorUntilItIsDeleted)
{
    ASSERT_TRUE(answered(Commands().pick(key(body), kGrip).move(Point(1, 0, 0)).end()));
    RBSpringDamper* spring = springs()[0];
    RigidBody* anchor = spring->getRigidBody1();
    engine.remove(spring);
    // The drag has ended: there is nothing to move. The anchor stays for the spring.
    ASSERT_TRUE(answered(Commands().raw({','}).end()));
    ASSERT_TRUE(answered(Commands().end()));
    ASSERT_TRUE(engine.contains(anchor));
    engine.insert(spring);
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(answered(Commands().end()));
    // The spring still pulls the body towards where the anchor was moved.
    EXPECT_GT(body->getOrigin().getX(), 0.5f);
    // The anchor can't be picked, and a new drag leaves the returned spring alone.
    ASSERT_TRUE(answered(Commands().pick(key(anchor)).pick(key(body), kGrip).pick(0).end()));
    EXPECT_EQ(springs(), std::vector<RBSpringDamper*> {spring});
    // Once the spring is gone, its anchor goes at the next step.
    engine.destroy(spring);
    ASSERT_TRUE(answered(Commands().end()));
    EXPECT_EQ(engine.getItems().getSize(), 2u); // the module and the body
}
