/*
 * Checks oriented boxes: enclosing axis-aligned boxes, containment, intersection with boxes and
 * planes, and fitting a box to points. A box is a base whose columns are its axes, a centre and an
 * extent of half sizes. Most cases place a shape just on one side of a limit computed by hand and
 * then just on the other, so touching counts as contact. The fitting tests judge a box by whether
 * it holds its points and by its size, and fix the exact axes only for simple inputs.
 */
#include "kvr_obb.h"

#include "kvr_array.h"

#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kvr;

namespace {

// A rotation about z by `angle`.
Matrix turnAboutZ(float angle)
{
    // Written out by rows from sine and cosine, without Matrix::rotate; a positive angle turns x
    // towards y.
    const float c = std::cos(angle), s = std::sin(angle);
    return Matrix(c, -s, 0, s, c, 0, 0, 0, 1);
}

// A rotation about a tilted axis, exactly the same every run.
Matrix tilted() { return Matrix().rotate(Vector(0.3f, -0.5f, 0.7f)); }

void expectTuple(const Tuple& v, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(v.getX(), x, tolerance);
    EXPECT_NEAR(v.getY(), y, tolerance);
    EXPECT_NEAR(v.getZ(), z, tolerance);
}

void expectColumns(const Matrix& m, const Vector& c0, const Vector& c1, const Vector& c2)
{
    expectTuple(m.getColumnVector(0), c0.getX(), c0.getY(), c0.getZ());
    expectTuple(m.getColumnVector(1), c1.getX(), c1.getY(), c1.getZ());
    expectTuple(m.getColumnVector(2), c2.getX(), c2.getY(), c2.getZ());
}

} // namespace

TEST(OBB, EnclosingAxisAlignedBoxCoversTheTurnedBox)
{
    const OBB aligned(Matrix(), Point(1, 2, 3), Vector(1, 2, 3));
    expectTuple(aligned.getAABBExtent(), 1, 2, 3);
    // Turned by 45 degrees, a half size of 1 in x and in y reaches cos 45° + sin 45° = √2 along
    // each world axis. The z half size stays 1.
    const AABB around = OBB(turnAboutZ(kPi / 4), Point(1, 2, 3), Vector(1, 1, 1)).getAABB();
    expectTuple(around.getOrigin(), 1, 2, 3);
    expectTuple(around.getExtent(), std::sqrt(2.0f), std::sqrt(2.0f), 1);
}

TEST(OBB, SetBaseFromAFrameTakesItsAxesAndOrigin)
{
    OBB box(Matrix(), Point(), Vector(1, 1, 1));
    box.setBase(Frame(turnAboutZ(kPi / 2), Point(4, 5, 6)));
    expectTuple(box.getOrigin(), 4, 5, 6);
    // The point is a corner of the box built from its own base, so it tests that the new base and
    // centre are used together with the kept extent.
    EXPECT_TRUE(box.contains(Point(4, 5, 6) + box.getBase().transform(Vector(1, -1, 1))));
}

TEST(OBB, ContainmentIsClosed)
{
    // Turned a quarter about z: its local x runs along world y.
    const OBB box(turnAboutZ(kPi / 2), Point(1, 1, 1), Vector(2, 1, 0.5f));
    EXPECT_TRUE(box.contains(Point(1, 3, 1))); // on a face
    EXPECT_TRUE(box.contains(Point(0, 3, 1.5f))); // a corner
    EXPECT_FALSE(box.contains(Point(1, 3.01f, 1)));
    EXPECT_FALSE(box.contains(Point(2.1f, 1, 1)));
    const OBB unit(Matrix(), Point(), Vector(1, 1, 1));
    EXPECT_TRUE(unit.contains(unit));
    // At 45 degrees a half size of 0.7 reaches 0.7 √2, about 0.990, and stays inside; 0.71 reaches
    // about 1.004 and sticks out.
    EXPECT_TRUE(unit.contains(OBB(turnAboutZ(kPi / 4), Point(), Vector(0.7f, 0.7f, 1))));
    EXPECT_FALSE(unit.contains(OBB(turnAboutZ(kPi / 4), Point(), Vector(0.71f, 0.71f, 1))));
}

