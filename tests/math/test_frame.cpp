/*
 * Checks Frame as a rigid map: a base matrix turns, then an origin shifts, and the way back uses
 * the transposed base. Hand-worked values pin the exact cases, while loops over randomly drawn
 * frames compare results with a separately computed Rodrigues rotation. Points feel both parts of
 * the map, whereas vectors and directions feel only the base. Later tests cover turning about a
 * pivot, repairing a base, reading axes, exact equality, the OpenGL layout and printing. Where an
 * error report is expected, an ExpectedErrors object is created before the call that raises it,
 * and its count is read afterwards.
 */
#include "kvr_frame.h"
#include "kvr_mathtest.h"
#include "kvr_testsupport.h"
#include "kvr_util.h"

#include <gtest/gtest.h>

#include <random>

using namespace kvr;
using kvr::test::components;
using kvr::test::isNear;
using kvr::test::rotatedByRodrigues;
using kvr::test::rotationByRodrigues;

namespace {

// Each component of the rotation vector lies in [-3, 3), so turns can reach about 5.2 rad, well
// past a half turn. C++ leaves the order in which arguments are evaluated open, so one seed may
// give different frames on different compilers; the tests must hold for whatever is drawn.
Frame randomFrame(std::mt19937& random)
{
    std::uniform_real_distribution<float> value(-3, 3);
    return Frame(rotationByRodrigues(Vector(value(random), value(random), value(random))),
        Point(value(random), value(random), value(random)));
}

} // namespace

TEST(Frame, IdentityAndTranslationFrames)
{
    const Frame identity;
    const Point p(1, -2, 3);
    const Vector v(0.5f, 4, -1);
    EXPECT_EQ(identity.transformToParent(p), p);
    EXPECT_EQ(identity.transformToLocal(v), v);
    EXPECT_EQ(identity.transformToParent(Frame(Point(1, 1, 1))), Frame(Point(1, 1, 1)));

    // A pure shift separates the types: the point's x goes 1 + 10 = 11 to the parent and 1 - 10 =
    // -9 to local, while the vector and the direction come back unchanged.
    const Frame moved(Point(10, 0, 0));
    EXPECT_EQ(moved.transformToParent(p), Point(11, -2, 3));
    EXPECT_EQ(moved.transformToLocal(p), Point(-9, -2, 3));
    EXPECT_EQ(moved.transformToParent(v), v);
    const Direction d(0, 1, 0, true);
    EXPECT_EQ(components(moved.transformToParent(d)), components(d));
}

TEST(Frame, MappingToTheParentAndBackRoundTrips)
{
    std::mt19937 random(23);
    for (int i = 0; i < 50; ++i) {
        const Frame frame = randomFrame(random);
        const Point p(1, 2, -3);
        const Vector v(-0.5f, 0, 2);
        const Direction d(3, 4, 0, false);
        const Frame child = randomFrame(random);
        EXPECT_TRUE(isNear(frame.transformToLocal(frame.transformToParent(p)), p, 1e-5f));
        EXPECT_TRUE(isNear(frame.transformToParent(frame.transformToLocal(v)), v, 1e-5f));
        EXPECT_TRUE(isNear(components(frame.transformToLocal(frame.transformToParent(d))), components(d), 1e-6f));
        // A frame makes the round trip as well. Base and origin are compared separately, because
        // Frame's own equality has no tolerance and rounding would break it.
        const Frame back = frame.transformToLocal(frame.transformToParent(child));
        EXPECT_TRUE(isNear(back.getBase(), child.getBase(), 1e-5f));
        EXPECT_TRUE(isNear(back.getOrigin(), child.getOrigin(), 1e-5f));
        // The rigid map itself: p rotated, then moved by the origin.
        EXPECT_TRUE(isNear(frame.transformToParent(p), frame.getBase().transform(p) + Vector(frame.getOrigin()), 0));
    }
    // The transpose stands for the inverse, so a scaled base does not round-trip.
    const Frame scaled(Matrix().scale(2), Point(1, 0, 0));
    // (1, 1, 1) doubles to (2, 2, 2) and shifts to (3, 2, 2). Going back removes the shift, then
    // the transpose doubles again instead of halving, which gives (4, 4, 4).
    EXPECT_EQ(scaled.transformToLocal(scaled.transformToParent(Point(1, 1, 1))), Point(4, 4, 4));
}

TEST(Frame, FramesCompose)
{
    std::mt19937 random(29);
    for (int i = 0; i < 50; ++i) {
        const Frame parent = randomFrame(random), child = randomFrame(random);
        // Composition applies the child first and the parent second; swapping the two would in
        // general give another map.
        const Frame composed = parent.transformToParent(child);
        const Point p(0.3f, -1, 2);
        EXPECT_TRUE(isNear(composed.transformToParent(p), parent.transformToParent(child.transformToParent(p)), 1e-5f));
        // A frame given in the parent, expressed in this frame, maps points the same way.
        const Frame local = parent.transformToLocal(child);
        EXPECT_TRUE(isNear(parent.transformToParent(local.transformToParent(p)), child.transformToParent(p), 1e-5f));
    }
}

