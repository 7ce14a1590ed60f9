/*
 * Tests planes a*x + b*y + c*z + d = 0 whose coefficients are scaled to a unit normal, so that
 * evaluating one at a point gives a signed distance. The cases build planes from coefficients,
 * points and normals, query them with lines and tolerances, fit one to a point cloud, and carry
 * them between frames. Input that determines no normal is expected to end as four zero
 * coefficients, the invalid plane. The random cases use fixed seeds, and the eigen-solver is
 * reached through a small derived struct.
 */
#include "kvr_frame.h"
#include "kvr_mathtest.h"
#include "kvr_plane.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace kvr;
using kvr::test::components;
using kvr::test::isNear;
using kvr::test::rotationByRodrigues;

namespace {

::testing::AssertionResult isPlane(const Plane& p, float a, float b, float c, float d, float tolerance = 1e-6f)
{
    // The expected coefficients pass through the Plane constructor too, so they are scaled like
    // the tested ones. When the expected normal is zero, any invalid plane matches and d is
    // ignored.
    if (p.epsilonEquals(Plane(a, b, c, d), tolerance) || (a == 0 && b == 0 && c == 0 && !p.isValid()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << p.getA() << ", " << p.getB() << ", " << p.getC() << ", " << p.getD()
                                         << ")";
}

// Exposes the eigen-solver.
struct EigenSolver : Plane {
    static Matrix solve(const Matrix& m, Point& eigenvalues) { return solveEigen3(m, eigenvalues); }
};

} // namespace

TEST(Plane, CoefficientsAreScaledToAUnitNormal)
{
    // The normal (0, 0, 2) has length 2, so halving all four coefficients gives z = 2. The point
    // at z = 5 then projects to 5 - 2 = 3, while getDistanceTo drops the sign: z = -5 gives 7, not
    // -7.
    const Plane z2(0, 0, 2, -4);
    EXPECT_EQ(z2, Plane(0, 0, 1, -2));
    EXPECT_EQ(z2.getNormalProjection(0, 0, 5), 3.0f);
    EXPECT_EQ(z2.getDistanceTo(Point(0, 0, -5)), 7.0f);
    EXPECT_EQ(z2.getPoint(), Point(0, 0, 2));
    // The length of (3, 0, 4) is 5, so d = 10 becomes 2 along with the normal.
    const float coefficients[] = {3, 0, 4, 10};
    EXPECT_TRUE(isPlane(Plane(coefficients), 0.6f, 0, 0.8f, 2));
    EXPECT_EQ(Plane(), Plane(0, 0, 1, 0));
    EXPECT_TRUE(Plane().isValid());
}

TEST(Plane, DegenerateInputGivesTheInvalidPlane)
{
    const Point p(1, 2, 3);
    // No normal can be had from a zero vector, from collinear points (their edges have a zero
    // cross product) or from coincident ones. Plane(0, 0, 0, 1) must also lose its d to equal the
    // four zeros below.
    const Plane invalid[] = {Plane(0, 0, 0, 1), Plane(p, Direction()), Plane(p, Vector()),
        Plane(Point(0, 0, 0), Point(1, 1, 1), Point(2, 2, 2)), Plane(p, p, p), -Plane(0, 0, 0, 0)};
    for (const Plane& plane : invalid) {
        EXPECT_FALSE(plane.isValid());
        EXPECT_EQ(plane, Plane(0, 0, 0, 0));
    }
    Plane plane;
    plane.setInvalid();
    EXPECT_FALSE(plane.isValid());
}

TEST(Plane, ThroughPointsAndNormals)
{
    // The order of the points picks the side: the edges (1, 0, 0) and (0, 1, 0) cross to +z, and
    // swapping the last two points flips the normal.
    EXPECT_TRUE(isPlane(Plane(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0)), 0, 0, 1, 0));
    EXPECT_TRUE(isPlane(Plane(Point(0, 0, 0), Point(0, 1, 0), Point(1, 0, 0)), 0, 0, -1, 0));
    EXPECT_TRUE(isPlane(Plane(Point(0, 0, 5), Point(3, 0, 5), Point(0, 2, 5)), 0, 0, 1, -5));
    // d is minus the dot product of the unit normal and the point: (0, 3, 0) becomes (0, 1, 0),
    // and with (1, 1, 1) that gives -1.
    EXPECT_TRUE(isPlane(Plane(Point(1, 1, 1), Vector(0, 3, 0)), 0, 1, 0, -1));
    EXPECT_TRUE(isPlane(Plane(Point(1, 1, 1), Direction(0, -1, 0, true)), 0, -1, 0, 1));
    const Direction normal = Plane(Point(1, 1, 1), Vector(0, 0, -2)).getNormal();
    EXPECT_EQ(components(normal), Vector(0, 0, -1));
}

TEST(Plane, NormalOfAnInvalidPlaneIsReported)
{
    test::ExpectedErrors expected("Input is not normalized!");
    Plane(0, 0, 0, 0).getNormal();
    EXPECT_EQ(expected.seen().size(), 1u);
}

TEST(Plane, LinesAgainstThePlane)
{
    const Plane z2(0, 0, 1, -2);
    // The two points bound a stretch here. It starts on z = 2 and runs upwards, and such a touch
    // does not count as crossing; z from 1 to 3 does.
    EXPECT_FALSE(z2.intersectsLine(Point(0, 0, 2), Point(0, 0, 5)));
    EXPECT_TRUE(z2.intersectsLine(Point(0, 0, 1), Point(1, 1, 3)));
    EXPECT_FALSE(z2.intersectsLine(Point(0, 0, 3), Point(1, 1, 3)));

    float t = -1;
    // Here the line is unbounded: t = 2 lies past the second point, which is at t = 1.
    EXPECT_TRUE(z2.getLineIntersection(Point(0, 0, 0), Point(0, 0, 1), &t));
    EXPECT_EQ(t, 2.0f);
    EXPECT_TRUE(z2.getLineIntersection(Point(0, 0, 0), Point(0, 0, 1), nullptr));
    // A parallel line must leave the caller's t untouched, which the preset -1 reveals.
    t = -1;
    EXPECT_FALSE(z2.getLineIntersection(Point(0, 0, 0), Point(1, 0, 0), &t));
    EXPECT_EQ(t, -1.0f);
}

TEST(Plane, ParallelAndEqualWithinTolerances)
{
    // The normals differ by about 0.001 and d by 0.5. The parallel tests ignore d, but
    // epsilonEquals compares it, so 0.01 is too tight and 0.6 is enough.
    const Plane a(0, 0, 1, -2), b(0, 0.001f, 1, -2.5f);
    EXPECT_TRUE(a.isParallellTo(Plane(0, 0, 1, 7)));
    EXPECT_FALSE(a.isParallellTo(-a));
    EXPECT_TRUE(a.isEpsilonParallellTo(b, 0.01f));
    EXPECT_FALSE(a.isEpsilonParallellTo(a, 0)) << "the test is strict";
    EXPECT_FALSE(a.epsilonEquals(b, 0.01f));
    EXPECT_TRUE(a.epsilonEquals(b, 0.6f));
    EXPECT_TRUE(isPlane(-a, 0, 0, -1, 2));
}

TEST(Plane, LeastSquaresFit)
{
    const Point square[] = {{1, 1, 5}, {-1, 1, 5}, {1, -1, 5}, {-1, -1, 5}};
    const Plane fitted(square, 4);
    // A fit has no preferred side, so both signs of the normal are accepted.
    EXPECT_TRUE(fitted.isParallellTo(Plane(0, 0, 1, -5)) || fitted.isParallellTo(Plane(0, 0, -1, 5)));
    EXPECT_NEAR(fitted.getDistanceTo(Point(0, 0, 0)), 5.0f, 1e-6f);

    // Coincident points, fewer than three points and a null array each give the invalid plane.
    const Point same[] = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}};
    EXPECT_FALSE(Plane(same, 3).isValid());
    EXPECT_FALSE(Plane(square, 2).isValid());
    EXPECT_FALSE(Plane(nullptr, 5).isValid());

    // Noisy points around a tilted plane: the fit finds its normal and passes close to them all.
    std::mt19937 random(47);
    std::uniform_real_distribution<float> spread(-3, 3), noise(-0.01f, 0.01f);
    const Direction normal(1, -2, 2, false);
    // u and v span the plane at right angles to the normal, so spread moves a point within the
    // plane and noise alone moves it off.
    const Direction u = normal.getPerpendicular();
    const Vector v = normal.cross(u);
    const Point onPlane(0.5f, 1, -2);
    std::vector<Point> cloud;
    for (int i = 0; i < 200; ++i)
        cloud.push_back(onPlane + u * spread(random) + v * spread(random) + normal * noise(random));
    const Plane fit(cloud.data(), int(cloud.size()));
    ASSERT_TRUE(fit.isValid());
    EXPECT_GT(std::fabs(fit.getNormal().dot(normal)), 0.9999f);
    // The bound is half the noise amplitude, because the errors of 200 points largely average out.
    EXPECT_LT(fit.getDistanceTo(onPlane), 0.005f);
}

