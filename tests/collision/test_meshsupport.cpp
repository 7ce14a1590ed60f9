// Shapes on triangle meshes and height fields judged as a player would: dropped in numbers on
// rough ground, on small pyramids and one-sample peaks, started sunk into them, resting on a
// flat floor and sliding over it. Nothing may end below the surface, leave an overlap fast,
// rock at rest or jump at the borders between triangles.

#include "kvr_linesegment.h"
#include "kvr_testsupport.h"
#include "kvr_triangle.h"
#include "rbtrianglemesh_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace kvr;
using test::MeshWorld;

namespace {

constexpr float kSixth = kPi / 3.0f;
/// How finely the depth of a box or hull is sampled along edges.
constexpr int kEdgeSamples = 16;

/// Ground that both a triangle mesh and a height field can be: samples on a square grid of
/// `cells` by `cells` cells of `size`, centred on the origin, each cell split along the
/// diagonal from (x1, z0) to (x0, z1) as the height field splits it. Extra triangles (pyramids
/// standing on it) may be added to the mesh.
struct Ground {
    int cells;
    float size;
    std::vector<float> heights;
    std::vector<Point> extraVertices;
    std::vector<int> extraIndices;
    /// The height of the surface at (x, z), the extra triangles included.
    std::function<float(float, float)> extraSurface;

    Ground(int cellCount, float cellSize)
        : cells(cellCount)
        , size(cellSize)
        , heights(std::size_t(cellCount + 1) * std::size_t(cellCount + 1), 0.0f)
    {
    }

    float half() const { return 0.5f * float(cells) * size; }
    float& height(int i, int j) { return heights[std::size_t(j * (cells + 1) + i)]; }
    Point vertex(int i, int j) const
    {
        return Point(-half() + float(i) * size, heights[std::size_t(j * (cells + 1) + i)], -half() + float(j) * size);
    }

    /// Raises the outermost `rings` rings of samples to `height`, so that nothing rolls off.
    void addRim(int rings, float height)
    {
        for (int j = 0; j <= cells; ++j)
            for (int i = 0; i <= cells; ++i)
                if (i < rings || j < rings || i > cells - rings || j > cells - rings)
                    this->height(i, j) = height;
    }

    /// A square pyramid of base half size `base` and height `tip` standing at (x, z).
    void addPyramid(float x, float z, float base, float tip)
    {
        const int first = int(extraVertices.size());
        extraVertices.emplace_back(x, tip, z);
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        for (const auto& c : corners)
            extraVertices.emplace_back(x + c[0] * base, 0.0f, z + c[1] * base);
        for (int k = 0; k < 4; ++k)
            extraIndices.insert(extraIndices.end(), {first, first + 1 + k, first + 1 + (k + 1) % 4});
        auto below = extraSurface;
        extraSurface = [=](float px, float pz) {
            const float reach = std::fmax(std::fabs(px - x), std::fabs(pz - z));
            const float own = reach < base ? tip * (1.0f - reach / base) : 0.0f;
            return below ? std::fmax(own, below(px, pz)) : own;
        };
    }

    std::unique_ptr<RBTriangleMeshGeometry> mesh() const
    {
        std::vector<Point> vertices;
        std::vector<int> indices;
        for (int j = 0; j <= cells; ++j)
            for (int i = 0; i <= cells; ++i)
                vertices.push_back(vertex(i, j));
        const int row = cells + 1;
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i) {
                const int a = j * row + i, b = a + 1, c = a + row, d = c + 1;
                indices.insert(indices.end(), {a, c, b, d, b, c});
            }
        const int offset = int(vertices.size());
        vertices.insert(vertices.end(), extraVertices.begin(), extraVertices.end());
        for (int index : extraIndices)
            indices.push_back(index + offset);
        return std::make_unique<RBTriangleMeshGeometry>(
            vertices.data(), unsigned(vertices.size()), indices.data(), unsigned(indices.size() / 3));
    }

    std::unique_ptr<RBHeightFieldGeometry> field() const
    {
        return std::make_unique<RBHeightFieldGeometry>(
            heights.data(), cells + 1, cells + 1, float(cells) * size, float(cells) * size);
    }

