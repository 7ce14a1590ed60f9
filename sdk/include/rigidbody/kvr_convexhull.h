#pragma once

#include "kvr_array.h"
#include "kvr_config.h"
#include "kvr_memorymanager.h"
#include "kvr_plane.h"
#include "kvr_tuple.h"

namespace kvr {

class Frame;

/// Turns a cloud of points into a closed convex polyhedron: a vertex list and a polygon list
/// in which each face runs counter-clockwise seen from outside and is closed by -1.
///
/// The cloud is normalised into the unit cube of its oriented bounding box; the points that can
/// lie on the hull are kept, the planes through triples of them that have every point on one
/// side are collected, and a cube is cut by each plane in turn. The tolerance (0.001 to 0.999)
/// merges faces whose normals differ by less than acos(1 − tolerance) and points closer than
/// tolerance × 0.1 half extents, so larger values give coarser hulls. A cut through a corner of
/// the volume being cut passes exactly through it, so every face lies on the points that span
/// it (within 0.0001 half extents).
///
/// Make one, call `generate` once, read the result. The outputs are appended to, not cleared.
class KVR_API ConvexHull {
    KVR_ALLOCATION_OPERATORS("ConvexHull")

public:
    ConvexHull() = default;
    explicit ConvexHull(float tolerance)
        : m_tolerance(tolerance)
    {
    }
    // The working state is owned; hulls are built, read and dropped, never copied.
    ConvexHull(const ConvexHull&) = delete;
    ConvexHull& operator=(const ConvexHull&) = delete;

    /// `generate` clamps it to [0.001, 0.999] and stores the clamped value.
    void setTolerance(float tolerance) { m_tolerance = tolerance; }
    float getTolerance() const { return m_tolerance; }

    /// True when a hull with at least one face results. A cloud with fewer than four points, or
    /// one that lies in a plane or on a line, gives false and no output.
    bool generate(const Point* points, unsigned int count);
    bool generate(const Array<Point>& points);

    const Array<Point>* getVertices() const { return &m_vertices; }
    const Array<int>* getPolygonData() const { return &m_polygonData; }

    /// The centroid of the points, which is then subtracted from each of them.
    static Vector centerPoints(Array<Point>& points);
    /// Appends to `result` the points that lie on some supporting plane of the set, in input
    /// order. A subset whose points all lie on one line is passed on whole.
    void findExteriorPoints(Array<Point> points, Array<Point>& result) const;
    /// Whether, seen along the line through p with the given direction, every point lies within
    /// a half-turn around it, so that a supporting plane contains the line. The origin must lie
    /// inside the cloud. Directions shorter than 0.001 give false.
    bool isExteriorEdge(const Array<Point>& points, const Point& p, const Vector& direction) const;
    /// |(b − a) × (c − a)| below the working epsilon.
    bool colinear(const Point& a, const Point& b, const Point& c) const;
    /// The point of the line p0 + s·d0 closest to the line p1 + u·d1; false, with `result`
    /// untouched, for nearly parallel lines.
    static bool getLineIntersection(
        const Point& p0, const Vector& d0, const Point& p1, const Vector& d1, Point& result);

private:
    // A face of the volume being cut: a run of corner indices in the current corner list.
    struct Face {
        unsigned int first;
        unsigned int count;
    };

    void mergeClosePoints(const Array<Point>& points, Array<Point>& kept) const;
    bool findPlanes(const Array<Point>& points);
    bool isSupportingPlane(const Array<Point>& points, const Plane& plane) const;
    void makeCube(const Vector& shift);
    /// Keeps the part of the volume on the plane's inner side; false when none lies outside.
    bool sliceVolume(const Plane& plane);
    void closeCut(const Vector& normal);
    unsigned int findOrAddCapPoint(const Point& x);
    void addCapCorner(unsigned int c);
    /// Takes corners closer than the weld distance for one, and drops the faces that this, or
    /// cuts at shallow angles, leave without width.
    void weldCloseCorners();
    /// Makes every corner that lies on an edge of a face a corner of that face too.
    void splitEdgesAtCorners();
    /// Whether every corner of the face lies within the weld distance of one line.
    bool isSliver(const Array<unsigned int>& corners, unsigned int first, unsigned int count) const;
    void writeOutput(const Frame& box, const Vector& halfExtents, const Vector& shift, const Vector& centre);
    void cleanUp();

    const Point& corner(unsigned int i) const { return m_corners[i]; }

    Array<Point> m_vertices;
    Array<int> m_polygonData;

    // Working state, in normalised coordinates, emptied by `cleanUp`.
    Array<Plane> m_planes;
    Array<Point> m_corners; // every corner ever created; faces refer to them by index
    Array<Face> m_faces;
    Array<unsigned int> m_faceCorners[2]; // the current faces' corner runs, and the next cut's
    unsigned int m_current = 0;
    Array<unsigned int> m_cap; // the corners of the cut in progress
    Array<float> m_heights; // every corner's height above the plane of the cut in progress

    float m_tolerance = 0.0f;
    float m_mergeDistance = 0.0f;
    float m_epsilon = 0.0001f;
};

} // namespace kvr
