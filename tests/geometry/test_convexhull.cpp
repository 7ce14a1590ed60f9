#include "rigidbody/kvr_convexhull.h"

#include "kvr_matrix.h"

#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

using namespace kvr;

namespace {

// A hull read back as faces of vertex positions, with the checks every hull must pass.
struct Polyhedron {
    std::vector<Point> vertices;
    std::vector<std::vector<int>> faces;

    explicit Polyhedron(const ConvexHull& hull)
    {
        for (const Point& p : *hull.getVertices())
            vertices.push_back(p);
        std::vector<int> face;
        for (int index : *hull.getPolygonData()) {
            if (index < 0) {
                faces.push_back(face);
                face.clear();
            } else {
                face.push_back(index);
            }
        }
        EXPECT_TRUE(face.empty()) << "the last face is not closed by -1";
    }

    // Closed: every edge is walked once in each direction, and V − E + F = 2.
    bool isClosed() const
    {
        std::map<std::pair<int, int>, int> walks;
        for (const auto& face : faces) {
            for (std::size_t i = 0; i < face.size(); ++i)
                ++walks[{face[i], face[(i + 1) % face.size()]}];
        }
        for (const auto& [edge, count] : walks) {
            const auto back = walks.find({edge.second, edge.first});
            if (count != 1 || back == walks.end() || back->second != 1)
                return false;
        }
        const long edges = static_cast<long>(walks.size() / 2);
        return static_cast<long>(vertices.size()) - edges + static_cast<long>(faces.size()) == 2;
    }

    // By the divergence theorem over fans; positive when the faces run counter-clockwise seen
    // from outside.
    double volume() const
    {
        double sum = 0;
        for (const auto& face : faces) {
            const Vector a(vertices[face[0]]);
            for (std::size_t i = 1; i + 1 < face.size(); ++i)
                sum += a.dot(Vector(vertices[face[i]]).cross(Vector(vertices[face[i + 1]])));
        }
        return sum / 6;
    }

    // The greatest signed distance of p from the planes of the faces: at most 0 inside.
    float heightAbove(const Point& p) const
    {
        float height = -1e30f;
        for (const auto& face : faces) {
            const Vector normal = newellNormal(face).normalize();
            height = std::fmax(height, normal.dot(p - vertices[face[0]]));
        }
        return height;
    }

    Vector newellNormal(const std::vector<int>& face) const
    {
        Vector normal;
        for (std::size_t i = 0; i < face.size(); ++i)
            normal += Vector(vertices[face[i]]).cross(Vector(vertices[face[(i + 1) % face.size()]]));
        return normal;
    }

    // Every face's normal (by Newell's rule) points away from the centroid of the vertices.
    bool facesTurnOutward() const
    {
        Vector centroid;
        for (const Point& p : vertices)
            centroid += Vector(p) / static_cast<float>(vertices.size());
        for (const auto& face : faces) {
            Vector middle;
            for (int index : face)
                middle += Vector(vertices[index]) / static_cast<float>(face.size());
            if (!(newellNormal(face).dot(middle - centroid) > 0))
                return false;
        }
        return true;
    }
};

std::vector<Point> boxCorners(const Vector& half, const Matrix& turn = Matrix(true), const Vector& at = Vector())
{
    std::vector<Point> corners;
    for (int i = 0; i < 8; ++i) {
        const Vector local(
            (i & 1 ? 1 : -1) * half.getX(), (i & 2 ? 1 : -1) * half.getY(), (i & 4 ? 1 : -1) * half.getZ());
        corners.push_back(Point(turn.transform(local) + at));
    }
    return corners;
}

float distanceToNearest(const Point& p, const std::vector<Point>& candidates)
{
    float nearest = 1e30f;
    for (const Point& q : candidates)
        nearest = std::fmin(nearest, p.getDistanceTo(q));
    return nearest;
}

double tetrahedronVolume(const Point* p)
{
    return std::fabs((p[1] - p[0]).dot((p[2] - p[0]).cross(p[3] - p[0]))) / 6.0;
}

} // namespace