    /// The surface height at (x, z), from the grid's own triangles and the extra ones.
    float surface(float x, float z) const
    {
        const float u = kvr::clamp((x + half()) / size, 0.0f, float(cells) - 1e-4f);
        const float v = kvr::clamp((z + half()) / size, 0.0f, float(cells) - 1e-4f);
        const int i = int(u), j = int(v);
        const float fu = u - float(i), fv = v - float(j);
        const float h00 = vertex(i, j).getY(), h10 = vertex(i + 1, j).getY();
        const float h01 = vertex(i, j + 1).getY(), h11 = vertex(i + 1, j + 1).getY();
        const float grid = fu + fv <= 1.0f ? h00 + (h10 - h00) * fu + (h01 - h00) * fv
                                           : h11 + (h01 - h11) * (1.0f - fu) + (h10 - h11) * (1.0f - fv);
        return extraSurface ? std::fmax(grid, extraSurface(x, z)) : grid;
    }

    /// Every triangle and every vertex of the ground, for the depth of round and convex shapes.
    std::vector<Triangle> triangles() const
    {
        std::vector<Triangle> all;
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i) {
                all.emplace_back(vertex(i, j), vertex(i, j + 1), vertex(i + 1, j));
                all.emplace_back(vertex(i + 1, j + 1), vertex(i + 1, j), vertex(i, j + 1));
            }
        for (std::size_t k = 0; k + 2 < extraIndices.size(); k += 3)
            all.emplace_back(extraVertices[std::size_t(extraIndices[k])],
                extraVertices[std::size_t(extraIndices[k + 1])], extraVertices[std::size_t(extraIndices[k + 2])]);
        return all;
    }
    std::vector<Point> points() const
    {
        std::vector<Point> all(extraVertices);
        for (int j = 0; j <= cells; ++j)
            for (int i = 0; i <= cells; ++i)
                all.push_back(vertex(i, j));
        return all;
    }
};

enum class Kind { kBox, kSphere, kCapsule, kHull };

const char* nameOf(Kind kind)
{
    const char* names[] = {"box", "sphere", "capsule", "hull"};
    return names[int(kind)];
}

/// One shape of a scene with what is needed to measure how deep it lies in the ground.
struct Body {
    Kind kind;
    RigidBody* body;
    Vector half; // box half sizes; hull: (corner radius, half height, -)
    float radius; // sphere and capsule
    Vector extent; // capsule half core, in the body's frame

    std::vector<Point> corners() const
    {
        std::vector<Point> local;
        if (kind == Kind::kBox) {
            for (int k = 0; k < 8; ++k)
                local.emplace_back(k & 1 ? half.getX() : -half.getX(), k & 2 ? half.getY() : -half.getY(),
                    k & 4 ? half.getZ() : -half.getZ());
        } else {
            for (float y : {-half.getY(), half.getY()})
                for (int i = 0; i < 6; ++i)
                    local.emplace_back(
                        half.getX() * std::cos(float(i) * kSixth), y, half.getX() * std::sin(float(i) * kSixth));
        }
        for (Point& p : local)
            p = body->getFrame().transformToParent(p);
        return local;
    }

    /// How deep a world point lies inside the shape (negative outside), for box and hull.
    float inside(const Point& world) const
    {
        const Point p = body->getFrame().transformToLocal(world);
        if (kind == Kind::kBox)
            return std::fmin(std::fmin(half.getX() - std::fabs(p.getX()), half.getY() - std::fabs(p.getY())),
                half.getZ() - std::fabs(p.getZ()));
        float depth = half.getY() - std::fabs(p.getY());
        const float apothem = half.getX() * std::cos(0.5f * kSixth);
        for (int i = 0; i < 6; ++i) {
            const float angle = (float(i) + 0.5f) * kSixth;
            depth = std::fmin(depth, apothem - (std::cos(angle) * p.getX() + std::sin(angle) * p.getZ()));
        }
        return depth;
    }

