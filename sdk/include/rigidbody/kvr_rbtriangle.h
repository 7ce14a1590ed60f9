#pragma once

#include "kvr_triangle.h"

namespace kvr {

class RBMaterial;

/// A triangle as a triangle source hands it out: the three vertices in the geometry's local
/// frame, the triangle's index in its geometry (stable while the geometry's version stays),
/// its material (null when the geometry has none per triangle) and the geometry's extra data
/// word for it (0 when there is none).
class KVR_API RBTriangle : public Triangle {
    KVR_ALLOCATION_OPERATORS("RBTriangle")

public:
    RBTriangle() = default;
    /// The arguments run vertices, index, extra data, material.
    RBTriangle(
        const Point& p0, const Point& p1, const Point& p2, int triangleIndex, int extraData, RBMaterial* material)
        : Triangle(p0, p1, p2)
        , m_triangleIndex(triangleIndex)
        , m_material(material)
        , m_extraData(extraData)
    {
    }

    int getTriangleIndex() const { return m_triangleIndex; }
    RBMaterial* getMaterial() const { return m_material; }
    int getExtraData() const { return m_extraData; }

    /// Whether the points make a triangle that collision can use: no edge shorter than the
    /// square root of the float epsilon and no two edges within about 0.1 degrees of parallel.
    static bool isValid(const Point& a, const Point& b, const Point& c);

private:
    int m_triangleIndex = 0;
    RBMaterial* m_material = nullptr;
    int m_extraData = 0;
};

} // namespace kvr
