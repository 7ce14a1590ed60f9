#pragma once

#include "rigidbody/kvr_rbcustomtrianglemeshgeometry.h"

namespace kvr {

/// Terrain: a regular grid of heights over the rectangle |x| <= xSize/2, |z| <= zSize/2 of the
/// local x-z plane, y up. Sample (i, j) lies at x = i xSize/(xResolution−1) − xSize/2,
/// z = j zSize/(zResolution−1) − zSize/2, with height `heights[j xResolution + i]`.
///
/// Cell (i, j) has corners A = (i, j), B = (i, j+1), C = (i+1, j+1), D = (i+1, j) and splits
/// along the diagonal from D to B into the lower triangle (A, B, D), index 2 (j xResolution + i),
/// and the upper triangle (B, C, D), that index plus 1; heights between samples are linear on
/// them. Grid coordinates (u, y, v) put sample (i, j) at u = i, v = j.
///
/// A usable field has at least 2 samples on each axis and positive sizes; a load that gives
/// less, or more samples than triangle indices can number, is reported and leaves the field
/// empty. Every query on an empty field is safe and finds nothing.
class KVR_API RBHeightFieldGeometry : public RBCustomTriangleMeshGeometry {
    KVR_ITEM(RBHeightFieldGeometry, RBCustomTriangleMeshGeometry)
    KVR_SERIALIZED

public:
    /// The height outside the grid.
    static constexpr float kNoHeight = -3.4028235e38f;

    RBHeightFieldGeometry();
    RBHeightFieldGeometry(const float* heights, int xResolution, int zResolution, float xSize, float zSize);
    RBHeightFieldGeometry(const double* heights, int xResolution, int zResolution, float xSize, float zSize);
    /// The copy owns a copy of the samples.
    RBHeightFieldGeometry(const RBHeightFieldGeometry& other);
    RBHeightFieldGeometry& operator=(const RBHeightFieldGeometry& other);
    ~RBHeightFieldGeometry() override;

    /// Copies xResolution × zResolution samples, row by row along x; keeps no pointer to them.
    void loadGeometry(const float* heights, int xResolution, int zResolution, float xSize, float zSize);
    void loadGeometry(const double* heights, int xResolution, int zResolution, float xSize, float zSize);
    /// Multiplies the sizes and the heights by `factor` (positive), about the local origin.
    void scale(float factor);

    const float* getHeightFieldData() const { return m_heights; }
    int getXResolution() const { return m_xResolution; }
    int getZResolution() const { return m_zResolution; }
    float getXSize() const { return m_xSize; }
    float getZSize() const { return m_zSize; }
    float getMinHeight() const { return m_minHeight; }
    float getMaxHeight() const { return m_maxHeight; }

    /// The surface height below or above a local point (its y is ignored); `kNoHeight` at least
    /// one cell width beyond an edge. Within one cell width beyond the far edges, and before the
    /// near ones, the border cells are extended.
    float getHeightAtPoint(const Point& point) const;
    /// The unit surface normal there; (0, 1, 0) outside.
    Direction getNormalAtPoint(const Point& point) const;

    /// The surface point straight above or below the point, with x and z first brought into
    /// the field. `inside` is whether the surface lies above the point and neither x nor z had
    /// to be brought in; `normal` the surface normal there. The integer outputs and the
    /// interaction are not used. An empty field answers the point itself.
    Point getClosestPoint(const Point& point, bool* inside, Direction* normal, int* feature, int* triangleIndex,
        int* subFeature, ElementInteraction* interaction) override;
    /// The triangles of the cells under the box (border cells for a box beside the field) whose
    /// heights reach into the box's height band; rows along z, lower triangle first.
    void collectTriangles(
        const AABB& box, Array<RBTriangle>* triangles, int* hint, ElementInteraction* interaction) const override;
    /// Every crossing of the segment with the surface, in order along the segment, found by
    /// walking the grid cells under it; a segment that starts below the surface and leaves it
    /// counts too. Triangle indices and extra data are reported as 0.
    bool getLineIntersections(const Point& p0, const Point& p1, Array<float>* distances, Array<Direction>* normals,
        int* hint, Array<int>* triangleIndices, Array<int>* extraData) const override;
    /// The crossing that the base's choice among all of them gives, the first of the smallest,
    /// kept as the walk goes rather than gathered into lists.
    bool getLineIntersection(const Point& p0, const Point& p1, float* distance, Direction* normal, int* hint,
        int* triangleIndex, int* extraData) const override;

private:
    template <class Sample>
    void load(const Sample* heights, int xResolution, int zResolution, float xSize, float zSize);
    void makeEmpty();
    bool isEmpty() const { return m_heights == nullptr; }
    void publishGrid() const;

    /// Grid coordinates of a local point.
    Point normalized(const Point& point) const;
    float getHeightAtNormalizedPoint(const Point& point) const;
    Direction getNormalAtNormalizedPoint(const Point& point) const;
    /// The point's y minus the surface height, for a point over the grid.
    float deltaheight(const Point& point) const;
    float sample(int i, int j) const { return m_heights[j * m_xResolution + i]; }
    /// The cell (clamped to the grid) and the fractions of a grid point within it.
    void locate(const Point& point, int& i, int& j, float& fu, float& fv) const;
    /// The part [enter, exit] of the grid segment a–b over the footprint; false when none.
    bool clip(const Point& a, const Point& b, float* enter, float* exit) const;
    /// Calls `visit(t)` for t0, every parameter strictly between at which u, v or u + v is
    /// whole, and t1, in ascending order, for the part of a–b over the footprint. False when
    /// the segment misses the footprint.
    template <class Visit> bool trace(const Point& a, const Point& b, Visit& visit) const;
    /// Walks the segment between the normalized points `a` and `b` and hands each crossing of the
    /// surface, as a fraction of the segment, to `crossed`.
    template <class Crossed> void traceCrossings(const Point& a, const Point& b, Crossed crossed) const;

    float* m_heights = nullptr;
    /// Carried through the stored form only.
    float m_reserved = 0;
    int m_xResolution = 0;
    int m_zResolution = 0;
    float m_xSize = 0;
    float m_zSize = 0;
    float m_minHeight = 0;
    float m_maxHeight = 0;
};

} // namespace kvr
