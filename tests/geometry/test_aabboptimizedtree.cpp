/*
 * Checks the quantized tree, whether built from an AABBTree or read from stored bytes, against
 * brute force over the same mesh. BuiltMesh pairs a grid mesh with its tree, and the expect
 * helpers take both, so a built tree and one that went through save and load face the same checks.
 * handWritten makes byte streams without a build, for the reader to accept or refuse. A refused
 * build or read must leave the tree empty, and an empty tree must still answer its queries.
 */
#include "rigidbody/kvr_aabboptimizedtree.h"

#include "kvr_array.h"
#include "kvr_gridmesh.h"
#include "kvr_linesegment.h"
#include "kvr_obb.h"
#include "kvr_storedform.h"
#include "kvr_testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

using namespace kvr;

namespace {

using test::Bytes;

// Tests treat two trees as equal when these bytes are equal, which spares them a comparison node
// by node.
Bytes save(const AABBOptimizedTree& tree)
{
    test::StoredForm form;
    return form.write([&](SerializeOutputAdapter& out) { tree.write(&out); });
}

// Reads `bytes` into the tree; answers whether the adapter is still sound.
bool load(AABBOptimizedTree& tree, const Bytes& bytes, unsigned int primitiveCount = 32768)
{
    test::StoredForm form;
    form.put(bytes);
    bool read = false;
    // The tree's own answer and the state of the adapter must agree: a refusal has to mark the
    // adapter as failed too, and a success has to leave it sound.
    const bool sound = form.read([&](SerializeInputAdapter& in) { read = tree.read(&in, primitiveCount); });
    EXPECT_EQ(read, sound);
    return read;
}

// Big-endian words, as the stored form has them.
void put32(Bytes& b, unsigned int v)
{
    // Shifts of 24, 16, 8 and 0 put the high byte first on any machine: 0x01020304 becomes 01 02
    // 03 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<unsigned char>(v >> shift));
}
// Keeps the low 16 bits and drops the rest without notice.
void put16(Bytes& b, unsigned int v)
{
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}
void putReal(Bytes& b, float f)
{
    unsigned int v;
    // Copies the bit pattern, where a cast would convert the value. A NaN factor gets into the
    // stream this way as well.
    std::memcpy(&v, &f, 4);
    put32(b, v);
}

// A stored tree written by hand: unit factors, then nodes of the given child words, each with
// the box of origin 0 and half extents 100.
Bytes handWritten(const std::vector<std::pair<unsigned int, unsigned int>>& children, float factor = 1)
{
    // The header takes 12 × 4 + 4 = 52 bytes and each node 8 × 2 = 16, so a stream of one node has
    // 68. Tests that damage a stream by offset or length depend on this layout.
    Bytes b;
    for (int i = 0; i < 12; ++i)
        putReal(b, factor);
    put32(b, static_cast<unsigned int>(children.size()));
    for (const auto& [left, right] : children) {
        for (int c = 0; c < 3; ++c)
            put16(b, 0);
        for (int c = 0; c < 3; ++c)
            put16(b, 100);
        put16(b, left);
        put16(b, right);
    }
    return b;
}

// The low bit marks a leaf and the bits above it hold the index: leaf(2) is 5 and inner(1) is 2.
// leaf(32767) is 65535, the largest 16-bit word, which fits the default count of 32768 in load.
constexpr unsigned int leaf(unsigned int t) { return t << 1 | 1; }
constexpr unsigned int inner(unsigned int n) { return n << 1; }

// Queries answer with triangle indices, which mean something only together with the mesh the tree
// was built from.
struct BuiltMesh {
    test::GridMesh mesh;
    AABBOptimizedTree tree;

