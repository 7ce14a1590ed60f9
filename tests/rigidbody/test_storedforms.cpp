/*
 * Writes materials and rigid bodies to bytes, reads them into a second object and compares the
 * two. One test pins the exact bytes of a material, one takes a body through combinations of
 * handler modes for writing and reading, and one alters chosen bytes between the write and the
 * read. The bodies that are read into are given some state beforehand where the test must tell a
 * value that was replaced or cleared from one that was kept.
 */
#include "kvr_remotedebug.h"
#include "kvr_storedform.h"
#include "kvr_testsupport.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace kvr;
using test::EventRecorder;

namespace {

using test::Bytes;

using Stored = test::PlainItemForm;

} // namespace

TEST(StoredForms, MaterialStoresDynamicFrictionFirst)
{
    // The constructor takes static friction before dynamic, the reverse of the stored order; three
    // different values make a swapped pair show.
    RBMaterial material(0.25f, 0.5f, 1.0f);
    Stored stored;
    // No user data, not managed; then 0.5, 0.25 and 1 as big-endian floats.
    EXPECT_EQ(stored.write(&material),
        (Bytes {0, 0, 0x3F, 0x00, 0x00, 0x00, 0x3E, 0x80, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00}));
    RBMaterial back;
    EXPECT_TRUE(stored.read(&back));
    EXPECT_EQ(back.getNominalStaticFriction(), 0.25f);
    EXPECT_EQ(back.getNominalDynamicFriction(), 0.5f);
    EXPECT_EQ(back.getNominalRestitution(), 1.0f);
}

TEST(StoredForms, BodyComesBackWithItsMotionAndHandlersOnlyWhereTheyAreKept)
{
    EventRecorder contact, motion;
    RigidBody body(Frame(Matrix::createRotation(Vector(0, 0.5f, 0)), Point(1, 2, 3)), 2.0f, InertiaTensor(1, 2, 3));
    body.setVelocity(Vector(4, 5, 6), false);
    body.setAngularVelocity(Vector(0, 1, 0), false);
    body.setAcceleration(Vector(0, -10, 0), false);
    body.setDeactivationThreshold(0.25f);
    body.setContactEventHandler(&contact);
    body.setMotionEventHandler(&motion);

    struct Case {
        SerializeAdapter::EventHandlerMode writeMode, readMode;
        bool handlersBack;
    };
    // The last case stores the handlers but reads without them: the reader's mode alone can drop
    // them.
    const Case cases[] = {
        {SerializeAdapter::kEventHandlersOmitted, SerializeAdapter::kEventHandlersOmitted, false},
        {SerializeAdapter::kEventHandlersStored, SerializeAdapter::kEventHandlersStored, true},
        {SerializeAdapter::kEventHandlersStored, SerializeAdapter::kEventHandlersOmitted, false},
    };
    for (const Case& c : cases) {
        Stored stored;
        stored.write(&body, c.writeMode);
        RigidBody back;
        // A handler is already set, so the null expected in the omitting cases shows that reading
        // clears it, and the stored case that it is replaced.
        back.setContactEventHandler(&motion);
        EXPECT_TRUE(stored.read(&back, c.readMode));
        EXPECT_EQ(back.getFrame(), body.getFrame());
        EXPECT_EQ(back.getMass(), 2.0f);
        EXPECT_EQ(back.getInertiaTensor().getType(), InertiaTensor::DIAGONAL);
        EXPECT_TRUE(back.isDynamic());
        EXPECT_EQ(back.getVelocity(), Vector(4, 5, 6));
        EXPECT_EQ(back.getAngularVelocity(), Vector(0, 1, 0));
        EXPECT_EQ(back.getAcceleration(), Vector(0, -10, 0));
        EXPECT_EQ(back.getDeactivationThreshold(), 0.25f);
        EXPECT_EQ(back.getContactEventHandler(), c.handlersBack ? &contact : nullptr);
        EXPECT_EQ(back.getMotionEventHandler(), c.handlersBack ? &motion : nullptr);
    }
    // Stored handlers were given tokens; a handler that goes away gives its token back.
    RemoteDebug::removeObject(&contact, RemoteDebug::kObjectMask);
    RemoteDebug::removeObject(&motion, RemoteDebug::kObjectMask);
}

TEST(StoredForms, BodyValuesThatAreNotNumbersAreReportedAndTheBodyKeepsWhatItHad)
{
    RigidBody body(Frame(Point(1, 2, 3)), 2.5f, InertiaTensor(1, 2, 3));
    body.setVelocity(Vector(4.5f, 5, 6), false);
    body.setAngularVelocity(Vector(0, 1, 0), false);
    Stored stored;
    Bytes bytes = stored.write(&body);

    // The mass 2.5 becomes +infinity and the velocity's x, 4.5, not a number (big-endian floats).
    auto swap = [&bytes](Bytes from, Bytes to) {
        // The pattern must occur exactly once, or the wrong field might be altered. The second
        // search starts one byte further on, so it finds overlapping matches too.
        const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
        ASSERT_NE(at, bytes.end());
        ASSERT_EQ(std::search(at + 1, bytes.end(), from.begin(), from.end()), bytes.end());
        std::copy(to.begin(), to.end(), at);
    };
    // Each replacement is four bytes like the original, so every later field keeps its place. An
    // exponent of all ones means infinity with a zero fraction, as in 7F800000, and not a number
    // otherwise, as in 7FC00000.
    swap({0x40, 0x20, 0x00, 0x00}, {0x7F, 0x80, 0x00, 0x00});
    swap({0x40, 0x90, 0x00, 0x00}, {0x7F, 0xC0, 0x00, 0x00});
    test::StoredForm damaged;
    damaged.put(bytes);

    // Mass 7 and velocity (0, 0, 1) differ from what was written, so finding them afterwards shows
    // they were kept.
    RigidBody back(Frame(), 7.0f);
    back.setVelocity(Vector(0, 0, 1), false);
    test::ExpectedErrors expected("is not a finite number");
    EXPECT_TRUE(damaged.read([&back](SerializeInputAdapter& in) { back.serialize(&in); }));
    EXPECT_EQ(damaged.unread(), 0u);
    // One report for the mass and one for the velocity.
    EXPECT_EQ(expected.seen().size(), 2u);
    EXPECT_EQ(back.getMass(), 7.0f);
    // A single bad component rejects the whole vector: the good 5 and 6 are not taken over either.
    EXPECT_EQ(back.getVelocity(), Vector(0, 0, 1));
    // What follows the damaged values is read from its place.
    EXPECT_EQ(back.getOrigin(), Point(1, 2, 3));
    EXPECT_EQ(back.getAngularVelocity(), Vector(0, 1, 0));
    EXPECT_EQ(back.getInertiaTensor().getType(), InertiaTensor::DIAGONAL);
}