TEST(Frame, DirectionsKeepNoOriginalLength)
{
    const Frame frame(Matrix().rotate(Vector(0, 0, kPi / 2)), Point(5, 5, 5));
    EXPECT_TRUE(frame.transformToParent(Direction()).isZero());
    EXPECT_TRUE(frame.transformToLocal(Direction()).isZero());
    // The input is 7 long, but the mapped direction is a unit vector along y and reports an
    // original length of 1, so the 7 does not survive the mapping.
    const Direction mapped = frame.transformToParent(Direction(7, 0, 0, false));
    EXPECT_EQ(mapped.getOriginalLength(), 1.0f);
    EXPECT_TRUE(isNear(components(mapped), Vector(0, 1, 0), 1e-7f));

    // A scaled base makes a unit direction 2 long. That is reported once, and the result is still
    // returned as (2, 0, 0) rather than being normalized.
    test::ExpectedErrors expected("Input is not normalized!");
    const Frame scaled(Matrix().scale(2));
    EXPECT_EQ(components(scaled.transformToParent(Direction(1, 0, 0, true))), Vector(2, 0, 0));
    EXPECT_EQ(expected.seen().size(), 1u);
}

TEST(Frame, TurningAboutAPivot)
{
    std::mt19937 random(31);
    std::uniform_real_distribution<float> value(-2, 2);
    for (int i = 0; i < 50; ++i) {
        Frame frame = randomFrame(random);
        const Frame before = frame;
        const Vector r(value(random), value(random), value(random));
        const Point pivot(value(random), value(random), value(random));
        // Taken before the turn, since it needs the old frame. The pivot is the fixed point of the
        // motion, so these local coordinates must still map onto it afterwards.
        const Point pivotLocal = frame.transformToLocal(pivot);
        frame.rotate(r, pivot);
        EXPECT_TRUE(isNear(frame.getOrigin(), pivot + rotatedByRodrigues(before.getOrigin() - pivot, r), 2e-5f));
        EXPECT_TRUE(isNear(frame.transformToParent(pivotLocal), pivot, 2e-5f));
        // In this library's product the left operand acts first, so the new rotation follows the
        // old base and r is read in parent axes.
        EXPECT_TRUE(isNear(frame.getBase(), before.getBase() * rotationByRodrigues(r), 2e-6f));
    }

    Frame turned = randomFrame(random), aboutOrigin = turned;
    // With the frame's own origin as pivot the arm is zero, so only the base turns. The result
    // must equal the overload without a pivot exactly, not just within a tolerance.
    turned.rotate(Vector(0.5f, 1, 0), turned.getOrigin());
    aboutOrigin.rotate(0.5f, 1, 0);
    EXPECT_EQ(turned, aboutOrigin);
    const Frame still = aboutOrigin;
    // A zero rotation vector has no axis to normalize; it must leave the frame bit for bit
    // comparable, not fill it with NaN.
    aboutOrigin.rotate(Vector());
    EXPECT_EQ(aboutOrigin, still);
    aboutOrigin.translate(1, 2, 3);
    EXPECT_TRUE(isNear(aboutOrigin.getOrigin(), still.getOrigin() + Vector(1, 2, 3), 0));
}

TEST(Frame, OrthonormalizeRepairsADriftedBase)
{
    const Point origin(1, 2, 3);
    // Degenerate bases become the identity; the origin stays.
    for (const Matrix& degenerate : {Matrix(Vector(), Vector(0, 1, 0), Vector(0, 0, 1)),
             Matrix(Vector(1, 1, 0), Vector(2, 2, 0), Vector(0, 0, 1)), Matrix(Vector(0, 0, 1), Vector(), Vector())}) {
        // The three bases are a zero first column, a second column that is twice the first, and a
        // first column with nothing beside it. None of them defines a plane from its first two
        // columns.
        Frame frame(degenerate, origin);
        frame.orthonormalize();
        EXPECT_EQ(frame, Frame(origin));
    }

    // The determinant here is -1. The repaired z follows from x cross y, (0, 0, 1), so the flipped
    // column does not survive and the result is right-handed.
    Frame reflection(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, -1)));
    reflection.orthonormalize();
    EXPECT_EQ(reflection.getBase(), Matrix());

    // x keeps its direction and z becomes perpendicular to both x and the old y. Their cross
    // product is (0.005, -0.1, 1.78), so z ends up leaning slightly although the old z column was
    // (0, 0, 5).
    Frame drifted(Matrix(Vector(2, 0.1f, 0), Vector(0.2f, 0.9f, 0.05f), Vector(0, 0, 5)), origin);
    drifted.orthonormalize();
    EXPECT_TRUE(drifted.getBase().isOrthonormalized());
    EXPECT_NEAR(drifted.getBase().getDeterminant(), 1.0f, 1e-6f);
    EXPECT_TRUE(isNear(components(drifted.getXAxis()), Vector(2, 0.1f, 0).normalize(), 1e-7f));
    EXPECT_NEAR(drifted.getZAxis().dot(Vector(0.2f, 0.9f, 0.05f)), 0.0f, 1e-6f) << "y stays in its plane";
    EXPECT_EQ(drifted.getOrigin(), origin);

    const Matrix rotation = rotationByRodrigues(Vector(0.4f, -1.2f, 2));
    Frame rigid(rotation);
    rigid.orthonormalize();
    EXPECT_TRUE(isNear(rigid.getBase(), rotation, 1e-6f));
}

