/*
 * Builds a triangulated height field in its constructor and answers a box tree's questions about
 * it from two arrays, one of points and one of index triples into them. Callers name triangles by
 * number, and each geometric answer goes from that number through the triple to the points.
 * Results are computed anew on every call and nothing is cached, so the const methods depend on
 * the arrays alone.
 */
#pragma once

// A terrain of triangles for the box-tree tests, and the provider a mesh gives its trees:
// boxes one percent larger than tight, split at the mean of the centroids, always subdivided,
// degenerate triangles left out.

#include "kvr_triangle.h"
#include "rigidbody/kvr_aabbtree.h"

#include <cmath>
#include <vector>

namespace kvr::test {

class GridMesh : public AABBTreeMeshProvider {
public:
    /// `cells` × `cells` squares of size 2 around `at`, two triangles each, on the surface
    /// y = 1.5 sin(0.3 x) cos(0.3 z).
    GridMesh(int cells, const Vector& at)
    {
        for (int i = 0; i <= cells; ++i) {
            for (int j = 0; j <= cells; ++j) {
                // Centres the grid: with 4 cells, x and z run over -4, -2, 0, 2, 4. The height is
                // taken before `at` is added, so moving the mesh does not change its shape.
                const float x = 2.0f * i - cells, z = 2.0f * j - cells;
                vertices.push_back(Point(x, 1.5f * std::sin(0.3f * x) * std::cos(0.3f * z), z) + at);
            }
        }
        // Must match the push order above, where j runs fastest: with 4 cells a row has 5 points,
        // so vertex(1, 2) is 7.
        const auto vertex = [cells](int i, int j) { return i * (cells + 1) + j; };
        for (int i = 0; i < cells; ++i) {
            for (int j = 0; j < cells; ++j) {
                // Both triangles share the diagonal from (i, j + 1) to (i + 1, j) and are wound
                // alike, so the cross product of their edges points towards +y.
                triangles.push_back({vertex(i, j), vertex(i, j + 1), vertex(i + 1, j)});
                triangles.push_back({vertex(i + 1, j), vertex(i, j + 1), vertex(i + 1, j + 1)});
            }
        }
    }

    Triangle triangle(unsigned int t) const
    {
        return Triangle(vertices[triangles[t][0]], vertices[triangles[t][1]], vertices[triangles[t][2]]);
    }

    unsigned int getPolygonCount() const override { return static_cast<unsigned int>(triangles.size()); }
    void getAABB(const unsigned int* indices, unsigned int count, AABB& box) const override
    {
        // Without triangles the caller's box stays untouched; the inverted start values below must
        // not reach it.
        if (!indices || count == 0)
            return;
        float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
        for (unsigned int k = 0; k < count; ++k) {
            for (int corner : triangles[indices[k]]) {
                for (int c = 0; c < 3; ++c) {
                    low[c] = std::fmin(low[c], vertices[corner].get(c));
                    high[c] = std::fmax(high[c], vertices[corner].get(c));
                }
            }
        }
        box.setOrigin((low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2);
        // The extent is half the size, measured from the centre: a span of 0 to 2 gives origin 1
        // and extent 1.01, thus -0.01 to 2.01. An axis without thickness stays at 0.
        box.setExtent(Vector(high[0] - low[0], high[1] - low[1], high[2] - low[2]).scale(0.5f * 1.01f));
    }
    float getSplitValue(unsigned int t, unsigned int axis) const override
    {
        float sum = 0;
        for (int corner : triangles[t])
            sum += vertices[corner].get(static_cast<int>(axis));
        return sum / 3;
    }
    float getSplitValue(const unsigned int* indices, unsigned int count, const AABB&, unsigned int axis) const override
    {
        float sum = 0;
        for (unsigned int k = 0; k < count; ++k)
            sum += getSplitValue(indices[k], axis);
        // Each triangle weighs the same whatever its area. `count` must not be 0, or the result is
        // not a number.
        return sum / static_cast<float>(count);
    }
    bool shouldSubdivide(const unsigned int*, unsigned int, const AABB&) const override { return true; }
    bool isTriangleValid(unsigned int t) const override { return !triangle(t).getNormal().isZero(); }

    std::vector<Point> vertices;
    // Each entry holds exactly three indices, and its position is the triangle number used by the
    // methods above.
    std::vector<std::vector<int>> triangles;
};

} // namespace kvr::test
