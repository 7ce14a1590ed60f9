#pragma once

#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rbgeometry.h"

namespace kvr {

/// The points within a radius of the segment from -extent to +extent around the local origin: a
/// cylinder with a hemisphere on each end. Any extent and radius are accepted; a zero extent is a
/// sphere.
class KVR_API RBCapsuleGeometry : public RBGeometry {
    KVR_ITEM(RBCapsuleGeometry, RBGeometry)
    KVR_SERIALIZED

public:
    /// Zero extent and radius.
    RBCapsuleGeometry();
    /// `extent` is the half axis: the centres of the caps lie at +extent and -extent.
    RBCapsuleGeometry(const Vector& extent, float radius);
    /// Copies the extent and the radius; announces nothing.
    RBCapsuleGeometry(const RBCapsuleGeometry& other);
    RBCapsuleGeometry& operator=(const RBCapsuleGeometry& other);
    ~RBCapsuleGeometry() override;

    Vector getExtent() const { return m_extent; }
    void setExtent(const Vector& extent);
    float getRadius() const { return m_radius; }
    void setRadius(float radius);
    /// The distance between the centres of the caps: twice the length of the extent.
    float getLength() const { return 2.0f * m_extent.getLength(); }

    /// The point farthest along `direction` (not normalised): on the cap whose centre lies
    /// farther along it (+extent on a tie); the origin for the zero direction. The hint is not read.
    Point support(const Vector& direction, const Point&) const
    {
        const float length = direction.getLength();
        if (length == 0.0f)
            return Point();
        const Vector capCentre = direction.dot(m_extent) >= 0.0f ? m_extent : -m_extent;
        return Point(capCentre + direction * (m_radius / length));
    }

    /// The first crossing with 0 <= t <= 1; a segment that starts inside reports where it leaves,
    /// and one that lies wholly inside reports nothing.
    bool getLineIntersection(const Point& p0, const Point& p1, float* distance, Direction* normal, int* hint,
        int* triangleIndex, int* extraData) const override;
    /// Appends where the segment enters and then where it leaves, each when 0 <= t <= 1 (a
    /// tangent once). True when `distances` holds anything afterwards, entries from before this
    /// call included.
    bool getLineIntersections(const Point& p0, const Point& p1, Array<float>* distances, Array<Direction>* normals,
        int* hint, Array<int>* triangleIndices, Array<int>* extraData) const override;
    /// For a point on the axis the answer lies at right angles to it, along the second axis of
    /// `Matrix::createONBase(extent)`; the normal is written there only when the radius is above 0.
    /// A point on the surface is not inside.
    Point getClosestPoint(const Point& point, bool* inside, Direction* normal, int* feature, int* triangleIndex,
        int* subFeature, ElementInteraction* interaction) override;

protected:
    /// Where the whole line p0 + t (p1 - p0) enters and leaves the capsule, entry first, with no
    /// bound on t; the count (0, or 2, the two equal for a tangent).
    int findIntersections(const Point& p0, const Point& p1, double t[2]) const;
    /// The outward normal at a surface point.
    Direction getNormalAt(const Point& surfacePoint) const;

private:
    void announceValues() const;

    Vector m_extent;
    float m_radius = 0.0f;
};

/// Binds a capsule to a rigid body; its bounds hold the rotated axis grown by the radius.
class KVR_API RBCapsuleElement : public RBElement {
    KVR_ITEM(RBCapsuleElement, RBElement)

public:
    RBCapsuleElement();
    RBCapsuleElement(RBCapsuleGeometry* geometry, RBMaterial* material);
    RBCapsuleElement(RBCapsuleGeometry* geometry, RBMaterial* material, const Frame& frame);
    RBCapsuleElement(const RBCapsuleElement& other);
    RBCapsuleElement& operator=(const RBCapsuleElement& other);
    ~RBCapsuleElement() override;

    unsigned int getElementId() const override { return ElementId::kCapsule; }
    void computeBounds(AABB& bounds, const Frame& frame) const override;
    unsigned int getGeometryClassID() const override { return RBCapsuleGeometry::classID(); }

protected:
    using RBElement::computeBounds;
};

} // namespace kvr