    /// How deep the shape lies in the ground: 0 when it is clear of it.
    float depthIn(const Ground& ground, const std::vector<Triangle>& triangles, const std::vector<Point>& points) const
    {
        float depth = 0.0f;
        const Frame& frame = body->getFrame();
        if (kind == Kind::kBox || kind == Kind::kHull) {
            // Its corners and points along its edges below the surface, the ground's vertices
            // and points along its edges inside it.
            const std::vector<Point> ends = corners();
            for (std::size_t i = 0; i < ends.size(); ++i)
                for (std::size_t j = i; j < ends.size(); ++j)
                    for (int k = 0; k <= kEdgeSamples; ++k) {
                        const Point p = ends[i] + ends[i].getVectorTo(ends[j]) * (float(k) / kEdgeSamples);
                        depth = std::fmax(depth, ground.surface(p.getX(), p.getZ()) - p.getY());
                    }
            const float reach = Vector(half).getLength() + 0.5f;
            for (const Point& point : points)
                depth = std::fmax(depth, inside(point));
            for (const Triangle& triangle : triangles)
                if (frame.getOrigin().getSquaredDistanceTo(triangle.getVertex(0)) < reach * reach)
                    for (unsigned int e = 0; e < 3; ++e)
                        for (int k = 1; k < kEdgeSamples; ++k)
                            depth = std::fmax(depth,
                                inside(triangle.getVertex(e)
                                    + triangle.getVertex(e).getVectorTo(triangle.getVertex((e + 1) % 3))
                                        * (float(k) / kEdgeSamples)));
            return depth;
        }
        const Vector core = kind == Kind::kCapsule ? frame.transformToParent(extent) : Vector();
        const LineSegment segment(frame.getOrigin() - core, core * 2.0f);
        float nearest = kFloatMax;
        for (const Triangle& triangle : triangles) {
            float t = 0, u = 0, v = 0;
            nearest = std::fmin(nearest,
                kind == Kind::kCapsule ? triangle.getSquaredDistanceTo(segment, &t, &u, &v)
                                       : triangle.getSquaredDistanceTo(frame.getOrigin(), &u, &v));
        }
        depth = radius - std::sqrt(nearest);
        // A core below the surface has gone through it.
        for (const Point& end : {segment.getPointAt(0.0f), segment.getPointAt(1.0f)})
            if (end.getY() < ground.surface(end.getX(), end.getZ()))
                depth = std::fmax(depth, radius + ground.surface(end.getX(), end.getZ()) - end.getY());
        return std::fmax(depth, 0.0f);
    }
};

/// A world on one ground, as a mesh or as a height field, with shapes added to it.
struct Scene {
    /// Everything is of this unless a material is given; it outlives the world.
    RBMaterial rough {0.6f, 0.6f, 0.0f};
    const Ground& ground;
    std::unique_ptr<RBCustomTriangleMeshGeometry> source;
    MeshWorld world;
    std::vector<Body> bodies;
    std::vector<Triangle> triangles;
    std::vector<Point> points;

    Scene(const Ground& g, bool asField, RBMaterial* material = nullptr)
        : ground(g)
        , triangles(g.triangles())
        , points(g.points())
    {
        if (asField)
            source = g.field();
        else
            source = g.mesh();
        world.ground(source.get(), material ? material : &rough);
    }

    Body& add(Kind kind, const Frame& frame, const Vector& size, RBMaterial* material = nullptr)
    {
        if (!material)
            material = &rough;
        Body b {kind, nullptr, size, size.getX(), Vector(0.0f, size.getY(), 0.0f)};
        if (kind == Kind::kBox)
            b.body = world.box(frame, size, material);
        else if (kind == Kind::kSphere)
            b.body = world.sphere(frame, size.getX(), material);
        else if (kind == Kind::kCapsule)
            b.body = world.capsule(frame, b.extent, size.getX(), material);
        else
            b.body = world.prism(frame, size.getX(), size.getY(), material);
        bodies.push_back(b);
        return bodies.back();
    }

    /// The deepest any shape lies in the ground.
    float deepest(const Body*& which) const
    {
        float most = 0.0f;
        which = nullptr;
        for (const Body& b : bodies) {
            const float depth = b.depthIn(ground, triangles, points);
            if (depth >= most) {
                most = depth;
                which = &b;
            }
        }
        return most;
    }
};