TEST(ConvexHull, ABoxGivesSixQuadrilateralsThroughItsCorners)
{
    const Matrix turn = Matrix(true).rotate(Vector(0.3f, -0.5f, 0.7f));
    const Vector half(1, 2, 3);
    struct Case {
        const char* name;
        std::vector<Point> cloud;
        std::vector<Point> corners;
    };
    std::vector<Case> cases;
    cases.push_back({"corners", boxCorners(half), boxCorners(half)});
    cases.push_back(
        {"turned and moved", boxCorners(half, turn, Vector(10, -4, 7)), boxCorners(half, turn, Vector(10, -4, 7))});
    // Interior and face points are not exterior, and a corner given twice a hair apart merges.
    Case extra {"with centre, face middles and a doubled corner", boxCorners(half), boxCorners(half)};
    extra.cloud.push_back(Point());
    for (int axis = 0; axis < 3; ++axis) {
        for (float side : {-1.0f, 1.0f}) {
            Vector middle;
            middle.set(axis == 0 ? side : 0, axis == 1 ? 2 * side : 0, axis == 2 ? 3 * side : 0);
            extra.cloud.push_back(Point(middle));
        }
    }
    extra.cloud.push_back(Point(1.001f, 2, 3));
    cases.push_back(extra);

    for (const Case& c : cases) {
        ConvexHull hull(0.01f);
        ASSERT_TRUE(hull.generate(c.cloud.data(), static_cast<unsigned int>(c.cloud.size()))) << c.name;
        const Polyhedron result(hull);
        EXPECT_EQ(result.vertices.size(), 8u) << c.name;
        ASSERT_EQ(result.faces.size(), 6u) << c.name;
        for (const auto& face : result.faces)
            EXPECT_EQ(face.size(), 4u) << c.name;
        EXPECT_TRUE(result.isClosed()) << c.name;
        EXPECT_TRUE(result.facesTurnOutward()) << c.name;
        // The faces lie on the corners, the doubled one at the midpoint of its pair.
        for (const Point& v : result.vertices)
            EXPECT_LT(distanceToNearest(v, c.corners), 1e-3f) << c.name;
        EXPECT_NEAR(result.volume(), 48.0, 48.0 * 0.001) << c.name;
    }
}

// A hull from points has its faces on its points: each face's corners are points of the
// cloud, at least three points lie in its plane, and none lies outside it. Faces that lie on
// the cloud's bounding box, and planes through corners where several faces meet (the apexes),
// cut exactly there.
TEST(ConvexHull, EveryFaceLiesOnThePointsThatSpanIt)
{
    struct Case {
        const char* name;
        std::vector<Point> cloud;
        std::size_t faces;
    };
    std::vector<Case> cases;
    Case prism {"hexagonal prism", {}, 8};
    for (int i = 0; i < 6; ++i) {
        const float angle = static_cast<float>(i) * kPi / 3;
        for (const float y : {-0.4f, 0.4f})
            prism.cloud.push_back(Point(0.5f * std::cos(angle), y, 0.5f * std::sin(angle)));
    }
    cases.push_back(prism);
    cases.push_back({"octahedron",
        {Point(1, 0, 0), Point(-1, 0, 0), Point(0, 1.5f, 0), Point(0, -1.5f, 0), Point(0, 0, 0.7f), Point(0, 0, -0.7f)},
        8});
    Case pyramid {"square pyramid, turned and moved", {}, 5};
    const Matrix turn = Matrix(true).rotate(Vector(0.4f, 0.2f, -0.6f));
    for (const Vector& v : {Vector(1, 0, 1), Vector(1, 0, -1), Vector(-1, 0, 1), Vector(-1, 0, -1), Vector(0, 2, 0)})
        pyramid.cloud.push_back(Point(turn.transform(v) + Vector(5, -3, 2)));
    cases.push_back(pyramid);

    constexpr float kOnPoints = 1e-4f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvexHull hull(0.001f);
        ASSERT_TRUE(hull.generate(c.cloud.data(), static_cast<unsigned int>(c.cloud.size())));
        const Polyhedron result(hull);
        EXPECT_TRUE(result.isClosed());
        EXPECT_TRUE(result.facesTurnOutward());
        EXPECT_EQ(result.faces.size(), c.faces);
        for (const Point& v : result.vertices)
            EXPECT_LT(distanceToNearest(v, c.cloud), kOnPoints);
        for (const auto& face : result.faces) {
            const Vector normal = result.newellNormal(face).normalize();
            const Point& onFace = result.vertices[face[0]];
            int spanning = 0;
            for (const Point& p : c.cloud) {
                const float height = normal.dot(p - onFace);
                EXPECT_LT(height, kOnPoints);
                spanning += std::fabs(height) < kOnPoints ? 1 : 0;
            }
            EXPECT_GE(spanning, 3);
        }
    }
}