    BuiltMesh(int cells, const Vector& at)
        : mesh(cells, at)
    {
        // The source tree is gone when the constructor ends, so the optimized tree must hold
        // nothing that points into it. The checks use EXPECT because the ASSERT macros cannot be
        // used in a constructor.
        AABBTree source;
        EXPECT_TRUE(source.Build(&mesh));
        EXPECT_TRUE(tree.Build(&source));
    }
};

// Every node's dequantized box holds every vertex of every triangle below it.
void expectNodesEncloseTheirTriangles(const AABBOptimizedTree& tree, const test::GridMesh& mesh)
{
    // Only the greatest excess is kept, so a bad tree gives one failure that shows its size, not
    // one for each vertex.
    float worst = 0;
    std::vector<unsigned int> below;
    // A lambda cannot name itself, so it receives itself as self. Leaves have no node of their
    // own: a triangle is read straight from its parent's child word.
    const auto collect = [&](auto&& self, unsigned int node) -> void {
        for (const unsigned int word : {tree.getNodes()[node].m_left, tree.getNodes()[node].m_right}) {
            if (word & 1)
                below.push_back(word >> 1);
            else
                self(self, word >> 1);
        }
    };
    for (unsigned int n = 0; n < tree.getNodesCount(); ++n) {
        below.clear();
        collect(collect, n);
        const AABB box = tree.dequantizeAABB(&tree.getNodes()[n]);
        for (unsigned int t : below) {
            for (int corner : mesh.triangles[t]) {
                for (int c = 0; c < 3; ++c) {
                    const float outside
                        = std::fabs(mesh.vertices[corner].get(c) - box.getOrigin().get(c)) - box.getExtent().get(c);
                    worst = std::max(worst, outside);
                }
            }
        }
    }
    // There is no tolerance here: a box too small by the least rounding step could make a query
    // miss a triangle, so quantization may only err outward.
    EXPECT_LE(worst, 0.0f);
}

std::vector<unsigned int> sorted(const Array<unsigned int>& found)
{
    // Sorting makes the result fit for std::binary_search and std::includes. Repeats are kept, so
    // a triangle reported twice can still be noticed.
    std::vector<unsigned int> v(found.begin(), found.end());
    std::sort(v.begin(), v.end());
    return v;
}

// Box, segment and distance queries against brute force over every triangle.
void expectQueriesAgreeWithBruteForce(const AABBOptimizedTree& tree, const test::GridMesh& mesh, const Vector& at)
{
    // The fixed seed repeats the same trials on each run, so a trial number in a failure message
    // can be found again.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> across(-36, 36), up(-4, 4), size(0.1f, 6);
    Array<unsigned int> found;
    for (int trial = 0; trial < 200; ++trial) {
        const Point centre = Point(across(random), up(random), across(random)) + at;

        // Every triangle whose own box meets the query box is found, once.
        const AABB query(centre, Vector(size(random), size(random), size(random)));
        found.clear();
        tree.Collide(query, found, nullptr);
        const std::vector<unsigned int> candidates = sorted(found);
        // The set drops repeats, so equal sizes mean that no triangle was reported twice.
        EXPECT_EQ(std::set<unsigned int>(candidates.begin(), candidates.end()).size(), candidates.size());
        for (unsigned int t = 0; t < mesh.triangles.size(); ++t) {
            AABB own;
            const unsigned int index = t;
            mesh.getAABB(&index, 1, own);
            // Only misses count as failures. Extra candidates are allowed, because a quantized box
            // may be larger than the triangle's own.
            if (own.intersects(query)) {
                EXPECT_TRUE(std::binary_search(candidates.begin(), candidates.end(), t)) << "trial " << trial;
            }
        }

        // The nearest triangle and its distance.
        float bruteSquared = 1e30f;
        for (unsigned int t = 0; t < mesh.triangles.size(); ++t)
            bruteSquared = std::min(bruteSquared, mesh.triangle(t).getSquaredDistanceTo(centre, nullptr, nullptr));
        auto measure = [&](unsigned int t) { return mesh.triangle(t).getSquaredDistanceTo(centre, nullptr, nullptr); };
        float squared = -1;
        // The index itself is not compared: when the nearest point lies on a shared edge, two
        // triangles are equally near and either is a right answer.
        ASSERT_GE(tree.findNearest(centre, 1e30f, measure, &squared), 0);
        // Exact equality is fair because measure and the brute-force loop call the same function
        // with the same point.
        EXPECT_EQ(squared, bruteSquared) << "trial " << trial;

        // The first triangle along a segment, and every triangle it crosses among the candidates.
        const Point end = centre + Vector(across(random), 4 * up(random), across(random));
        const Vector delta = end - centre;
        // Lies beyond the end of the segment, where fractions run from 0 to 1, so any real hit
        // replaces it.
        float bruteFraction = 2;
        std::vector<unsigned int> crossed;
        for (unsigned int t = 0; t < mesh.triangles.size(); ++t) {
            float f;
            if (mesh.triangle(t).intersects(LineSegment(centre, end), &f)) {
                crossed.push_back(t);
                bruteFraction = std::min(bruteFraction, f);
            }
        }
        // A negative result tells the cast that the triangle was missed; zero is still a hit, at
        // the start of the segment.
        auto hit = [&](unsigned int t, const Point& start, const Vector& along) {
            float f;
            return mesh.triangle(t).intersects(LineSegment(start, start + along), &f) ? f : -1.0f;
        };
        float fraction = -1;
        const int first = tree.castSegment(centre, delta, hit, &fraction);
        EXPECT_EQ(first >= 0, !crossed.empty()) << "trial " << trial;
        if (first >= 0) {
            // Needs a tolerance because hit rebuilds the end as start + along, which can round
            // differently from the end used by brute force.
            EXPECT_NEAR(fraction, bruteFraction, 1e-5f) << "trial " << trial;
        }
        found.clear();
        tree.collideSegment(centre, end, found);
        const std::vector<unsigned int> alongSegment = sorted(found);
        // collideSegment is given no triangle test, so it may list triangles the segment does not
        // cross, but it must not leave out one that it does.
        for (unsigned int t : crossed)
            EXPECT_TRUE(std::binary_search(alongSegment.begin(), alongSegment.end(), t)) << "trial " << trial;
    }
}

} // namespace