/// What a run showed: the deepest any shape ended in the ground, the deepest it ever was, and
/// the fastest any shape rose.
struct Outcome {
    float endDepth = 0.0f;
    float worstDepth = 0.0f;
    float fastestRise = 0.0f;
    std::string worst;
    std::string fastest;
};

Outcome run(Scene& scene, int steps)
{
    Outcome outcome;
    const Body* which = nullptr;
    for (int i = 0; i < steps; ++i) {
        scene.world.step();
        for (const Body& b : scene.bodies)
            if (b.body->getVelocity().getY() > outcome.fastestRise) {
                outcome.fastestRise = b.body->getVelocity().getY();
                outcome.fastest = std::string(nameOf(b.kind)) + " in step " + std::to_string(i) + " at "
                    + std::to_string(b.body->getOrigin().getX()) + " " + std::to_string(b.body->getOrigin().getZ());
            }
        if (i % 10 == 9)
            outcome.worstDepth = std::fmax(outcome.worstDepth, scene.deepest(which));
    }
    outcome.endDepth = scene.deepest(which);
    if (which)
        outcome.worst = std::string(nameOf(which->kind)) + " at y " + std::to_string(which->body->getOrigin().getY());
    return outcome;
}

/// A frame turned by the rotation vector (x, y, z) at `origin`.
Frame turned(const Point& origin, float x, float y, float z)
{
    Frame frame(origin);
    frame.rotate(x, y, z);
    return frame;
}

Vector randomSize(Kind kind, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    switch (kind) {
    case Kind::kBox:
        return Vector(0.15f + 0.35f * unit(random), 0.15f + 0.35f * unit(random), 0.15f + 0.35f * unit(random));
    case Kind::kSphere:
        return Vector(0.15f + 0.25f * unit(random), 0.0f, 0.0f);
    case Kind::kCapsule:
        return Vector(0.1f + 0.2f * unit(random), 0.1f + 0.3f * unit(random), 0.0f);
    case Kind::kHull:
        return Vector(0.2f + 0.3f * unit(random), 0.1f + 0.3f * unit(random), 0.0f);
    }
    return Vector();
}

/// The height of a shape's lowest point below its centre, turned by `frame`'s rotation.
float reachBelow(const Body& b)
{
    if (b.kind == Kind::kSphere)
        return b.radius;
    if (b.kind == Kind::kCapsule)
        return b.radius + std::fabs(b.body->getFrame().transformToParent(b.extent).getY());
    float lowest = 0.0f;
    for (const Point& corner : b.corners())
        lowest = std::fmin(lowest, corner.getY() - b.body->getOrigin().getY());
    return -lowest;
}

/// Puts a shape so that its lowest point lies `gap` above the ground's highest point under it
/// (negative: sunk into it).
void placeAbove(Scene& scene, Body& b, float gap)
{
    const Point at = b.body->getOrigin();
    const float reach = reachBelow(b);
    // Over the shape's whole footprint.
    float r = b.radius + std::fabs(b.body->getFrame().transformToParent(b.extent).getX())
        + std::fabs(b.body->getFrame().transformToParent(b.extent).getZ());
    if (b.kind == Kind::kBox || b.kind == Kind::kHull)
        for (const Point& corner : b.corners())
            r = std::fmax(r, std::fabs(corner.getX() - at.getX()) + std::fabs(corner.getZ() - at.getZ()));
    float top = -kFloatMax;
    for (float dx = -r; dx <= r; dx += 0.05f)
        for (float dz = -r; dz <= r; dz += 0.05f)
            top = std::fmax(top, scene.ground.surface(at.getX() + dx, at.getZ() + dz));
    // The tips themselves, which a sampling may straddle.
    for (const Point& point : scene.points)
        if (std::fabs(point.getX() - at.getX()) <= r && std::fabs(point.getZ() - at.getZ()) <= r)
            top = std::fmax(top, point.getY());
    Frame frame = b.body->getFrame();
    frame.setOrigin(at.getX(), top + reach + gap, at.getZ());
    b.body->setFrame(frame);
    if (gap >= 0.0f)
        return;
    // Sunk: that far below the lowest place where it is clear of the ground, so that it must
    // rise that far to leave it, however many faces it overlaps.
    float low = top - reach;
    float high = top + reach + 1.0f;
    for (int i = 0; i < 40; ++i) {
        const float middle = 0.5f * (low + high);
        frame.setOrigin(at.getX(), middle, at.getZ());
        b.body->setFrame(frame);
        (b.depthIn(scene.ground, scene.triangles, scene.points) > 0.0f ? low : high) = middle;
    }
    frame.setOrigin(at.getX(), high + gap, at.getZ());
    b.body->setFrame(frame);
}