TEST(ConvexHull, ATetrahedronAtTheCornerOfItsBoxKeepsEveryFace)
{
    // The centre of its box lies outside it, so planes must be oriented by the centroid.
    const Point corner[] = {Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, 1)};
    ConvexHull hull(0.001f);
    ASSERT_TRUE(hull.generate(corner, 4));
    const Polyhedron result(hull);
    EXPECT_EQ(result.faces.size(), 4u);
    EXPECT_TRUE(result.isClosed());
    EXPECT_NEAR(result.volume(), 1.0 / 6, 0.02);
}

TEST(ConvexHull, RandomTetrahedraGiveClosedHullsOfTheirVolume)
{
    std::mt19937 random(20240611);
    std::uniform_real_distribution<float> coordinate(-1, 1);
    int built = 0;
    for (int trial = 0; trial < 300; ++trial) {
        Point corners[4];
        for (Point& p : corners)
            p.set(coordinate(random), coordinate(random), coordinate(random));
        const double truth = tetrahedronVolume(corners);
        if (truth < 0.01) // too flat to say what 80 % of it is
            continue;
        ++built;
        ConvexHull hull(0.001f);
        ASSERT_TRUE(hull.generate(corners, 4)) << "trial " << trial;
        const Polyhedron result(hull);
        EXPECT_TRUE(result.isClosed()) << "trial " << trial;
        EXPECT_TRUE(result.facesTurnOutward()) << "trial " << trial;
        EXPECT_GE(result.volume(), 0.8 * truth) << "trial " << trial;
        EXPECT_LE(result.volume(), 1.1 * truth) << "trial " << trial;
    }
    EXPECT_GT(built, 250);
}

TEST(ConvexHull, RandomCloudsGiveClosedHullsAroundThem)
{
    std::mt19937 random(77);
    std::uniform_real_distribution<float> coordinate(-1, 1);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<Point> cloud(40);
        for (Point& p : cloud)
            p.set(coordinate(random), 2 * coordinate(random), 0.5f * coordinate(random));
        ConvexHull hull(0.01f);
        ASSERT_TRUE(hull.generate(cloud.data(), static_cast<unsigned int>(cloud.size()))) << "trial " << trial;
        const Polyhedron result(hull);
        EXPECT_TRUE(result.isClosed()) << "trial " << trial;
        EXPECT_TRUE(result.facesTurnOutward()) << "trial " << trial;
        // Faces merged within the tolerance may leave a point a little outside.
        for (const Point& p : cloud)
            EXPECT_LT(result.heightAbove(p), 0.02f) << "trial " << trial;
    }
}

TEST(ConvexHull, CutsThatLeaveCornersAHairApartStillCloseTheHull)
{
    // At the finest tolerance, planes that meet at shallow angles left corners a hair apart,
    // each the vertex of some of the faces that meet there, and slivers between them: these
    // clouds on a ball came out open, and the polyhedron refused them. Not every such cloud
    // closes yet; these did not before.
    const struct {
        unsigned int seed, count;
    } clouds[] = {{3, 60}, {2, 180}};
    for (const auto& c : clouds) {
        std::mt19937 random(c.seed);
        std::uniform_real_distribution<float> turn(0.0f, 2.0f * 3.14159265f);
        std::uniform_real_distribution<float> height(-1.0f, 1.0f);
        std::vector<Point> cloud;
        for (unsigned int i = 0; i < c.count; ++i) {
            const float y = height(random), angle = turn(random), across = std::sqrt(1.0f - y * y);
            cloud.push_back(Point(across * std::cos(angle), y, across * std::sin(angle)));
        }
        ConvexHull hull(0.001f);
        ASSERT_TRUE(hull.generate(cloud.data(), c.count)) << "seed " << c.seed;
        const Polyhedron result(hull);
        EXPECT_TRUE(result.isClosed()) << "seed " << c.seed;
        EXPECT_TRUE(result.facesTurnOutward()) << "seed " << c.seed;
        for (const Point& p : cloud)
            EXPECT_LT(result.heightAbove(p), 0.01f) << "seed " << c.seed;
    }
}

