#pragma once

// What the grid detectors of the height field share: the sample grid read in grid units, the
// surface under a point, the crossing tests of an edge with the grid's lines and diagonals, and
// the walk that finds those crossings.
//
// Grid units: x and z counted in cells from sample (0, 0), y in length units along the field's
// up axis. Cell (i, j) spans samples (i, j) to (i + 1, j + 1) and splits along its diagonal
// from (i + 1, j) to (i, j + 1) into a lower triangle, where the fractions inside the cell add
// up to at most 1, and an upper one.

#include "kvr_frame.h"
#include "kvr_mathutil.h"
#include "kvr_tuple.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"

#include <cmath>
#include <utility>

namespace kvr::heightfield {

/// A point found under the surface, or within a margin above it.
struct GridContact {
    Point point; // grid units
    Vector normal; // up out of the surface, field frame, any length above 0
    float gap; // height above the surface along the up axis, negative below
};

/// A read-only view of a field's samples.
class Grid {
public:
    /// An empty view (`isUsable` false) when the field has no samples.
    explicit Grid(const RBHeightFieldGeometry& field);

    bool isUsable() const { return m_heights != nullptr; }
    int getXResolution() const { return m_xResolution; }
    int getZResolution() const { return m_zResolution; }
    float getCellX() const { return m_cellX; }
    float getCellZ() const { return m_cellZ; }
    float getInvCellX() const { return m_invCellX; }
    float getInvCellZ() const { return m_invCellZ; }

    bool has(int i, int j) const { return 0 <= i && i < m_xResolution && 0 <= j && j < m_zResolution; }
    /// The height of sample (i, j), which must exist.
    float at(int i, int j) const { return m_heights[j * m_xResolution + i]; }
    /// Whether the grid point lies over the grid, its far edges included.
    bool covers(const Point& p) const
    {
        return p.getX() >= 0.0f && p.getX() <= float(m_xResolution - 1) && p.getZ() >= 0.0f
            && p.getZ() <= float(m_zResolution - 1);
    }
    /// The grid point in length units, still relative to sample (0, 0).
    Point toLength(const Point& p) const { return Point(p.getX() * m_cellX, p.getY(), p.getZ() * m_cellZ); }

    /// Height and upward normal of the triangle under a covered point; on the far edges the last
    /// cell answers. The normal is (−slope x, 1, −slope z), slopes per length unit.
    void surfaceUnder(const Point& p, float* height, Vector* normal) const;
    /// The vertex test: a covered point lower than `margin` above the surface is a contact.
    bool testPoint(const Point& p, float margin, GridContact* contact) const;
    /// Trims the segment a–b to the grid's rectangle, moving the ends along it; false when
    /// nothing of it lies over the grid.
    bool clipSegment(Point& a, Point& b) const;

