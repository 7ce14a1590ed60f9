#pragma once

#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"

namespace kvr {

/// A box centred on its local origin with its faces on the local axes, spanning -corner to
/// +corner. It is a convex polyhedron built from its size (8 vertices, 12 edges, 6 faces), so
/// everything written for polyhedra works on it; its own segment, closest-point and support
/// queries are closed-form.
///
/// Vertex i has the signs (x, y, z) of row i, times the corner:
/// 0 (-,-,+), 1 (+,-,+), 2 (-,-,-), 3 (+,-,-), 4 (-,+,+), 5 (+,+,+), 6 (-,+,-), 7 (+,+,-).
/// Faces in order: y = -c.y, y = +c.y, z = +c.z, x = +c.x, z = -c.z, x = -c.x.
///
/// Every change of size rebuilds all polyhedron records. A default box has corner (0, 0, 0) and
/// no records until it is read.
class KVR_API RBBoxGeometry : public RBConvexPolyhedronGeometry {
    KVR_ITEM(RBBoxGeometry, RBConvexPolyhedronGeometry)
    KVR_SERIALIZED

public:
    RBBoxGeometry();
    /// Full edge lengths. A size that is not above 0 is reported, and the box is built all the
    /// same (flat for 0, inside out for a negative size). A size that is not a finite number,
    /// which would leave every vertex, plane and bound without one, is reported and taken as 0;
    /// so is one too large for the faces' normals to be worked out in floats (an edge above about 1.3e9).
    RBBoxGeometry(float xSize, float ySize, float zSize);
    /// Half sizes, checked as the sizes are.
    explicit RBBoxGeometry(const Point& corner);
    /// Owns copies of the polyhedron records; announces nothing.
    RBBoxGeometry(const RBBoxGeometry& other);
    RBBoxGeometry& operator=(const RBBoxGeometry& other);
    ~RBBoxGeometry() override;

    Point getCorner() const { return m_corner; }
    /// Checked as in the constructor, except that a corner with a component that is not a finite
    /// number is not taken at all: the box keeps its size.
    void setCorner(const Point& corner);
    /// Full edge lengths, checked as `setCorner` checks a component.
    void setXSize(float size);
    void setYSize(float size);
    void setZSize(float size);
    float getXSize() const { return 2.0f * m_corner.getX(); }
    float getYSize() const { return 2.0f * m_corner.getY(); }
    float getZSize() const { return 2.0f * m_corner.getZ(); }

    /// The corner farthest along `direction`: per axis +corner where the component is above 0
    /// and -corner where it is 0 or less. The hint is not read.
    Point support(const Vector& direction, const Point&) const { return supportOf(m_corner, direction); }
    /// The same for any box of half sizes `corner` centred on the origin: the one support mapping
    /// of every box, the sensors' and the shape casts' included.
    static Point supportOf(const Point& corner, const Vector& direction)
    {
        return Point(direction.getX() > 0.0f ? corner.getX() : -corner.getX(),
            direction.getY() > 0.0f ? corner.getY() : -corner.getY(),
            direction.getZ() > 0.0f ? corner.getZ() : -corner.getZ());
    }
    using RBConvexPolyhedronGeometry::support;

    /// Scales the corner and rebuilds the records.
    void scale(float factor) override;

    /// The nearest of `getLineIntersections`' crossings.
    bool getLineIntersection(const Point& p0, const Point& p1, float* distance, Direction* normal, int* hint,
        int* triangleIndex, int* extraData) const override;
    /// Clips the segment against the three slabs. A segment that starts inside appends where it
    /// leaves (when before its end), one that ends inside where it enters, one that passes
    /// through both. Each normal is that of the face the crossing lies on. True when the segment
    /// crosses the surface; a segment wholly inside does not.
    bool getLineIntersections(const Point& p0, const Point& p1, Array<float>* distances, Array<Direction>* normals,
        int* hint, Array<int>* triangleIndices, Array<int>* extraData) const override;
    /// An outside point is clamped to the box; an inside point (or one on the surface) moves to
    /// the nearest face (z before y before x on a tie, the negative face at a centre plane), with
    /// that face's normal.
    Point getClosestPoint(const Point& point, bool* inside, Direction* normal, int* feature, int* triangleIndex,
        int* subFeature, ElementInteraction* interaction) override;

protected:
    /// Rebuilds the polyhedron records from the corner.
    void initializeBox();
    /// One parametric clip of a segment against a face plane, with the plane's rate of approach
    /// (`denominator`) and offset (`numerator`): entering planes raise tEnter, leaving ones lower
    /// tExit. False when the segment lies outside the plane over [tEnter, tExit].
    bool clipPlane(float denominator, float numerator, float& tEnter, float& tExit) const;

private:
    /// Reports a size along `axis` that is not a finite number above 0, named as a half size of
    /// the corner or as a full edge length; false for one that is not taken (not a finite number,
    /// or too large for the faces).
    static bool checkComponent(float value, int axis, bool halfSize);
    static bool checkCorner(const Point& corner);
    /// `value` once checked; 0 in place of one that is not taken.
    static float usableSize(float value, int axis, bool halfSize);
    void setSize(int axis, float size);

    Point m_corner;
};

/// Binds a box to a rigid body; its bounds enclose the box turned by the element's frame.
class KVR_API RBBoxElement : public RBElement {
    KVR_ITEM(RBBoxElement, RBElement)

public:
    RBBoxElement();
    RBBoxElement(RBBoxGeometry* geometry, RBMaterial* material);
    RBBoxElement(RBBoxGeometry* geometry, RBMaterial* material, const Frame& frame);
    RBBoxElement(const RBBoxElement& other);
    RBBoxElement& operator=(const RBBoxElement& other);
    ~RBBoxElement() override;

    unsigned int getElementId() const override { return ElementId::kBox; }
    void computeBounds(AABB& bounds, const Frame& frame) const override;
    unsigned int getGeometryClassID() const override { return RBBoxGeometry::classID(); }

protected:
    using RBElement::computeBounds;
};

} // namespace kvr