TEST(Frame, AxesAreTheColumnsOfTheBase)
{
    const Frame frame(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1), Point());
    EXPECT_EQ(components(frame.getXAxis()), Vector(0, 1, 0));
    EXPECT_EQ(components(frame.getAxis(1)), Vector(-1, 0, 0));
    EXPECT_EQ(frame.getZAxis().getOriginalLength(), 1.0f);

    {
        // The inner block ends this ExpectedErrors before the next one, with another message, is
        // made. The axis of length 2 is reported once and returned unnormalized.
        test::ExpectedErrors expected("Input is not normalized!");
        const Frame stretched(Vector(2, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1), Point());
        EXPECT_EQ(components(stretched.getXAxis()), Vector(2, 0, 0));
        EXPECT_EQ(expected.seen().size(), 1u);
    }
    test::ExpectedErrors expected("Invalid matrix index");
    // Valid axes are 0 to 2. Index 3 gives a zero direction and one report instead of reading past
    // the base.
    EXPECT_TRUE(frame.getAxis(3).isZero());
    EXPECT_EQ(expected.seen().size(), 1u);
}

TEST(Frame, EqualityIsExact)
{
    // Negative zero equals zero in float comparison, so equality goes by value and not by bytes.
    // The next two lines show that there is no tolerance: 1.0000001f is the nearest float above 1
    // and already makes a difference.
    EXPECT_EQ(Frame(Point(0, 0, 0)), Frame(Point(-0.0f, 0, 0)));
    EXPECT_NE(Frame(Point(0, 0, 1e-7f)), Frame());
    EXPECT_NE(Frame(Matrix().scale(1.0000001f)), Frame());
}

TEST(Frame, VectorsTurnByRotationVectors)
{
    EXPECT_TRUE(isNear(Vector(1, 0, 0).rotate(Vector(0, 0, kPi / 2)), Vector(0, 1, 0), 1e-7f));
    EXPECT_EQ(Vector(1, 2, 3).rotate(Vector()), Vector(1, 2, 3));
    std::mt19937 random(37);
    // Rotation vectors drawn here can be up to about 6.9 long, so turns of more than a full circle
    // are covered too.
    std::uniform_real_distribution<float> value(-4, 4);
    for (int i = 0; i < 50; ++i) {
        const Vector v(value(random), value(random), value(random)), r(value(random), value(random), value(random));
        EXPECT_TRUE(isNear(v.rotate(r), rotatedByRodrigues(v, r), 1e-5f));
    }
}

TEST(Frame, OpenGLMatrix)
{
    const Frame frame(Matrix(1, 2, 3, 4, 5, 6, 7, 8, 9), Point(10, 11, 12));
    float single[16];
    double wide[16];
    Util::createGLMatrixf(single, frame);
    Util::createGLMatrixd(wide, frame);
    // The nine matrix values are given row by row, but the array holds columns: 1, 4, 7 and a 0,
    // and so on. The origin fills elements 12 to 14 and a 1 closes the array.
    const float expected[16] = {1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0, 10, 11, 12, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(single[i], expected[i]) << i;
        EXPECT_EQ(wide[i], double(expected[i])) << i;
    }
}

TEST(Frame, PrintsOriginThenBaseRows)
{
    test::RecordingStream stream;
    stream << Frame(Matrix(1, 2, 3, 4, 5, 6, 7, 8, 9), Point(0.5f, -1, 2));
    // Stops the test when fewer lines were recorded, because the checks below index up to
    // lines[3].
    ASSERT_EQ(stream.lines.size(), 4u);
    EXPECT_EQ(stream.lines[0], " {0.500000, -1.000000, 2.000000}\n");
    EXPECT_EQ(stream.lines[1], "{{1.000000, 2.000000, 3.000000}\n");
    EXPECT_EQ(stream.lines[2], " {4.000000, 5.000000, 6.000000}\n");
    EXPECT_EQ(stream.lines[3], " {7.000000, 8.000000, 9.000000}}\n");
}
