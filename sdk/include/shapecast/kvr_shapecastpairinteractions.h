#pragma once

#include "rigidbody/kvr_rbsupporthint.h"
#include "rigidbody/kvr_rbtrianglemanager.h"
#include "shapecast/kvr_shapecastelement.h"
#include "shapecast/kvr_shapecastinteraction.h"

namespace kvr {

class RBBoxGeometry;
class RBCapsuleGeometry;
class RBSphereGeometry;

// The pair casts against rigid-body elements, one leaf class for each pair of element ids that
// the shape-cast module registers, over three shared forms. A pair whose target has no geometry
// of its kind hits nothing.

/// Where a convex cast starts its support search on the target: nowhere in particular for the
/// shapes whose support is closed-form, a vertex of the polyhedron (kept valid across reloads).
template <class Geometry> struct ShapeCastTargetHint {
    using Type = Point;
};
template <> struct ShapeCastTargetHint<RBConvexPolyhedronGeometry> {
    using Type = RBSupportHint;
};

/// A convex shape (`CastElement`: sphere, capsule or box) swept against a convex rigid-body
/// shape: one distance-based ray cast of the two support mappings. A hit counts only before the
/// limit, not at it; a start in contact or overlapping hits at length 0 with the zero normal.
template <class CastElement, class Geometry> class ConvexShapeCastRBInteraction : public ShapeCastInteraction {
public:
    ~ConvexShapeCastRBInteraction() override;

protected:
    ConvexShapeCastRBInteraction();
    ConvexShapeCastRBInteraction(const ConvexShapeCastRBInteraction& other);
    ConvexShapeCastRBInteraction& operator=(const ConvexShapeCastRBInteraction& other);

    void onInsert() override;
    bool forceCast(float limit, float* length, Point* point, Direction* normal, int* remoteData, int* localData,
        int* extraRemoteData) override;

private:
    Point m_hintA;
    typename ShapeCastTargetHint<Geometry>::Type m_hintB;
};

/// A convex shape swept against a triangle mesh or any other triangle source: one ray cast per
/// triangle near the sweep, each only up to the closest hit so far. The remote data words are the
/// triangle's index and extra data word. The normal is the triangle's own wherever the shape, at
/// its hit, lies wholly in front of the triangle's plane, so that edges between the triangles of
/// one surface do not tilt it; at an edge met from beside the plane it points from the edge. The triangles near the
/// sweep are kept between casts, for a region half as large again as the sweep's box within the mesh.
template <class CastElement> class ConvexShapeCastRBCustomTriangleMeshInteraction : public ShapeCastInteraction {
public:
    ~ConvexShapeCastRBCustomTriangleMeshInteraction() override;

protected:
    ConvexShapeCastRBCustomTriangleMeshInteraction();
    ConvexShapeCastRBCustomTriangleMeshInteraction(const ConvexShapeCastRBCustomTriangleMeshInteraction& other);
    ConvexShapeCastRBCustomTriangleMeshInteraction& operator=(
        const ConvexShapeCastRBCustomTriangleMeshInteraction& other);

    void onInsert() override;
    /// Lets go of the held triangles.
    void onRemove() override;
    bool forceCast(float limit, float* length, Point* point, Direction* normal, int* remoteData, int* localData,
        int* extraRemoteData) override;

private:
    RBTriangleManager<float> m_triangleManager;
};

extern template class KVR_API ConvexShapeCastRBInteraction<SphereShapeCastElement, RBSphereGeometry>;
extern template class KVR_API ConvexShapeCastRBInteraction<SphereShapeCastElement, RBCapsuleGeometry>;
extern template class KVR_API ConvexShapeCastRBInteraction<SphereShapeCastElement, RBBoxGeometry>;
extern template class KVR_API ConvexShapeCastRBInteraction<SphereShapeCastElement, RBConvexPolyhedronGeometry>;
extern template class KVR_API ConvexShapeCastRBInteraction<CapsuleShapeCastElement, RBSphereGeometry>;
extern template class KVR_API ConvexShapeCastRBInteraction<CapsuleShapeCastElement, RBCapsuleGeometry>;
extern template class KVR_API ConvexShapeCastRBInteraction<CapsuleShapeCastElement, RBBoxGeometry>;
extern template class KVR_API ConvexShapeCastRBInteraction<CapsuleShapeCastElement, RBConvexPolyhedronGeometry>;
extern template class KVR_API ConvexShapeCastRBInteraction<BoxShapeCastElement, RBSphereGeometry>;
extern template class KVR_API ConvexShapeCastRBInteraction<BoxShapeCastElement, RBCapsuleGeometry>;
extern template class KVR_API ConvexShapeCastRBInteraction<BoxShapeCastElement, RBBoxGeometry>;
extern template class KVR_API ConvexShapeCastRBInteraction<BoxShapeCastElement, RBConvexPolyhedronGeometry>;
extern template class KVR_API ConvexShapeCastRBCustomTriangleMeshInteraction<SphereShapeCastElement>;
extern template class KVR_API ConvexShapeCastRBCustomTriangleMeshInteraction<CapsuleShapeCastElement>;
extern template class KVR_API ConvexShapeCastRBCustomTriangleMeshInteraction<BoxShapeCastElement>;

/// A point swept against any rigid-body shape but a height field: the shape's own segment query
/// along the ray, cut to the target's bounding sphere. A hit exactly at the limit counts. A start
/// inside a convex shape hits at a negative length, the way back to where the ray entered, with
/// the point behind the start. Against a triangle mesh the remote data words are the triangle's
/// index and extra data word.
class KVR_API PointShapeCastRBInteraction : public ShapeCastInteraction {
    KVR_ITEM(PointShapeCastRBInteraction, ShapeCastInteraction)

public:
    PointShapeCastRBInteraction();
    PointShapeCastRBInteraction(const PointShapeCastRBInteraction& other) = default;
    PointShapeCastRBInteraction& operator=(const PointShapeCastRBInteraction& other) = default;
    ~PointShapeCastRBInteraction() override;

protected:
    bool forceCast(float limit, float* length, Point* point, Direction* normal, int* remoteData, int* localData,
        int* extraRemoteData) override;
};

/// A sphere swept against a sphere.
class KVR_API SphereShapeCastRBSphereInteraction
    : public ConvexShapeCastRBInteraction<SphereShapeCastElement, RBSphereGeometry> {
    using Base = ConvexShapeCastRBInteraction<SphereShapeCastElement, RBSphereGeometry>;
    KVR_ITEM(SphereShapeCastRBSphereInteraction, Base)

public:
    SphereShapeCastRBSphereInteraction();
    SphereShapeCastRBSphereInteraction(const SphereShapeCastRBSphereInteraction& other) = default;
    SphereShapeCastRBSphereInteraction& operator=(const SphereShapeCastRBSphereInteraction& other) = default;
    ~SphereShapeCastRBSphereInteraction() override;
};

/// A sphere swept against a capsule.
class KVR_API SphereShapeCastRBCapsuleInteraction
    : public ConvexShapeCastRBInteraction<SphereShapeCastElement, RBCapsuleGeometry> {
    using Base = ConvexShapeCastRBInteraction<SphereShapeCastElement, RBCapsuleGeometry>;
    KVR_ITEM(SphereShapeCastRBCapsuleInteraction, Base)

public:
    SphereShapeCastRBCapsuleInteraction();
    SphereShapeCastRBCapsuleInteraction(const SphereShapeCastRBCapsuleInteraction& other) = default;
    SphereShapeCastRBCapsuleInteraction& operator=(const SphereShapeCastRBCapsuleInteraction& other) = default;
    ~SphereShapeCastRBCapsuleInteraction() override;
};

/// A sphere swept against a box.
class KVR_API SphereShapeCastRBBoxInteraction
    : public ConvexShapeCastRBInteraction<SphereShapeCastElement, RBBoxGeometry> {
    using Base = ConvexShapeCastRBInteraction<SphereShapeCastElement, RBBoxGeometry>;
    KVR_ITEM(SphereShapeCastRBBoxInteraction, Base)

public:
    SphereShapeCastRBBoxInteraction();
    SphereShapeCastRBBoxInteraction(const SphereShapeCastRBBoxInteraction& other) = default;
    SphereShapeCastRBBoxInteraction& operator=(const SphereShapeCastRBBoxInteraction& other) = default;
    ~SphereShapeCastRBBoxInteraction() override;
};

/// A sphere swept against a convex polyhedron.
class KVR_API SphereShapeCastRBConvexPolyhedronInteraction
    : public ConvexShapeCastRBInteraction<SphereShapeCastElement, RBConvexPolyhedronGeometry> {
    using Base = ConvexShapeCastRBInteraction<SphereShapeCastElement, RBConvexPolyhedronGeometry>;
    KVR_ITEM(SphereShapeCastRBConvexPolyhedronInteraction, Base)

public:
    SphereShapeCastRBConvexPolyhedronInteraction();
    SphereShapeCastRBConvexPolyhedronInteraction(const SphereShapeCastRBConvexPolyhedronInteraction& other) = default;
    SphereShapeCastRBConvexPolyhedronInteraction& operator=(const SphereShapeCastRBConvexPolyhedronInteraction& other)
        = default;
    ~SphereShapeCastRBConvexPolyhedronInteraction() override;
};

/// A sphere swept against a triangle source.
class KVR_API SphereShapeCastRBCustomTriangleMeshInteraction
    : public ConvexShapeCastRBCustomTriangleMeshInteraction<SphereShapeCastElement> {
    using Base = ConvexShapeCastRBCustomTriangleMeshInteraction<SphereShapeCastElement>;
    KVR_ITEM(SphereShapeCastRBCustomTriangleMeshInteraction, Base)

public:
    SphereShapeCastRBCustomTriangleMeshInteraction();
    SphereShapeCastRBCustomTriangleMeshInteraction(const SphereShapeCastRBCustomTriangleMeshInteraction& other)
        = default;
    SphereShapeCastRBCustomTriangleMeshInteraction& operator=(
        const SphereShapeCastRBCustomTriangleMeshInteraction& other)
        = default;
    ~SphereShapeCastRBCustomTriangleMeshInteraction() override;
};

/// A capsule swept against a sphere.
class KVR_API CapsuleShapeCastRBSphereInteraction
    : public ConvexShapeCastRBInteraction<CapsuleShapeCastElement, RBSphereGeometry> {
    using Base = ConvexShapeCastRBInteraction<CapsuleShapeCastElement, RBSphereGeometry>;
    KVR_ITEM(CapsuleShapeCastRBSphereInteraction, Base)

public:
    CapsuleShapeCastRBSphereInteraction();
    CapsuleShapeCastRBSphereInteraction(const CapsuleShapeCastRBSphereInteraction& other) = default;
    CapsuleShapeCastRBSphereInteraction& operator=(const CapsuleShapeCastRBSphereInteraction& other) = default;
    ~CapsuleShapeCastRBSphereInteraction() override;
};

/// A capsule swept against a capsule.
class KVR_API CapsuleShapeCastRBCapsuleInteraction
    : public ConvexShapeCastRBInteraction<CapsuleShapeCastElement, RBCapsuleGeometry> {
    using Base = ConvexShapeCastRBInteraction<CapsuleShapeCastElement, RBCapsuleGeometry>;
    KVR_ITEM(CapsuleShapeCastRBCapsuleInteraction, Base)

public:
    CapsuleShapeCastRBCapsuleInteraction();
    CapsuleShapeCastRBCapsuleInteraction(const CapsuleShapeCastRBCapsuleInteraction& other) = default;
    CapsuleShapeCastRBCapsuleInteraction& operator=(const CapsuleShapeCastRBCapsuleInteraction& other) = default;
    ~CapsuleShapeCastRBCapsuleInteraction() override;
};

/// A capsule swept against a box.
class KVR_API CapsuleShapeCastRBBoxInteraction
    : public ConvexShapeCastRBInteraction<CapsuleShapeCastElement, RBBoxGeometry> {
    using Base = ConvexShapeCastRBInteraction<CapsuleShapeCastElement, RBBoxGeometry>;
    KVR_ITEM(CapsuleShapeCastRBBoxInteraction, Base)

public:
    CapsuleShapeCastRBBoxInteraction();
    CapsuleShapeCastRBBoxInteraction(const CapsuleShapeCastRBBoxInteraction& other) = default;
    CapsuleShapeCastRBBoxInteraction& operator=(const CapsuleShapeCastRBBoxInteraction& other) = default;
    ~CapsuleShapeCastRBBoxInteraction() override;
};

/// A capsule swept against a convex polyhedron.
class KVR_API CapsuleShapeCastRBConvexPolyhedronInteraction
    : public ConvexShapeCastRBInteraction<CapsuleShapeCastElement, RBConvexPolyhedronGeometry> {
    using Base = ConvexShapeCastRBInteraction<CapsuleShapeCastElement, RBConvexPolyhedronGeometry>;
    KVR_ITEM(CapsuleShapeCastRBConvexPolyhedronInteraction, Base)

public:
    CapsuleShapeCastRBConvexPolyhedronInteraction();
    CapsuleShapeCastRBConvexPolyhedronInteraction(const CapsuleShapeCastRBConvexPolyhedronInteraction& other) = default;
    CapsuleShapeCastRBConvexPolyhedronInteraction& operator=(const CapsuleShapeCastRBConvexPolyhedronInteraction& other)
        = default;
    ~CapsuleShapeCastRBConvexPolyhedronInteraction() override;
};

/// A capsule swept against a triangle source.
class KVR_API CapsuleShapeCastRBCustomTriangleMeshInteraction
    : public ConvexShapeCastRBCustomTriangleMeshInteraction<CapsuleShapeCastElement> {
    using Base = ConvexShapeCastRBCustomTriangleMeshInteraction<CapsuleShapeCastElement>;
    KVR_ITEM(CapsuleShapeCastRBCustomTriangleMeshInteraction, Base)

public:
    CapsuleShapeCastRBCustomTriangleMeshInteraction();
    CapsuleShapeCastRBCustomTriangleMeshInteraction(const CapsuleShapeCastRBCustomTriangleMeshInteraction& other)
        = default;
    CapsuleShapeCastRBCustomTriangleMeshInteraction& operator=(
        const CapsuleShapeCastRBCustomTriangleMeshInteraction& other)
        = default;
    ~CapsuleShapeCastRBCustomTriangleMeshInteraction() override;
};

/// A box swept against a sphere.
class KVR_API BoxShapeCastRBSphereInteraction
    : public ConvexShapeCastRBInteraction<BoxShapeCastElement, RBSphereGeometry> {
    using Base = ConvexShapeCastRBInteraction<BoxShapeCastElement, RBSphereGeometry>;
    KVR_ITEM(BoxShapeCastRBSphereInteraction, Base)

public:
    BoxShapeCastRBSphereInteraction();
    BoxShapeCastRBSphereInteraction(const BoxShapeCastRBSphereInteraction& other) = default;
    BoxShapeCastRBSphereInteraction& operator=(const BoxShapeCastRBSphereInteraction& other) = default;
    ~BoxShapeCastRBSphereInteraction() override;
};

/// A box swept against a capsule.
class KVR_API BoxShapeCastRBCapsuleInteraction
    : public ConvexShapeCastRBInteraction<BoxShapeCastElement, RBCapsuleGeometry> {
    using Base = ConvexShapeCastRBInteraction<BoxShapeCastElement, RBCapsuleGeometry>;
    KVR_ITEM(BoxShapeCastRBCapsuleInteraction, Base)

public:
    BoxShapeCastRBCapsuleInteraction();
    BoxShapeCastRBCapsuleInteraction(const BoxShapeCastRBCapsuleInteraction& other) = default;
    BoxShapeCastRBCapsuleInteraction& operator=(const BoxShapeCastRBCapsuleInteraction& other) = default;
    ~BoxShapeCastRBCapsuleInteraction() override;
};

/// A box swept against a box.
class KVR_API BoxShapeCastRBBoxInteraction : public ConvexShapeCastRBInteraction<BoxShapeCastElement, RBBoxGeometry> {
    using Base = ConvexShapeCastRBInteraction<BoxShapeCastElement, RBBoxGeometry>;
    KVR_ITEM(BoxShapeCastRBBoxInteraction, Base)

public:
    BoxShapeCastRBBoxInteraction();
    BoxShapeCastRBBoxInteraction(const BoxShapeCastRBBoxInteraction& other) = default;
    BoxShapeCastRBBoxInteraction& operator=(const BoxShapeCastRBBoxInteraction& other) = default;
    ~BoxShapeCastRBBoxInteraction() override;
};

/// A box swept against a convex polyhedron.
class KVR_API BoxShapeCastRBConvexPolyhedronInteraction
    : public ConvexShapeCastRBInteraction<BoxShapeCastElement, RBConvexPolyhedronGeometry> {
    using Base = ConvexShapeCastRBInteraction<BoxShapeCastElement, RBConvexPolyhedronGeometry>;
    KVR_ITEM(BoxShapeCastRBConvexPolyhedronInteraction, Base)

public:
    BoxShapeCastRBConvexPolyhedronInteraction();
    BoxShapeCastRBConvexPolyhedronInteraction(const BoxShapeCastRBConvexPolyhedronInteraction& other) = default;
    BoxShapeCastRBConvexPolyhedronInteraction& operator=(const BoxShapeCastRBConvexPolyhedronInteraction& other)
        = default;
    ~BoxShapeCastRBConvexPolyhedronInteraction() override;
};

/// A box swept against a triangle source.
class KVR_API BoxShapeCastRBCustomTriangleMeshInteraction
    : public ConvexShapeCastRBCustomTriangleMeshInteraction<BoxShapeCastElement> {
    using Base = ConvexShapeCastRBCustomTriangleMeshInteraction<BoxShapeCastElement>;
    KVR_ITEM(BoxShapeCastRBCustomTriangleMeshInteraction, Base)

public:
    BoxShapeCastRBCustomTriangleMeshInteraction();
    BoxShapeCastRBCustomTriangleMeshInteraction(const BoxShapeCastRBCustomTriangleMeshInteraction& other) = default;
    BoxShapeCastRBCustomTriangleMeshInteraction& operator=(const BoxShapeCastRBCustomTriangleMeshInteraction& other)
        = default;
    ~BoxShapeCastRBCustomTriangleMeshInteraction() override;
};

} // namespace kvr