const Kind kKinds[] = {Kind::kBox, Kind::kSphere, Kind::kCapsule, Kind::kHull};

constexpr float kSunk = 0.05f;
constexpr float kEpsilon = RigidBodyModule::kDefaultCollisionEpsilon;
/// The deepest a shape may end in the ground: a quarter epsilon, the overlap that the mesh
/// detectors let pass before they count it as one.
constexpr float kRestingDepth = 0.25f * kEpsilon;

/// The fastest a shape may rise: a dropped one barely leaves the ground; one started `kSunk`
/// deep leaves as fast as the solver corrects that overlap, no faster. Several rows on one
/// support, or along steep faces, must not add up to more.
float riseLimit(bool sunk) { return sunk ? KestrionSolver::kDefaultErrorReduction * kSunk : 1.0f; }

} // namespace

class MeshSupport : public ::testing::Test {
protected:
    void TearDown() override { MemoryManager::flush(0); }
};

TEST_F(MeshSupport, AWideBoxDroppedOntoFourSmallPyramidsRestsOnTheirTips)
{
    Ground ground(16, 0.5f);
    for (float x : {-0.5f, 0.5f})
        for (float z : {-0.5f, 0.5f})
            ground.addPyramid(x, z, 0.25f, 0.25f);
    const float poses[][4] = {
        {0, 0, 0, 0}, {0, 0.3f, 0, 0.1f}, {0, 0.785f, 0, -0.1f}, {0.15f, 0.2f, 0, 0.0f}, {0.1f, 1.1f, -0.12f, 0.05f}};
    for (bool sunk : {false, true})
        for (const auto& pose : poses) {
            SCOPED_TRACE(std::string(sunk ? "started 5 cm into the tips" : "dropped 0.5 m") + ", pose "
                + std::to_string(pose[1]));
            Scene scene(ground, false);
            Body& box = scene.add(
                Kind::kBox, turned(Point(pose[3], 2.0f, 0.0f), pose[0], pose[1], pose[2]), Vector(1.0f, 0.5f, 1.0f));
            placeAbove(scene, box, sunk ? -kSunk : 0.5f);
            const Outcome outcome = run(scene, 240);
            EXPECT_LT(outcome.endDepth, kRestingDepth) << outcome.worst;
            EXPECT_LT(outcome.fastestRise, riseLimit(sunk)) << outcome.fastest;
            // On the tips, not on the floor between them.
            EXPECT_GT(box.body->getOrigin().getY(), 0.25f + 0.45f);
        }
}

TEST_F(MeshSupport, ShapesDroppedOntoOneSamplePeaksOfAHeightFieldStayOnThem)
{
    Ground ground(16, 0.5f);
    for (int i : {6, 10})
        for (int j : {6, 10})
            ground.height(i, j) = 0.3f;
    for (bool asField : {true, false})
        for (bool sunk : {false, true})
            for (Kind kind : {Kind::kBox, Kind::kHull}) {
                SCOPED_TRACE(std::string(nameOf(kind)) + (asField ? " on a height field" : " on a mesh")
                    + (sunk ? ", started 5 cm into the peaks" : ", dropped 0.5 m"));
                Scene scene(ground, asField);
                Body& b = scene.add(kind, turned(Point(0.1f, 2.0f, -0.05f), 0.0f, 0.4f, 0.0f),
                    kind == Kind::kBox ? Vector(1.5f, 0.3f, 1.5f) : Vector(1.6f, 0.3f, 0.0f));
                placeAbove(scene, b, sunk ? -kSunk : 0.5f);
                const Outcome outcome = run(scene, 240);
                EXPECT_LT(outcome.endDepth, kRestingDepth) << outcome.worst;
                EXPECT_LT(outcome.fastestRise, riseLimit(sunk)) << outcome.fastest;
            }
}

