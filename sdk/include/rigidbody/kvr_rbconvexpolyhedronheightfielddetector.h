#pragma once

#include "kvr_frame.h"
#include "kvr_tuple.h"
#include "rigidbody/kvr_rbmultiplecontactcollisiondetector.h"

namespace kvr {

class Direction;
class RBConvexPolyhedronGeometry;
class RBHeightFieldGeometry;

/// A convex polyhedron against a height field's sample grid (element ids 3 and 4), the
/// polyhedron always element 1. The rigid-body module does not register it; an application
/// registers a prototype for the pair with `Engine::registerVolatileInteraction` after
/// inserting the module.
///
/// Each step every vertex of the polyhedron is tested against the triangle of the grid under
/// it, as the box detector tests its corners: a vertex over the grid (far edges included) less
/// than the collision epsilon, plus the approach along the field's up axis within the step,
/// above the surface makes a contact with the triangle's normal and an error of its height
/// along that normal less half the epsilon. Only vertices are tested.
class KVR_API RBConvexPolyhedronHeightFieldDetector : public RBMultipleContactCollisionDetector {
    KVR_ITEM(RBConvexPolyhedronHeightFieldDetector, RBMultipleContactCollisionDetector)

public:
    RBConvexPolyhedronHeightFieldDetector();
    RBConvexPolyhedronHeightFieldDetector(const RBConvexPolyhedronHeightFieldDetector& other) = default;
    RBConvexPolyhedronHeightFieldDetector& operator=(const RBConvexPolyhedronHeightFieldDetector& other) = default;
    ~RBConvexPolyhedronHeightFieldDetector() override;

protected:
    /// Puts the polyhedron first and the height field second.
    void onInsert() override;
    void onInteract(float dt) override;

    /// Rebuilds the frames and cell sizes from the elements' current frames and the field.
    void update();
    /// Whether the grid point (x and z in cells, y in length units) lies over the grid, its far
    /// edges included.
    bool clip(const Point& p) const;
    /// Trims the grid segment a–b to the grid's rectangle; false when none of it is over the grid.
    bool clip(Point& a, Point& b) const;
    void handlePoint(const Point& p, float margin);
    /// `normal`: unit, up out of the surface, in the field's frame.
    void addContactPoint(const Point& p, const Direction& normal, float depth, float margin);

    /// The box detector's edge walk, with crossing tests that take any crossing of a grid line
    /// or diagonal, ridge or not, with the plain normal of the edge and the crossed segment.
    /// The step does not call it. Sets the edge direction that the crossing tests read.
    void handleEdge(const Point& p0, const Point& p1, float margin);
    void uintercept(int i, int j, float t, float y, float margin);
    void vintercept(int i, int j, float t, float y, float margin);
    void dintercept(int i, int j, float t, float s, float y, float margin);

private:
    RBConvexPolyhedronGeometry* m_polyhedron = nullptr;
    RBHeightFieldGeometry* m_heightField = nullptr;
    /// The field's frame moved to sample (0, 0), world.
    Frame m_gridFrame;
    /// `m_gridFrame` with its x and z axes one cell long: from grid points to the world.
    Frame m_scaledGridFrame;
    /// From the polyhedron's frame straight to grid points.
    Frame m_polyhedronFrame;
    float m_cellSizeX = 0.0f;
    float m_cellSizeZ = 0.0f;
    float m_invCellSizeX = 0.0f;
    float m_invCellSizeZ = 0.0f;
    /// The direction of the edge under test, in length units in the field's frame; zero until
    /// `handleEdge` sets it, and a zero direction makes no crossing contacts.
    Vector m_edgeDirection;
};

} // namespace kvr