TEST(AABBOptimizedTree, TwoTrianglesMakeOneNodeWithTwoLeaves)
{
    BuiltMesh built(1, Vector());
    ASSERT_EQ(built.tree.getNodesCount(), 1u);
    const AABBOptimizedNode& root = built.tree.getNodes()[0];
    EXPECT_TRUE(root.isLeftLeaf());
    EXPECT_TRUE(root.isRightLeaf());
    // Compared as sets, since the build may put either triangle on either side.
    EXPECT_EQ(std::set<unsigned int>({root.getPrimitive1(), root.getPrimitive2()}), std::set<unsigned int>({0, 1}));
}

TEST(AABBOptimizedTree, NodesEncloseTheirTrianglesAndQueriesMatchBruteForceNearAndFar)
{
    // Far from the origin the origin words lose up to 1000 / 32767 to truncation.
    for (const Vector& at : {Vector(), Vector(1000, 100, 1000)}) {
        BuiltMesh built(32, at);
        // 32 × 32 cells of two triangles make 2048 leaves, and a binary tree with n leaves has n -
        // 1 inner nodes. Only those are stored as nodes.
        ASSERT_EQ(built.tree.getNodesCount(), 2047u);
        expectNodesEncloseTheirTriangles(built.tree, built.mesh);
        expectQueriesAgreeWithBruteForce(built.tree, built.mesh, at);

        AABBOptimizedTree loaded;
        ASSERT_TRUE(load(loaded, save(built.tree), 2048));
        EXPECT_EQ(save(loaded), save(built.tree));
        expectNodesEncloseTheirTriangles(loaded, built.mesh);
        expectQueriesAgreeWithBruteForce(loaded, built.mesh, at);
    }
}

TEST(AABBOptimizedTree, TheStoredFormIsFactorsThenCountThenEightWordsANode)
{
    const Bytes stored = handWritten({{inner(1), leaf(2)}, {leaf(0), leaf(1)}}, 0.5f);
    AABBOptimizedTree tree;
    // The count of 3 is the smallest that admits the leaves 0, 1 and 2.
    ASSERT_TRUE(load(tree, stored, 3));
    EXPECT_EQ(save(tree), stored);
    const AABB box = tree.dequantizeAABB(&tree.getNodes()[1]);
    // The stored extent word 100 times the factor 0.5 gives 50.
    EXPECT_FLOAT_EQ(box.getExtent().getX(), 50);

    AABBOptimizedTree copy(tree);
    EXPECT_EQ(save(copy), stored);
    // The copy must have a node array of its own, not share the one in the source.
    EXPECT_NE(copy.getNodes(), tree.getNodes());
}

TEST(AABBOptimizedTree, AStoredTreeThatIsNoTreeIsRefusedAndLeavesItEmpty)
{
    std::vector<std::pair<unsigned int, unsigned int>> chain; // 70 levels, one leaf at each
    for (unsigned int n = 0; n + 1 < 70; ++n)
        chain.push_back({inner(n + 1), leaf(n)});
    // The 70 nodes are each named once and in order, and the leaves 0 to 70 stay below the count
    // of 80, so depth is the only ground for refusal.
    chain.push_back({leaf(69), leaf(70)});

    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes shortStream = handWritten({{leaf(0), leaf(1)}});
    // Cuts into the last node's child words, leaving 65 of 68 bytes.
    shortStream.resize(shortStream.size() - 3);
    Bytes tooMany = handWritten({});
    tooMany[51] = 0x01; // 257 nodes named, none stored
    const Case cases[] = {
        {"names itself", handWritten({{inner(0), leaf(1)}})},
        {"names a node before it", handWritten({{inner(1), leaf(0)}, {inner(0), leaf(1)}})},
        {"names a node twice", handWritten({{inner(1), inner(1)}, {leaf(0), leaf(1)}})},
        {"names a node beyond the count", handWritten({{inner(2), leaf(0)}, {leaf(1), leaf(2)}})},
        {"names a primitive beyond the mesh", handWritten({{leaf(0), leaf(100)}})},
        {"is too deep", handWritten(chain)},
        {"has a factor that is not a number", handWritten({{leaf(0), leaf(1)}}, std::nanf(""))},
        {"has a negative factor", handWritten({{leaf(0), leaf(1)}}, -1)},
        {"ends early", shortStream},
        {"names more nodes than it holds", tooMany},
    };
    for (const Case& c : cases) {
        AABBOptimizedTree tree;
        // Starts from a good tree, so a refused read has to clear old nodes and not merely add
        // none.
        ASSERT_TRUE(load(tree, handWritten({{leaf(0), leaf(1)}}), 80));
        EXPECT_FALSE(load(tree, c.bytes, 80)) << c.name;
        EXPECT_TRUE(tree.isEmpty()) << c.name;
        Array<unsigned int> found;
        EXPECT_EQ(tree.Collide(AABB(Vector(1e6f, 1e6f, 1e6f)), found, nullptr), 0u) << c.name;
    }
}