TEST(OBB, BoxesThatTouchIntersectAndApartTheyDoNot)
{
    const OBB a(tilted(), Point(0, 0, 0), Vector(1, 2, 3));
    // b turned a quarter about a's axis 2, so that a's axis 0 meets b's face; the faces touch
    // when b's centre is 1 + 0.5 along a's axis 0.
    const Matrix quarter = Matrix().rotate(a.getBase().getColumnVector(2).scale(kPi / 2));
    // The left operand acts first, so a's base is turned by the quarter. This lays b's second
    // axis, half size 0.5, along a's axis 0, where 1 + 0.5 = 1.5 is contact and 1.51 leaves a gap
    // of 0.01.
    const Matrix bBase = a.getBase() * quarter;
    const Vector axis0 = a.getBase().getColumnVector(0);
    EXPECT_TRUE(a.intersects(OBB(bBase, Point() + axis0.scale(1.5f), Vector(2, 0.5f, 1))));
    EXPECT_FALSE(a.intersects(OBB(bBase, Point() + axis0.scale(1.51f), Vector(2, 0.5f, 1))));
    // A slightly shifted or turned copy overlaps, whatever the rounding of nearly parallel axes.
    const Matrix nudge = Matrix().rotate(Vector(1e-7f, 0, 2e-7f));
    EXPECT_TRUE(a.intersects(OBB(a.getBase() * nudge, Point(1e-4f, 0, 0), Vector(1, 2, 3))));
    EXPECT_TRUE(a.intersects(a));
}

TEST(OBB, SkewBarsAreSeparatedByTheCrossProductOfTheirEdges)
{
    // Two thin bars, the second placed along the common normal of their long edges at just more
    // and just less than the sum of their projected radii there; no face axis separates them.
    const OBB a(Matrix(), Point(), Vector(3, 0.05f, 0.05f));
    const Matrix turn = Matrix().rotate(Vector(0.4f, 0.3f, 1.2f));
    const Vector extent(3, 0.05f, 0.05f);
    const Vector normal = a.getBase().getColumnVector(0).cross(turn.getColumnVector(0)).normalize();
    // Half the length of a box's shadow on the normal: each half size times the cosine between its
    // axis and the normal, added up without sign.
    const auto radius = [&normal](const Matrix& base, const Vector& e) {
        return std::fabs(e.getX() * normal.dot(base.getColumnVector(0)))
            + std::fabs(e.getY() * normal.dot(base.getColumnVector(1)))
            + std::fabs(e.getZ() * normal.dot(base.getColumnVector(2)));
    };
    const float touching = radius(a.getBase(), a.getExtent()) + radius(turn, extent);
    const OBB apart(turn, Point() + normal.scale(touching + 1e-3f), extent);
    const OBB overlapping(turn, Point() + normal.scale(touching - 1e-3f), extent);
    // Confirms the setup before the real check: on all six face axes the shadows overlap. Only an
    // axis formed from two edges can then separate the bars, so a test limited to face axes would
    // wrongly report contact.
    for (const OBB* box : {&a, &apart}) {
        for (int i = 0; i < 3; ++i) {
            const Vector axis = box->getBase().getColumnVector(i);
            const float offset = std::fabs(axis.dot(apart.getOrigin() - a.getOrigin()));
            const auto along = [&axis](const OBB& b) {
                return std::fabs(b.getExtent().getX() * axis.dot(b.getBase().getColumnVector(0)))
                    + std::fabs(b.getExtent().getY() * axis.dot(b.getBase().getColumnVector(1)))
                    + std::fabs(b.getExtent().getZ() * axis.dot(b.getBase().getColumnVector(2)));
            };
            ASSERT_LT(offset, along(a) + along(apart)) << "face axis " << i << " separates";
        }
    }
    EXPECT_FALSE(a.intersects(apart));
    // Repeated with the roles swapped, since the answer must not depend on which box is asked.
    EXPECT_FALSE(apart.intersects(a));
    EXPECT_TRUE(a.intersects(overlapping));
    EXPECT_TRUE(overlapping.intersects(a));
    // The bar runs along the diagonal, and (1, 1, 0) is √2, about 1.41, from its centre, within
    // the half length of 2. This uses the overload that takes an axis-aligned box.
    EXPECT_TRUE(OBB(turnAboutZ(kPi / 4), Point(), Vector(2, 0.05f, 0.05f))
                    .intersects(AABB(Point(1, 1, 0), Vector(0.1f, 0.1f, 0.1f))));
}

