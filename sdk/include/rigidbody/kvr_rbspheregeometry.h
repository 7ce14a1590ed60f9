#pragma once

#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rbgeometry.h"

namespace kvr {

/// A ball centred on its local origin. Any radius is accepted; a radius of 0 is a point.
class KVR_API RBSphereGeometry : public RBGeometry {
    KVR_ITEM(RBSphereGeometry, RBGeometry)
    KVR_SERIALIZED

public:
    /// Radius 0.
    RBSphereGeometry();
    explicit RBSphereGeometry(float radius);
    /// Copies the radius; announces nothing.
    RBSphereGeometry(const RBSphereGeometry& other);
    RBSphereGeometry& operator=(const RBSphereGeometry& other);
    ~RBSphereGeometry() override;

    float getRadius() const { return m_radius; }
    void setRadius(float radius);

    /// The surface point farthest along `direction` (not normalised); (radius, 0, 0) for the zero
    /// direction. The hint is not read.
    Point support(const Vector& direction, const Point&) const
    {
        const float length = direction.getLength();
        return length == 0.0f ? Point(m_radius, 0.0f, 0.0f) : Point(direction * (m_radius / length));
    }

    /// The first crossing with 0 <= t <= 1; a segment that starts inside reports where it leaves.
    bool getLineIntersection(const Point& p0, const Point& p1, float* distance, Direction* normal, int* hint,
        int* triangleIndex, int* extraData) const override;
    /// Appends the entry and then the exit, each when 0 <= t <= 1 (a tangent once). True when
    /// this call appended a crossing.
    bool getLineIntersections(const Point& p0, const Point& p1, Array<float>* distances, Array<Direction>* normals,
        int* hint, Array<int>* triangleIndices, Array<int>* extraData) const override;
    /// The normal points from the centre through `point`, inside or out; for the centre itself it
    /// is (1, 0, 0) and the answer (radius, 0, 0). A point on the surface is not inside.
    Point getClosestPoint(const Point& point, bool* inside, Direction* normal, int* feature, int* triangleIndex,
        int* subFeature, ElementInteraction* interaction) override;

private:
    void announceValues() const;
    /// The parameters of the line p0 + t (p1 - p0) on the sphere, smaller first; the count (0 to 2).
    int findRoots(const Point& p0, const Point& p1, double roots[2]) const;

    float m_radius = 0.0f;
};

/// Binds a sphere to a rigid body; its bounds are the cube of the radius around the frame's origin.
class KVR_API RBSphereElement : public RBElement {
    KVR_ITEM(RBSphereElement, RBElement)

public:
    RBSphereElement();
    RBSphereElement(RBSphereGeometry* geometry, RBMaterial* material);
    RBSphereElement(RBSphereGeometry* geometry, RBMaterial* material, const Frame& frame);
    RBSphereElement(const RBSphereElement& other);
    RBSphereElement& operator=(const RBSphereElement& other);
    ~RBSphereElement() override;

    unsigned int getElementId() const override { return ElementId::kSphere; }
    void computeBounds(AABB& bounds, const Frame& frame) const override;
    unsigned int getGeometryClassID() const override { return RBSphereGeometry::classID(); }

protected:
    using RBElement::computeBounds;
};

} // namespace kvr