TEST_F(MeshSupport, AHullStartedInSmallSteepTrianglesIsPushedOutAtOnceAndGently)
{
    // Sharp ridges: every other sample raised by 0.4 on cells of 0.25.
    Ground ground(24, 0.25f);
    for (int j = 0; j <= 24; ++j)
        for (int i = 0; i <= 24; ++i)
            ground.height(i, j) = (i + j) % 2 == 0 ? 0.4f : 0.0f;
    ground.addRim(1, 1.0f);
    for (bool asField : {false, true}) {
        SCOPED_TRACE(asField ? "height field" : "mesh");
        Scene scene(ground, asField);
        Body& hull
            = scene.add(Kind::kHull, turned(Point(0.05f, 2.0f, 0.1f), 0.0f, 0.2f, 0.0f), Vector(0.5f, 0.3f, 0.0f));
        placeAbove(scene, hull, -kSunk);
        // The overlap is found in the first step, and the shape rises out of it at once.
        scene.world.step();
        EXPECT_FALSE(scene.world.rows().empty());
        EXPECT_GT(hull.body->getVelocity().getY(), 0.0f);
        const float firstRise = hull.body->getVelocity().getY();
        const Outcome outcome = run(scene, 180);
        EXPECT_LT(outcome.endDepth, kRestingDepth) << outcome.worst;
        EXPECT_LT(outcome.worstDepth, kSunk);
        EXPECT_LT(std::fmax(firstRise, outcome.fastestRise), riseLimit(true));
    }
}

TEST_F(MeshSupport, ShapesDroppedInNumbersOnRoughGroundNeverEndBelowIt)
{
    std::mt19937 random(20261229u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int round = 0; round < 4; ++round) {
        Ground ground(16, 0.5f);
        for (float& h : ground.heights)
            h = 0.35f * unit(random);
        for (int peak = 0; peak < 6; ++peak)
            ground.height(2 + int(random() % 13u), 2 + int(random() % 13u)) += 0.4f;
        ground.addRim(1, 1.0f);
        for (bool asField : {false, true})
            for (bool sunk : {false, true}) {
                SCOPED_TRACE("round " + std::to_string(round) + (asField ? " height field" : " mesh")
                    + (sunk ? " started 5 cm in" : " dropped"));
                Scene scene(ground, asField);
                for (int k = 0; k < 12; ++k) {
                    const Kind kind = kKinds[k % 4];
                    const Point at(-3.0f + 2.0f * float(k % 4) + 0.5f * unit(random), 2.0f,
                        -3.0f + 2.0f * float(k / 4) + 0.5f * unit(random));
                    Body& b = scene.add(kind,
                        turned(at, 3.0f * unit(random) - 1.5f, 3.0f * unit(random) - 1.5f, 3.0f * unit(random) - 1.5f),
                        randomSize(kind, random));
                    placeAbove(scene, b, sunk ? -kSunk : 0.5f);
                }
                const Outcome outcome = run(scene, 240);
                EXPECT_LT(outcome.endDepth, kRestingDepth) << outcome.worst;
                EXPECT_LT(outcome.fastestRise, riseLimit(sunk)) << outcome.fastest;
            }
    }
}

namespace {

/// A flat floor of `cells` cells of 0.5 at y = 0, as a mesh or a height field.
Ground flatFloor(int cells = 24) { return Ground(cells, 0.5f); }

/// The tilt of a body's y axis from the vertical, in degrees.
float tiltOf(const RigidBody* body)
{
    const Vector up = body->getFrame().transformToParent(Vector(0.0f, 1.0f, 0.0f));
    return std::acos(kvr::clamp(up.getY(), -1.0f, 1.0f)) * 180.0f / kPi;
}

} // namespace