TEST(OBB, APlaneAtTheProjectedRadiusIntersects)
{
    const OBB box(turnAboutZ(kPi / 4), Point(0, 0, 1), Vector(1, 1, 1));
    // Along x the turned box reaches √2.
    EXPECT_TRUE(box.intersects(Plane(Point(std::sqrt(2.0f), 0, 0), Vector(1, 0, 0))));
    // 1.42 is just past √2, about 1.4142. Along z the box reaches 1 + 1 = 2, and there the planes
    // are given with normals of either sign, which must not matter.
    EXPECT_FALSE(box.intersects(Plane(Point(1.42f, 0, 0), Vector(1, 0, 0))));
    EXPECT_TRUE(box.intersects(Plane(Point(0, 0, 2), Vector(0, 0, -1))));
    EXPECT_FALSE(box.intersects(Plane(Point(0, 0, 2.01f), Vector(0, 0, 1))));
}

TEST(OBB, FittingASinglePointGivesAZeroBoxOnIt)
{
    const Point p(1, 2, 3);
    const OBB box = OBB::findOBB(&p, 1);
    expectTuple(box.getOrigin(), 1, 2, 3);
    expectTuple(box.getExtent(), 0, 0, 0);
    // The base is not the identity: x and z are both reversed, which keeps the determinant at 1.
    // The corner test below expects the same axes.
    expectColumns(box.getBase(), Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, -1));
}

TEST(OBB, FittingTheCornersOfAnAxisAlignedBoxGivesThatBox)
{
    std::vector<Point> corners;
    // Three bits of i choose the signs: bit 2 for x, bit 0 for y and bit 1 for z, so the eight
    // values give each corner once.
    for (int i = 0; i < 8; ++i)
        corners.emplace_back(i & 4 ? 1 : -1, i & 1 ? 2 : -2, i & 2 ? -3 : 3);
    const OBB box = OBB::findOBB(corners.data(), static_cast<unsigned int>(corners.size()));
    expectTuple(box.getOrigin(), 0, 0, 0);
    expectTuple(box.getExtent(), 1, 2, 3);
    expectColumns(box.getBase(), Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, -1));
}

TEST(OBB, FittingTurnedPointsFindsTheirAxes)
{
    // A flat 4 by 2 grid of points in a tilted plane: the box must hold them all and be no
    // larger than the grid's own box, whose half sizes are (2, 1, 0).
    const Matrix base = tilted();
    const Point centre(3, -1, 2);
    std::vector<Point> points;
    // Nine steps from -2 to 2 by five from -1 to 1, all with local z = 0, so the fitted box must
    // come out with one half size near zero.
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 4; ++j)
            points.push_back(centre + base.transform(Vector(-2 + 0.5f * i, -1 + 0.5f * j, 0)));
    const OBB box = OBB::findOBB(points.data(), static_cast<unsigned int>(points.size()));
    // The copy is enlarged a little so that points on the boundary do not fail through rounding;
    // size and centre are still checked on the box as fitted.
    OBB grown = box;
    grown.enlarge(1e-4f);
    for (const Point& p : points)
        EXPECT_TRUE(grown.contains(p));
    const Vector e = box.getExtent();
    // The sum of pairwise products is 2 · 1 + 0 + 0 = 2 for the ideal box, in whatever order the
    // axes come. A volume would be near zero for flat points and prove nothing.
    EXPECT_NEAR(e.getX() * e.getY() + e.getY() * e.getZ() + e.getZ() * e.getX(), 2, 1e-3f);
    expectTuple(box.getOrigin(), centre.getX(), centre.getY(), centre.getZ(), 1e-4f);
    // The axes are unit and right-handed.
    const Matrix& b = box.getBase();
    EXPECT_NEAR(b.getDeterminant(), 1, 1e-5f);
    EXPECT_NEAR(b.getColumnVector(0).dot(b.getColumnVector(1)), 0, 1e-5f);
}