TEST(Plane, EigenSolverOfSymmetricMatrices)
{
    Point eigenvalues;
    // Eigenvalues come back in descending order with their vectors in matching columns: 3 belongs
    // to y, 2 to z and 1 to x. The sign of the first column is left open.
    const Matrix diagonal = EigenSolver::solve(Matrix(1, 0, 0, 0, 3, 0, 0, 0, 2), eigenvalues);
    EXPECT_EQ(eigenvalues, Point(3, 2, 1));
    EXPECT_EQ(std::fabs(diagonal.getColumnVector(0).getY()), 1.0f);
    EXPECT_EQ(diagonal.getColumnVector(1), Vector(0, 0, 1));
    EXPECT_EQ(diagonal.getColumnVector(2), Vector(1, 0, 0));

    // A matrix built from known eigenvectors (the columns of a rotation) and eigenvalues.
    std::mt19937 random(53);
    std::uniform_real_distribution<float> value(-2, 2);
    for (int i = 0; i < 50; ++i) {
        const Matrix q = rotationByRodrigues(Vector(value(random), value(random), value(random)));
        // Listed in descending order to match the solver's output, with one negative value to show
        // that signs survive.
        const float lambda[3] = {4, 1.5f, -0.5f};
        Matrix m(false);
        // Builds q * diag(lambda) * transpose(q), which is symmetric and has the columns of q as
        // its eigenvectors.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m.set(r, c,
                    q.get(r, 0) * lambda[0] * q.get(c, 0) + q.get(r, 1) * lambda[1] * q.get(c, 1)
                        + q.get(r, 2) * lambda[2] * q.get(c, 2));
        const Matrix vectors = EigenSolver::solve(m, eigenvalues);
        EXPECT_TRUE(isNear(Vector(eigenvalues), Vector(lambda[0], lambda[1], lambda[2]), 2e-5f));
        // An eigenvector may come back negated, so only the size of the dot product is compared
        // with 1.
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(std::fabs(vectors.getColumnVector(j).dot(q.getColumnVector(j))), 1.0f, 1e-4f);
    }
}

TEST(Plane, FramesCarryPlanes)
{
    std::mt19937 random(59);
    std::uniform_real_distribution<float> value(-3, 3);
    for (int i = 0; i < 50; ++i) {
        const Frame frame(rotationByRodrigues(Vector(value(random), value(random), value(random))),
            Point(value(random), value(random), value(random)));
        const Point p(value(random), value(random), value(random));
        const Plane local(p, Vector(value(random), value(random), value(random)));
        const Plane parent = frame.transformToParent(local);
        // A point keeps its signed distance when plane and point move together.
        const Point q(value(random), value(random), value(random));
        EXPECT_NEAR(parent.getNormalProjection(frame.transformToParent(q)), local.getNormalProjection(q), 1e-5f);
        EXPECT_TRUE(frame.transformToLocal(parent).epsilonEquals(local, 1e-5f));
    }
    const Plane z2(0, 0, 1, -2);
    EXPECT_EQ(Frame().transformToParent(z2), z2);
    // Moving z = 2 up by 3 gives z = 5, so d goes from -2 to -5.
    EXPECT_TRUE(isPlane(Frame(Point(0, 0, 3)).transformToParent(z2), 0, 0, 1, -5));
}