TEST(ConvexHull, ACollinearHalfOfTheCloudKeepsItsEnds)
{
    // The first seven points (one half of the split) lie on the x axis; its ends are the tips
    // of a double pyramid over the square of the other half. Volume 2 · (4 · 2 / 3).
    std::vector<Point> cloud;
    for (int i = 0; i < 7; ++i)
        cloud.push_back(Point(-2 + 4 * i / 6.0f, 0, 0));
    for (float y : {-1.0f, 1.0f}) {
        for (float z : {-1.0f, 1.0f})
            cloud.push_back(Point(0, y, z));
    }
    cloud.push_back(Point(0, 0.5f, 0));
    cloud.push_back(Point(0, -0.5f, 0.25f));
    cloud.push_back(Point(0, 0, -0.5f));
    ConvexHull hull(0.001f);
    ASSERT_TRUE(hull.generate(cloud.data(), static_cast<unsigned int>(cloud.size())));
    const Polyhedron result(hull);
    EXPECT_TRUE(result.isClosed());
    EXPECT_NEAR(result.volume(), 16.0 / 3, 16.0 / 3 * 0.1);
    EXPECT_LT(distanceToNearest(Point(2, 0, 0), result.vertices), 0.1f);
    EXPECT_LT(distanceToNearest(Point(-2, 0, 0), result.vertices), 0.1f);
}

TEST(ConvexHull, CloudsWithoutVolumeGiveNoHull)
{
    const std::vector<Point> square
        = {Point(0, 0, 0), Point(1, 0, 0), Point(1, 1, 0), Point(0, 1, 0), Point(0.5f, 0.5f, 0)};
    const std::vector<Point> line = {Point(0, 0, 0), Point(1, 1, 1), Point(2, 2, 2), Point(3, 3, 3)};
    const std::vector<Point> three = {Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0)};
    for (const auto& cloud : {square, line, three, std::vector<Point>()}) {
        ConvexHull hull(0.01f);
        EXPECT_FALSE(hull.generate(cloud.data(), static_cast<unsigned int>(cloud.size())));
        EXPECT_TRUE(hull.getVertices()->isEmpty());
        EXPECT_TRUE(hull.getPolygonData()->isEmpty());
    }
}

TEST(ConvexHull, GenerateClampsTheTolerance)
{
    const std::vector<Point> cube = boxCorners(Vector(1, 1, 1));
    for (const auto& [given, clamped] : {std::pair<float, float> {5, 0.999f}, {0, 0.001f}, {0.3f, 0.3f}}) {
        ConvexHull hull(given);
        EXPECT_TRUE(hull.generate(cube.data(), 8));
        EXPECT_FLOAT_EQ(hull.getTolerance(), clamped);
    }
}

TEST(ConvexHull, AnEdgeIsExteriorWhenTheCloudLiesWithinAHalfTurnAroundIt)
{
    std::vector<Point> tetrahedron = {Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, 1)};
    Array<Point> points;
    for (const Point& p : tetrahedron)
        points.add(p);
    ConvexHull::centerPoints(points);
    const ConvexHull hull;
    EXPECT_TRUE(hull.isExteriorEdge(points, points[0], points[1] - points[0]));
    EXPECT_TRUE(hull.isExteriorEdge(points, points[2], points[3] - points[2]));
    // Through the centroid, between the points.
    EXPECT_FALSE(hull.isExteriorEdge(points, Point(0, 0, 0.01f), Vector(0.3f, 1, 0.2f)));
    EXPECT_FALSE(hull.isExteriorEdge(points, points[0], Vector(0.0005f, 0, 0)));

    EXPECT_TRUE(hull.colinear(Point(0, 0, 0), Point(1, 0, 0), Point(2, 0, 0)));
    EXPECT_FALSE(hull.colinear(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0)));
}

TEST(ConvexHull, TheClosestPointOfOneLineToAnother)
{
    Point result(7, 7, 7);
    EXPECT_TRUE(ConvexHull::getLineIntersection(Point(), Vector(1, 0, 0), Point(0, 1, 5), Vector(0, 0, 1), result));
    EXPECT_NEAR(result.getDistanceTo(Point()), 0, 1e-6f);
    EXPECT_TRUE(
        ConvexHull::getLineIntersection(Point(0, 0, 2), Vector(1, 1, 0), Point(4, 0, -3), Vector(0, 1, 0), result));
    EXPECT_NEAR(result.getDistanceTo(Point(4, 4, 2)), 0, 1e-5f);
    result = Point(7, 7, 7);
    EXPECT_FALSE(ConvexHull::getLineIntersection(Point(), Vector(1, 0, 0), Point(0, 1, 0), Vector(2, 0, 0), result));
    EXPECT_EQ(result, Point(7, 7, 7));
}