TEST(OBB, BothFittingsGiveTheSameBox)
{
    std::vector<Point> points;
    Array<Point*> pointers;
    for (int i = 0; i < 20; ++i)
        points.emplace_back(std::sin(1.3f * i) * 3, std::cos(0.7f * i), 0.1f * i);
    // Addresses are taken only once the vector is complete; growing it afterwards could move the
    // points and leave the pointers dangling.
    for (Point& p : points)
        pointers.add(&p);
    const OBB fromPlain = OBB::findOBB(points.data(), static_cast<unsigned int>(points.size()));
    const OBB fromArray = OBB::findOBB(pointers);
    // Compared exactly: both overloads must do the same arithmetic in the same order on the same
    // points.
    EXPECT_EQ(fromPlain.getOrigin(), fromArray.getOrigin());
    EXPECT_EQ(fromPlain.getExtent(), fromArray.getExtent());
    EXPECT_EQ(fromPlain.getBase(), fromArray.getBase());
    test::ExpectedErrors expected("findOBB called with a too low pointCount");
    OBB::findOBB(Array<Point*>());
}

TEST(OBB, PointsThatFitBetterAlongTheWorldAxesGetTheAxisAlignedBox)
{
    // A cube's corners and centre: the scatter is round, so the solver's axes are arbitrary,
    // and no turned box is smaller than the cube itself.
    std::vector<Point> points = {Point(0.5f, 0.5f, 0.5f)};
    for (int i = 0; i < 8; ++i)
        points.emplace_back(i & 1 ? 1.f : 0.f, i & 2 ? 1.f : 0.f, i & 4 ? 1.f : 0.f);
    points.emplace_back(1, 0.5f, 0.5f);
    points.emplace_back(0.5f, 1, 0.5f);
    const OBB box = OBB::findOBB(points.data(), static_cast<unsigned int>(points.size()));
    const Vector e = box.getExtent();
    // The product of half sizes is 0.5³ = 0.125 for the cube itself, so any larger value means a
    // worse box was chosen.
    EXPECT_LE(e.getX() * e.getY() * e.getZ(), 0.125f + 1e-6f);
    for (const Point& p : points)
        EXPECT_TRUE(OBB(box.getBase(), box.getOrigin(), e + Vector(1e-5f, 1e-5f, 1e-5f)).contains(p));
}

TEST(OBB, FittingNothingIsReported)
{
    {
        test::ExpectedErrors expected("findOBB called with a too low pointCount");
        const Point p;
        expectTuple(OBB::findOBB(&p, 0).getExtent(), 0, 0, 0);
    }
    test::ExpectedErrors expected({"findOBB called with a too low pointCount", "findOBB called with a NULL array"});
    OBB::findOBB(nullptr, 0);
    // A null array with count 0 breaks both conditions, and both are reported, not just the first.
    // The count is read here, before the next call, which passes null with a count of 5 and must
    // also return a box of zero size.
    EXPECT_EQ(expected.seen().size(), 2u);
    const OBB box = OBB::findOBB(nullptr, 5);
    expectTuple(box.getExtent(), 0, 0, 0);
}