    /// The crossing tests of an edge of direction `edge` (length units, field frame) whose
    /// height at the crossing is y, with a grid line or diagonal: a contact when one end of the
    /// crossed segment reaches the edge's height and the gap there is below `margin`. The
    /// normal is that of the edge and the segment. `ridges` keeps only crossings at a ridge of
    /// the surface and bends a normal past the ridge's flanks onto them. A negative parameter
    /// names the segment or cell before the one given. Samples outside the grid give nothing.
    ///
    /// The line x = i from z = j (t = 0) to j + 1.
    bool crossU(
        const Vector& edge, int i, int j, float t, float y, float margin, bool ridges, GridContact* contact) const;
    /// The line z = j from x = i (t = 0) to i + 1.
    bool crossV(
        const Vector& edge, int i, int j, float t, float y, float margin, bool ridges, GridContact* contact) const;
    /// The diagonal of cell (i, j) at x = i + t, z = j + s.
    bool crossDiagonal(const Vector& edge, int i, int j, float t, float s, float y, float margin, bool ridges,
        GridContact* contact) const;

private:
    const float* m_heights = nullptr;
    int m_xResolution = 0;
    int m_zResolution = 0;
    float m_cellX = 0.0f;
    float m_cellZ = 0.0f;
    float m_invCellX = 0.0f;
    float m_invCellZ = 0.0f;
};

/// The frame of sample (0, 0): the field's frame moved to its grid's near corner.
Frame gridFrameOf(const Frame& fieldFrame, const RBHeightFieldGeometry& field);

/// Grid coordinates beyond this are not walked: they would not survive the cast to an index.
constexpr float kLargestWalkCoordinate = 16777216.0f;

/// Visits every crossing of the edge p0–p1 (grid units, both over the grid) with a line x = i
/// (`crossings.u(i, j, t, y)`), a line z = j (`crossings.v(i, j, t, y)`) or a cell diagonal
/// (`crossings.d(i, j, t, s, y)`), y being the edge's height there. The walk steps along the
/// major axis (x on a tie) one cell at a time; within a step it visits the minor line, then the
/// diagonals, then the next major line. A crossing exactly at a sample is kept on a major line
/// and dropped on the others; an edge running along x, along z or along the diagonals has no
/// crossings.
template <class Crossings> void walkEdge(Point p0, Point p1, Crossings& crossings)
{
    const bool xMajor = std::fabs(p1.getX() - p0.getX()) >= std::fabs(p1.getZ() - p0.getZ());
    const auto majorOf = [xMajor](const Point& p) { return xMajor ? p.getX() : p.getZ(); };
    const auto minorOf = [xMajor](const Point& p) { return xMajor ? p.getZ() : p.getX(); };
    if (majorOf(p1) < majorOf(p0))
        std::swap(p0, p1);
    const float a0 = majorOf(p0), b0 = minorOf(p0), y0 = p0.getY();
    const float a1 = majorOf(p1), b1 = minorOf(p1), y1 = p1.getY();
    const auto walkable = [](float c) { return c >= 0.0f && c < kLargestWalkCoordinate; };
    if (!(walkable(a0) && walkable(b0) && walkable(a1) && walkable(b1)))
        return;
    const float D = a1 - a0, M = b1 - b0;
    if (std::fabs(D) < kFloatEpsilon || std::fabs(M) < kFloatEpsilon || std::fabs(M / D + 1.0f) < kFloatEpsilon)
        return;

    const auto majorLine
        = [&](int a, int b, float t, float y) { xMajor ? crossings.u(a, b, t, y) : crossings.v(b, a, t, y); };
    const auto minorLine
        = [&](int a, int b, float t, float y) { xMajor ? crossings.v(a, b, t, y) : crossings.u(b, a, t, y); };
    const auto diagonal = [&](int a, int b, float tMajor, float tMinor, float y) {
        xMajor ? crossings.d(a, b, tMajor, tMinor, y) : crossings.d(b, a, tMinor, tMajor, y);
    };

    int a = int(a0), b = int(b0);
    const int lastA = int(a1);
    const float m = M / D; // minor units per major unit, |m| <= 1
    const float r = D / M;
    // e: the edge's minor coordinate, relative to line b, where it reaches major line a + 1.
    float e = (b0 - float(b)) + (1.0f - (a0 - float(a))) * m;
    const float g = (y1 - y0) / D; // height per major unit
    float yA = y0 - (a0 - float(a)) * g; // the edge's height on major line a
    // On the edge's line, at major a + t: minor coordinate (e − m) + t m relative to line b.
    const auto minorAt = [&](float t) { return (e - m) + t * m; };
    const auto ahead = [&](float t) { return 0.0f < t && t < 1.0f && float(a) + t > a0; };

    // A major step: the crossings inside column a (the last step stops at the edge's end),
    // then major line a + 1.
    const auto crossMajorLine = [&]() {
        yA += g;
        majorLine(a + 1, b, e, yA);
        e += m;
    };
    if (M >= 0.0f) {
        const auto crossCells = [&](bool last) {
            if (e > 1.0f) {
                e -= 1.0f;
                ++b;
                const float tv = 1.0f - r * e;
                if (0.0f < tv && tv < 1.0f && (!last || float(a) + tv < a1))
                    minorLine(a, b, tv, yA + tv * g);
                // The diagonal of the cell just left, below line b.
                const float td = (m - e) / (m + 1.0f);
                if (ahead(td) && (!last || (a1 - float(a)) + (b1 - float(b)) > 0.0f))
                    diagonal(a, b, td, minorAt(td), yA + td * g);
            }
            const float td = (1.0f + m - e) / (m + 1.0f);
            if (ahead(td) && (!last || (a1 - float(a)) + (b1 - float(b)) > 1.0f))
                diagonal(a, b, td, minorAt(td), yA + td * g);
        };
        for (; a < lastA; ++a) {
            crossCells(false);
            crossMajorLine();
        }
        crossCells(true);
        return;
    }

    // Falling: e measured from the minor line above the cell; c counts the diagonals owed.
    ++b;
    e -= 1.0f;
    float c = 1.0f + e;
    const auto crossCells = [&](bool last) {
        if (e < -1.0f) {
            e += 1.0f;
            --b;
            const float tv = 1.0f - r * e;
            if (0.0f < tv && tv < 1.0f && (!last || float(a) + tv < a1))
                minorLine(a, b, tv, yA + tv * g);
        }
        if (c > 0.0f) {
            const float td = (m - e) / (m + 1.0f);
            if (ahead(td) && (!last || float(a) + td < a1))
                diagonal(a, b, td, minorAt(td), yA + td * g);
            c -= 1.0f;
        }
    };
    for (; a < lastA; ++a) {
        crossCells(false);
        c += 1.0f + m;
        crossMajorLine();
    }
    crossCells(true);
}

/// The closest points of the point p to the surface of one cell (field frame, length units):
/// the cell's two triangles, its near corner (x0, h[0], z0) and its two edges through that
/// corner; its far edges belong to the neighbouring cells. `h` points at the corner's sample,
/// so h[1] is the sample along x and h[xResolution] the one along z. Writes 0, 1 or 2 points
/// (two only where the cell folds down along its diagonal) and returns their number.
int closestPointsOfCell(
    const float* h, int xResolution, float cellX, float cellZ, float x0, float z0, const Point& p, Point closest[2]);

/// The cells [*first, *last] whose span [lo, hi] (in cells, along one axis of `cells` cells)
/// meets; false when none does or a bound is not a number. A span ending less than one cell
/// before the grid still reaches cell 0, whose near edge answers for it.
bool cellRange(float lo, float hi, int cells, int* first, int* last);

/// The grid tests of the detectors that hold a field by pointer: without a field, or with one
/// that has no samples, nothing is covered, clipped or touched.
inline bool fieldCovers(const RBHeightFieldGeometry* field, const Point& p)
{
    return field != nullptr && Grid(*field).covers(p);
}

inline bool clipToField(const RBHeightFieldGeometry* field, Point& a, Point& b)
{
    if (field == nullptr)
        return false;
    const Grid grid(*field);
    return grid.isUsable() && grid.clipSegment(a, b);
}

inline bool touchField(const RBHeightFieldGeometry* field, const Point& p, float margin, GridContact* contact)
{
    if (field == nullptr)
        return false;
    const Grid grid(*field);
    return grid.isUsable() && grid.covers(p) && grid.testPoint(p, margin, contact);
}

} // namespace kvr::heightfield