TEST_F(MeshSupport, ABoxOrACapsuleAtRestOnAFlatFloorStaysStill)
{
    const Ground ground = flatFloor();
    for (bool asField : {false, true})
        for (Kind kind : {Kind::kBox, Kind::kCapsule}) {
            SCOPED_TRACE(std::string(nameOf(kind)) + (asField ? " on a height field" : " on a mesh"));
            Scene scene(ground, asField);
            // Turned about the vertical, so that its borders cross the triangles'; the capsule
            // lies on its side.
            Body& b = scene.add(kind,
                turned(Point(0.13f, 2.0f, 0.21f), 0.0f, 0.3f, kind == Kind::kCapsule ? 0.5f * kPi : 0.0f),
                kind == Kind::kBox ? Vector(0.5f, 0.5f, 0.5f) : Vector(0.3f, 0.4f, 0.0f));
            placeAbove(scene, b, 0.0f);
            b.body->setDeactivationThreshold(0.0f);
            scene.world.step(120);
            float turning = 0.0f;
            float moving = 0.0f;
            for (int i = 0; i < 120; ++i) {
                scene.world.step();
                turning = std::fmax(turning, b.body->getAngularVelocity().getLength());
                moving = std::fmax(moving, b.body->getVelocity().getLength());
            }
            EXPECT_LT(turning, 0.01f);
            EXPECT_LT(moving, 0.01f);
        }
}

TEST_F(MeshSupport, AWideBoxDroppedFlatLiesLevelAndSleeps)
{
    const Ground ground = flatFloor();
    for (bool asField : {false, true}) {
        SCOPED_TRACE(asField ? "height field" : "mesh");
        Scene scene(ground, asField);
        Body& b = scene.add(Kind::kBox, turned(Point(0.13f, 2.0f, 0.21f), 0.0f, 0.3f, 0.0f), Vector(1.5f, 0.25f, 1.5f));
        placeAbove(scene, b, 0.5f);
        int steps = 0;
        while (b.body->isActive() && steps < 180) {
            scene.world.step();
            ++steps;
        }
        EXPECT_FALSE(b.body->isActive());
        EXPECT_LT(tiltOf(b.body), 0.5f);
    }
}

TEST_F(MeshSupport, ShapesSlidingOverAFlatMeshNeitherJumpNorTurnAndStopWhereFrictionStopsThem)
{
    constexpr float kSpeed = 3.0f;
    constexpr float kFriction = 0.1f;
    const float stop = kSpeed * kSpeed / (2.0f * kFriction * 10.0f);
    const Ground ground = flatFloor(40);
    const Vector ways[] = {Vector(1.0f, 0.0f, 0.0f), Vector(0.6f, 0.0f, 0.8f)};
    for (bool asField : {false, true})
        for (Kind kind : {Kind::kBox, Kind::kCapsule})
            for (const Vector& way : ways) {
                SCOPED_TRACE(std::string(nameOf(kind)) + (asField ? " on a height field" : " on a mesh") + " along "
                    + std::to_string(way.getX()) + " " + std::to_string(way.getZ()));
                // The floor's friction 1 times the shape's gives the shape's.
                RBMaterial slick(kFriction, kFriction, 0.0f);
                RBMaterial plain(1.0f, 1.0f, 0.0f);
                Scene scene(ground, asField, &plain);
                scene.world.module->setLinearDamping(0.0f);
                scene.world.module->setAngularDamping(0.0f);
                const Point start = Point(0.21f, 2.0f, 0.13f) + way * (-0.5f * stop);
                // The capsule lies along its way, so that it slides rather than rolls.
                Body& b = scene.add(kind, turned(start, way.getZ() * 0.5f * kPi, 0.0f, -way.getX() * 0.5f * kPi),
                    kind == Kind::kBox ? Vector(0.5f, 0.5f, 0.5f) : Vector(0.3f, 0.4f, 0.0f), &slick);
                placeAbove(scene, b, 0.0f);
                scene.world.step(60);
                const Point from = b.body->getOrigin();
                b.body->setVelocity(way * kSpeed, true);
                float jump = 0.0f;
                float turning = 0.0f;
                for (int i = 0; i < 240; ++i) {
                    scene.world.step();
                    jump = std::fmax(jump, std::fabs(b.body->getVelocity().getY()));
                    turning = std::fmax(turning, b.body->getAngularVelocity().getLength());
                }
                EXPECT_LT(jump, 0.05f);
                EXPECT_LT(turning, 0.1f);
                EXPECT_NEAR(from.getVectorTo(b.body->getOrigin()).getLength(), stop, 0.05f * stop);
            }
}

