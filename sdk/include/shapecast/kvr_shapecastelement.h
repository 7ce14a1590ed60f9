#pragma once

#include "kvr_element.h"
#include "kvr_frame.h"
#include "shapecast/kvr_shapecastclassids.h"

namespace kvr {

class ShapeCast;

/// A shape that a `ShapeCast` sweeps: a point (a ray), a sphere, a capsule or a box, placed by a
/// local frame relative to the cast's frame. Its bounds cover the whole sweep, so proximity
/// detection pairs it with every element that the sweep could meet; its element id selects the
/// pair cast that the shape-cast module registered for each pair.
///
/// Outside a shape cast the local frame stands for the global one and the bounds are those of
/// the bare shape, without a sweep.
class KVR_API ShapeCastElement : public Element {
    KVR_ABSTRACT_ITEM(ShapeCastElement, Element)
    KVR_SERIALIZED

public:
    ~ShapeCastElement() override;

    Frame getLocalFrame() const { return m_localFrame; }
    /// The next cast uses the new frame at once; the cast's bounds follow at the next commit. A
    /// frame with a value that is not a finite number is reported and not taken, here, by the
    /// constructors (the identity) and by reading.
    void setLocalFrame(const Frame& frame);
    /// The cast's frame composed with the local frame: the shape's frame in world coordinates.
    Frame getGlobalFrame() const;

    /// The bounded entity the element belongs to when it is a shape cast; null otherwise.
    ShapeCast* getShapeCast();
    const ShapeCast* getShapeCast() const;

    /// The world box around the shape at the start of the sweep and at its end, computed now
    /// from the cast's current frame, direction and length (not the engine's stored bounds).
    AABB computeSweptBounds() const;
    /// The tight world bounds of the bare shape placed at `frame`.
    virtual void computeBounds(AABB& bounds, const Frame& frame) const = 0;

    /// The unit outward normal of the shape at a point of the element's own frame (or the world);
    /// the zero direction where the shape has none.
    virtual Direction getNormalAtLocalPoint(const Point& point) const = 0;
    Direction getNormalAtGlobalPoint(const Point& point) const;

protected:
    ShapeCastElement();
    explicit ShapeCastElement(const Frame& localFrame);
    ShapeCastElement(const ShapeCastElement& other);
    ShapeCastElement& operator=(const ShapeCastElement& other);

    /// The swept bounds, for proximity detection.
    void computeBounds(AABB& bounds) override;

private:
    Frame m_localFrame;
};

/// A point: the sweep is a ray from the origin of the global frame (element id 21).
class KVR_API PointShapeCastElement : public ShapeCastElement {
    KVR_ITEM(PointShapeCastElement, ShapeCastElement)

public:
    PointShapeCastElement();
    explicit PointShapeCastElement(const Frame& localFrame);
    PointShapeCastElement(const PointShapeCastElement& other);
    PointShapeCastElement& operator=(const PointShapeCastElement& other) = default;
    ~PointShapeCastElement() override;

    unsigned int getElementId() const override { return ElementId::kPointShapeCast; }
    /// A box of half size one float epsilon at the origin of the global frame; `frame` is unused.
    void computeBounds(AABB& bounds, const Frame& frame) const override;
    using ShapeCastElement::computeBounds;
    /// The point's own direction from the origin.
    Direction getNormalAtLocalPoint(const Point& point) const override;
};

/// A sphere of `radius` around the frame's origin (element id 22).
class KVR_API SphereShapeCastElement : public ShapeCastElement {
    KVR_ITEM(SphereShapeCastElement, ShapeCastElement)
    KVR_SERIALIZED

public:
    explicit SphereShapeCastElement(float radius = 0.0f);
    SphereShapeCastElement(const Frame& localFrame, float radius);
    SphereShapeCastElement(const SphereShapeCastElement& other);
    SphereShapeCastElement& operator=(const SphereShapeCastElement& other) = default;
    ~SphereShapeCastElement() override;

    float getRadius() const { return m_radius; }
    unsigned int getElementId() const override { return ElementId::kSphereShapeCast; }
    void computeBounds(AABB& bounds, const Frame& frame) const override;
    using ShapeCastElement::computeBounds;
    Direction getNormalAtLocalPoint(const Point& point) const override;
    /// The point farthest along `direction` in the local frame; (radius, 0, 0) for the zero
    /// vector. The hint is not read.
    Point support(const Vector& direction, const Point& hint) const;

private:
    float m_radius;
};

/// A capsule: the points within `radius` of the segment of `length` centred on the frame's
/// origin along its x axis (element id 23).
class KVR_API CapsuleShapeCastElement : public ShapeCastElement {
    KVR_ITEM(CapsuleShapeCastElement, ShapeCastElement)
    KVR_SERIALIZED

public:
    explicit CapsuleShapeCastElement(float radius = 0.0f, float length = 0.0f);
    CapsuleShapeCastElement(const Frame& localFrame, float radius, float length);
    CapsuleShapeCastElement(const CapsuleShapeCastElement& other);
    CapsuleShapeCastElement& operator=(const CapsuleShapeCastElement& other) = default;
    ~CapsuleShapeCastElement() override;

    float getRadius() const { return m_radius; }
    /// The distance between the centres of the two end spheres.
    float getLength() const { return m_length; }
    unsigned int getElementId() const override { return ElementId::kCapsuleShapeCast; }
    void computeBounds(AABB& bounds, const Frame& frame) const override;
    using ShapeCastElement::computeBounds;
    /// From the nearest point of the axis segment.
    Direction getNormalAtLocalPoint(const Point& point) const override;
    /// On the end sphere at +x for a direction with x >= 0, else on the one at -x;
    /// (length / 2 + radius, 0, 0) for the zero vector. The hint is not read.
    Point support(const Vector& direction, const Point& hint) const;

private:
    float m_radius;
    float m_length;
};

/// A box spanning -corner to +corner in its frame (element id 24).
class KVR_API BoxShapeCastElement : public ShapeCastElement {
    KVR_ITEM(BoxShapeCastElement, ShapeCastElement)
    KVR_SERIALIZED

public:
    /// Full sizes along x, y and z; the corner is half of each.
    explicit BoxShapeCastElement(float xSize = 0.0f, float ySize = 0.0f, float zSize = 0.0f);
    explicit BoxShapeCastElement(const Point& corner);
    BoxShapeCastElement(const Frame& localFrame, float xSize, float ySize, float zSize);
    BoxShapeCastElement(const Frame& localFrame, const Point& corner);
    BoxShapeCastElement(const BoxShapeCastElement& other);
    BoxShapeCastElement& operator=(const BoxShapeCastElement& other) = default;
    ~BoxShapeCastElement() override;

    Point getCorner() const { return m_corner; }
    float getXSize() const { return 2.0f * m_corner.getX(); }
    float getYSize() const { return 2.0f * m_corner.getY(); }
    float getZSize() const { return 2.0f * m_corner.getZ(); }
    unsigned int getElementId() const override { return ElementId::kBoxShapeCast; }
    void computeBounds(AABB& bounds, const Frame& frame) const override;
    using ShapeCastElement::computeBounds;
    /// The face axis on which the point lies farthest out relative to the corner (x before y
    /// before z on a tie); +x where a corner component is 0.
    Direction getNormalAtLocalPoint(const Point& point) const override;
    /// The corner whose signs follow those of `direction`, a zero component counting as
    /// positive. The hint is not read.
    Point support(const Vector& direction, const Point& hint) const;

private:
    Point m_corner;
};

} // namespace kvr