TEST(AABBOptimizedTree, ARefusedBuildLeavesNoNodesOverNewData)
{
    BuiltMesh built(4, Vector());
    test::GridMesh single(1, Vector());
    // One triangle is enough for an AABBTree, whose root is then a leaf, but gives no pair of
    // children for an optimized node to name.
    single.triangles.pop_back();
    AABBTree one;
    ASSERT_TRUE(one.Build(&single));
    // The casts give both entries one type, which the braced list needs for its element type to be
    // deduced.
    for (const AABBTree* refused : {static_cast<const AABBTree*>(nullptr), static_cast<const AABBTree*>(&one)}) {
        AABBOptimizedTree tree(built.tree);
        EXPECT_FALSE(tree.Build(refused));
        EXPECT_TRUE(tree.isEmpty());
        EXPECT_EQ(tree.getNodes(), nullptr);
    }
}

TEST(AABBOptimizedTree, EveryQueryOnAnEmptyTreeFindsNothing)
{
    const AABBOptimizedTree tree;
    Array<unsigned int> found;
    EXPECT_EQ(tree.Collide(AABB(Vector(1, 1, 1)), found, nullptr), 0u);
    EXPECT_EQ(tree.Collide(OBB(Matrix(true), Point(), Vector(1, 1, 1)), found, nullptr), 0u);
    EXPECT_EQ(tree.collideSegment(Point(-1, 0, 0), Point(1, 0, 0), found), 0u);
    // Would report a hit if it were ever called, so the -1 below shows that no triangle came from
    // the empty tree.
    auto never = [](unsigned int, const Point&, const Vector&) { return 0.5f; };
    // A value that neither callback returns, so it shows whether a failed cast wrote to its
    // output.
    float fraction = 7;
    EXPECT_EQ(tree.castSegment(Point(), Vector(1, 0, 0), never, &fraction), -1);
    EXPECT_EQ(fraction, 7);
    auto zero = [](unsigned int) { return 0.0f; };
    EXPECT_EQ(tree.findNearest(Point(), 1, zero, &fraction), -1);
    // A missing visitor is refused even on an empty tree, while a valid one succeeds with nothing
    // to visit.
    EXPECT_FALSE(tree.Walk(nullptr, nullptr));
    EXPECT_TRUE(tree.Walk([](const AABBOptimizedNode*, void*) { return true; }, nullptr));
}

TEST(AABBOptimizedTree, OrientedBoxQueriesFindWhatTheBoxesAroundThemFind)
{
    BuiltMesh built(16, Vector());
    const Matrix turn = Matrix(true).rotate(Vector(0.2f, 0.9f, -0.3f));
    const OBB query(turn, Point(3, 0, -5), Vector(4, 1, 2));
    Array<unsigned int> byOBB, byAABB;
    built.tree.Collide(query, byOBB, nullptr);
    built.tree.Collide(query.getAABB(), byAABB, nullptr);
    const std::vector<unsigned int> narrow = sorted(byOBB), wide = sorted(byAABB);
    EXPECT_FALSE(narrow.empty());
    // Strictly fewer hits show that the box's orientation is used; testing only its enclosing AABB
    // would give equal lists.
    EXPECT_LT(narrow.size(), wide.size());
    EXPECT_TRUE(std::includes(wide.begin(), wide.end(), narrow.begin(), narrow.end()));
}

TEST(AABBOptimizedTree, WalkVisitsEveryNodeUnlessToldToSkip)
{
    BuiltMesh built(8, Vector());
    int visits = 0;
    EXPECT_TRUE(built.tree.Walk(
        [](const AABBOptimizedNode*, void* data) {
            ++*static_cast<int*>(data);
            return true;
        },
        &visits));
    // 8 × 8 × 2 = 128 triangles give 127 nodes.
    EXPECT_EQ(visits, 127);
    visits = 0;
    built.tree.Walk(
        [](const AABBOptimizedNode*, void* data) {
            ++*static_cast<int*>(data);
            return false;
        },
        &visits);
    // Refusing at the root skips everything below it.
    EXPECT_EQ(visits, 1);
}
