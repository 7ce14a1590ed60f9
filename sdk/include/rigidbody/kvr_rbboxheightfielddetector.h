#pragma once

#include "kvr_frame.h"
#include "kvr_tuple.h"
#include "rigidbody/kvr_rbmultiplecontactcollisiondetector.h"

namespace kvr {

class RBHeightFieldGeometry;

/// A box against a height field's sample grid (element ids 7 and 4), the box always element 1
/// whichever order the pair came in. The rigid-body module does not register it; an
/// application that wants it registers a prototype for the pair with
/// `Engine::registerVolatileInteraction` after inserting the module, in place of the module's
/// triangle-based detector.
///
/// Each step the eight corners of the box are tested against the triangle of the grid under
/// them: a corner over the grid (its far edges included) that lies less than the collision
/// epsilon, plus what the box closes along the field's up axis within the step, above the
/// surface makes a contact at the corner, with the triangle's normal. Its error is the corner's
/// height above the surface measured along that normal (negative below it) less half the
/// epsilon, so a sunken box is pushed out. Only corners are tested: a bump of the field under a
/// face of the box, away from its corners, is not felt. When the lowest corner lies above the
/// highest sample under the box's footprint, no corner is tested.
///
/// Every contact takes a row of its own (hash code 0). A field without samples makes none.
class KVR_API RBBoxHeightFieldDetector : public RBMultipleContactCollisionDetector {
    KVR_ITEM(RBBoxHeightFieldDetector, RBMultipleContactCollisionDetector)

public:
    RBBoxHeightFieldDetector();
    RBBoxHeightFieldDetector(const RBBoxHeightFieldDetector& other) = default;
    RBBoxHeightFieldDetector& operator=(const RBBoxHeightFieldDetector& other) = default;
    ~RBBoxHeightFieldDetector() override;

protected:
    /// Puts the box first and the height field second.
    void onInsert() override;
    void onInteract(float dt) override;

    /// Whether the grid point (x and z in cells from sample (0, 0), y in length units along
    /// the field's up axis) lies over the grid, its far edges included.
    bool clip(const Point& p) const;
    /// Trims the grid segment a–b to the grid's rectangle; false when none of it is over the grid.
    bool clip(Point& a, Point& b) const;
    /// Tests one covered grid point against the triangle under it; a contact when it lies less
    /// than `margin` above the surface.
    void handlePoint(const Point& p, float margin);
    /// Hands on a contact at the grid point `p`: `normal` points up out of the surface in the
    /// field's frame (any length), `depth` is the height above the surface (negative below).
    void addContactPoint(const Point& p, const Vector& normal, float depth, float margin);

    /// Walks the edge p0–p1 (grid points over the grid) across the grid and makes a contact
    /// wherever it passes less than `margin` above a grid line or a cell diagonal that forms a
    /// ridge of the surface, with the normal of the edge and the ridge bent no further than
    /// the ridge's flanks. The step does not call it. Sets the edge direction that the
    /// crossing tests read.
    void handleEdge(const Point& p0, const Point& p1, float margin);
    /// The crossing tests of the walk, with the line x = i (parameter t along z from sample
    /// (i, j)), the line z = j (t along x) and the diagonal of cell (i, j) at (i + t, j + s);
    /// y is the edge's height there. A negative parameter names the segment or cell before.
    void uintercept(int i, int j, float t, float y, float margin);
    void vintercept(int i, int j, float t, float y, float margin);
    void dintercept(int i, int j, float t, float s, float y, float margin);

private:
    RBHeightFieldGeometry* m_heightField = nullptr;
    /// The field's frame moved to sample (0, 0), world; refreshed every step.
    Frame m_gridFrame;
    /// The box's frame in `m_gridFrame`; refreshed every step.
    Frame m_boxFrame;
    /// The direction of the edge under test, in length units in the field's frame; zero until
    /// `handleEdge` sets it, and a zero direction makes no crossing contacts.
    Vector m_edgeDirection;
};

} // namespace kvr