namespace {

/// How a capsule lying on a floor is held over `steps` steps: how far its rows lie from under
/// its ends at worst, how much their errors differ, how far a row's point moves in a step.
struct Holding {
    float offEnd = 0.0f;
    float uneven = 0.0f;
    float wander = 0.0f;
    bool twoRows = true;
};

Holding holdingOf(MeshWorld& world, const RigidBody* capsule, const Vector& extent, int steps)
{
    Holding holding;
    std::vector<Point> before;
    for (int i = 0; i < steps; ++i) {
        world.step();
        const std::vector<RBContactConstraint*> rows = world.rows();
        if (rows.size() != 2u) {
            holding.twoRows = false;
            continue;
        }
        const Vector core = capsule->getFrame().transformToParent(extent);
        std::vector<Point> now;
        for (RBContactConstraint* row : rows) {
            float offEnd = kFloatMax;
            for (const Point& end : {capsule->getOrigin() - core, capsule->getOrigin() + core}) {
                const Vector off = end.getVectorTo(row->getPoint());
                offEnd = std::fmin(offEnd, std::hypot(off.getX(), off.getZ()));
            }
            holding.offEnd = std::fmax(holding.offEnd, offEnd);
            now.push_back(row->getPoint());
        }
        holding.uneven
            = std::fmax(holding.uneven, std::fabs(rows[0]->getConstraintError() - rows[1]->getConstraintError()));
        for (std::size_t k = 0; k < before.size(); ++k)
            holding.wander = std::fmax(holding.wander, before[k].getDistanceTo(now[k]));
        before = now;
    }
    return holding;
}

} // namespace

TEST_F(MeshSupport, ACapsuleLyingOnAFlatFloorIsHeldUnderBothEndsByTwoSteadyRows)
{
    // Its ends over cells of their own and its core across the triangles' borders, where the
    // nearest point of a level core to each triangle is wherever rounding puts it. A box floor
    // holds it the same way, under both ends.
    const Ground ground = flatFloor();
    const Vector size(0.3f, 0.4f, 0.0f);
    for (float yaw : {0.0f, 0.3f, 0.9f}) {
        const Frame lying = turned(Point(0.13f, 0.0f, 0.21f), 0.0f, yaw, 0.5f * kPi);
        MeshWorld boxFloor;
        boxFloor.slab(0.0f, 0.0f, 10.0f);
        RigidBody* onBox = boxFloor.capsule(lying, Vector(0.0f, size.getY(), 0.0f), size.getX());
        Frame placed = onBox->getFrame();
        placed.setOrigin(placed.getOrigin() + Vector(0.0f, size.getX() + 0.01f, 0.0f));
        onBox->setFrame(placed);
        onBox->setDeactivationThreshold(0.0f);
        boxFloor.step(60);
        const Holding byBox = holdingOf(boxFloor, onBox, Vector(0.0f, size.getY(), 0.0f), 120);
        ASSERT_TRUE(byBox.twoRows);
        for (bool asField : {false, true}) {
            SCOPED_TRACE(std::string(asField ? "height field" : "mesh") + ", turned " + std::to_string(yaw));
            Scene scene(ground, asField);
            Body& b = scene.add(Kind::kCapsule, lying, size);
            placeAbove(scene, b, 0.0f);
            b.body->setDeactivationThreshold(0.0f);
            scene.world.step(60);
            const Holding byMesh = holdingOf(scene.world, b.body, b.extent, 120);
            EXPECT_TRUE(byMesh.twoRows);
            // Under the ends, not at a border between them; as level as on the box; the same
            // rows from step to step.
            EXPECT_LT(byMesh.offEnd, 0.002f);
            EXPECT_LT(byMesh.uneven, byBox.uneven + 1e-5f);
            EXPECT_LT(byMesh.wander, 1e-3f);
        }
    }
}
