#pragma once

#include "kvr_array.h"
#include "kvr_direction.h"
#include "kvr_item.h"
#include "kvr_tuple.h"
#include "rigidbody/kvr_rbclassids.h"

namespace kvr {

class ElementInteraction;

/// A collision shape in its own local frame: its dimensions and its geometric queries. It knows
/// nothing of bodies, materials or placement; an `RBElement` binds it to a body, and any number of
/// elements may share one geometry.
///
/// **Frames.** Every query takes and answers points and directions in the geometry's local frame;
/// callers bring them in and out with the element's global geometry frame.
///
/// **Segments.** A segment runs from p0 to p1, and a crossing of the surface is reported as its
/// parameter t: the crossing point is p0 + t (p1 - p0). Normals are unit outward surface normals.
/// The convex shapes report feature words 0 and ignore the hint; triangle shapes report the
/// triangle's index and extra data word and pass the hint on to their triangle query.
///
/// Queries are not re-entrant: the nearest-crossing query keeps process-wide scratch arrays, so
/// queries run one at a time, on one thread.
class KVR_API RBGeometry : public Item {
    KVR_ABSTRACT_ITEM(RBGeometry, Item)

public:
    RBGeometry();
    /// Copies the item part; announces nothing.
    RBGeometry(const RBGeometry& other);
    RBGeometry& operator=(const RBGeometry& other);
    ~RBGeometry() override;

    /// The nearest crossing of the segment p0-p1 with the surface. On true, `distance` receives
    /// its parameter t, and `normal`, `triangleIndex` and `extraData` its normal and feature
    /// words; each output may be null. On false nothing is written.
    ///
    /// This form asks `getLineIntersections` for every crossing and keeps the smallest
    /// parameter (the first one of equal parameters); it answers true only when a crossing was
    /// found. Shapes with a cheaper nearest-crossing rule override it.
    virtual bool getLineIntersection(const Point& p0, const Point& p1, float* distance, Direction* normal, int* hint,
        int* triangleIndex, int* extraData) const;

    /// Appends every crossing of the segment p0-p1 with the surface: its parameter to
    /// `distances` (required) and, to each array that is given, its outward normal and feature
    /// words, so that the given arrays stay parallel. The arrays are never cleared. What the
    /// answer means is the shape's own (see each shape).
    virtual bool getLineIntersections(const Point& p0, const Point& p1, Array<float>* distances,
        Array<Direction>* normals, int* hint, Array<int>* triangleIndices, Array<int>* extraData) const = 0;

    /// The surface point closest to `point`. `inside`, when given, receives whether `point` lies
    /// inside the shape; `normal`, when given, the unit outward normal at the answer (for an
    /// outside point: from the answer towards `point`). The three integer outputs and
    /// `interaction` (the pair interaction the query runs for, or null) serve the triangle
    /// shapes; the convex shapes neither write nor read them.
    virtual Point getClosestPoint(const Point& point, bool* inside, Direction* normal, int* feature, int* triangleIndex,
        int* subFeature, ElementInteraction* interaction)
        = 0;
};

} // namespace kvr
