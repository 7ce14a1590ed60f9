#pragma once

#include "kvr_frame.h"
#include "rigidbody/kvr_rbcollisiondetector.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbtrianglecontactmanager.h"

namespace kvr {

class RBCachedTriangle;
class RBCustomTriangleMeshGeometry;

/// The base of the detectors of a convex shape against a triangle source (a triangle mesh, an
/// application's source or a height field), which is never taken as one convex shape but
/// triangle by triangle. After insertion element 1 is always the source and element 2 the shape.
///
/// Once a step the base fixes the two frames, puts a box around the shape in the source's frame,
/// swept by the step's relative motion, and bounds how far the two can close in the step. A
/// derived detector's step: `RBCustomTriangleMeshCollisionDetector::onInteract(dt)`; for each
/// triangle from `getNextTriangle` one or more `reportClosestPoint`; then `finish()`, also when
/// it examined nothing.
///
/// Rows carry the separation itself as their error, so that shapes come to rest touching the
/// mesh, and the triangle's index and extra data as geometry data 1 and extra geometry data 1.
/// A body or element moved from outside (its version changes) has every held triangle measured
/// again.
class KVR_API RBCustomTriangleMeshCollisionDetector : public RBCollisionDetector {
    KVR_ITEM(RBCustomTriangleMeshCollisionDetector, RBCollisionDetector)

public:
    RBCustomTriangleMeshCollisionDetector();
    /// A copy holds neither triangles nor rows, as its triangle contact manager does.
    RBCustomTriangleMeshCollisionDetector(const RBCustomTriangleMeshCollisionDetector& other);
    RBCustomTriangleMeshCollisionDetector& operator=(const RBCustomTriangleMeshCollisionDetector& other);
    ~RBCustomTriangleMeshCollisionDetector() override;

    /// True while the contact manager holds a row.
    bool hasContact() const override;
    void collectConstraints(Array<RBConstraint*>* constraints) override;
    /// Also switches the contact manager's approach-speed term on (weight 1) or off.
    void setVelocityTest(bool on) override;

    RBCustomTriangleMeshGeometry* getCustomTriangleMeshGeometry() const;
    RBTriangleContactManager* getTriangleContactManager() { return &m_triangleContactManager; }

    /// The running step's frames: the source's and the shape's global geometry frames, and the
    /// shape's frame expressed in the source's.
    static const Frame& getTriangleFrame() { return s_triangleFrame; }
    static const Frame& getObjectFrame() { return s_objectFrame; }
    static const Frame& getObjectInTriangleFrame() { return s_objectInTriangleFrame; }
    /// The running step's bound (m) on how far the two can close, collision epsilon included.
    static float getMaximumMovement() { return s_maximumMovement; }

protected:
    /// Puts the source first and hands it to the triangle contact manager.
    void onInsert() override;
    /// Releases the triangles and gives the rows back.
    void onRemove() override;
    /// Also releases the triangles and rows, with their storage, unless the module keeps the
    /// rows of sleeping pairs.
    void onDeactivate() override;
    /// The step's set-up, which every derived step runs first.
    void onInteract(float dt) override;

    /// The next triangle (source's frame) that the shape may touch in this step, or null.
    const RBCachedTriangle* getNextTriangle() { return m_triangleContactManager.getNextTriangle(); }
    /// The current triangle's closest pair: `point1` on the triangle and `point2` on the shape,
    /// world space, `normal` the unit normal from the triangle towards the shape; `s`, `t` the
    /// barycentric parameters of `point1`, or negative when the detector has none. Records the
    /// closest feature and, when the separation is within the step bound, a contact. A zero
    /// normal reports nothing. True when the pair counted as the triangle's face along its
    /// normal: then further pairs of the triangle with the same normal, none nearer, may go
    /// to `reportAlongFace`. `round` says that the shape is round where it meets the triangle
    /// beside the face, as a cap does beyond the triangle's border: a lean off the face's normal
    /// is then the shape's own curvature and the pair keeps its border feature however small
    /// the lean.
    bool reportClosestPoint(
        const Point& point1, const Point& point2, const Direction& normal, float s, float t, bool round = false);
    /// Another pair of the current triangle with the normal that the last `reportClosestPoint`
    /// counted as the face: its contact alone, the feature and distance being known.
    void reportAlongFace(const Point& point1, const Point& point2, const Direction& normal);
    /// Ends every step: merges the pass into the rows and hands them to the module.
    void finish();

private:
    /// What the pass of the mesh detector that ran next after this one, in the step before,
    /// reads first and finds out of the caches: that detector, its held triangles' entries, the
    /// records of its kept points, and the other shape's element and body. Addresses only,
    /// never read through: this detector asks the caches for them as its own pass begins, so
    /// that they arrive while it works. An address that has since been given back costs a
    /// wasted request and nothing else.
    struct NextPass {
        const void* detector = nullptr;
        const void* entries = nullptr;
        const void* records = nullptr;
        const void* element = nullptr;
        const void* body = nullptr;
    };

    /// Asks the caches for what `m_nextPass` names, then tells the detector that ran before
    /// the one that ran last where that one's pass will read, and takes this detector's place
    /// in the run.
    void fetchNextPass();
    static void forgetPass(const RBCustomTriangleMeshCollisionDetector* detector);

    RBTriangleContactManager m_triangleContactManager;
    /// The four versions (both elements, both bodies) added up at the last step.
    unsigned int m_versionSum = 0;
    bool m_hasContact = false;
    NextPass m_nextPass;

    static Frame s_triangleFrame;
    static Frame s_objectFrame;
    static Frame s_objectInTriangleFrame;
    static float s_maximumMovement;
    /// The current triangle's normal in world space, as the last `reportClosestPoint` found it.
    static Direction s_faceNormal;
    static float s_timeStep;
    /// The other shape's body and material, which every contact of the pass names.
    static RigidBody* s_objectBody;
    static RBMaterial* s_objectMaterial;
    /// The mesh detectors whose passes ran last and the one before it; null once destroyed.
    static RBCustomTriangleMeshCollisionDetector* s_lastPass;
    static RBCustomTriangleMeshCollisionDetector* s_passBefore;
};

/// A sphere (element id 2) against a triangle source: one closest pair per triangle, from the
/// centre to the triangle's nearest point; at most one row per normal direction. A centre that
/// lies on a triangle is pushed out along the triangle's normal. The point of a row within the
/// epsilon is placed straight under the centre.
class KVR_API RBSphereCustomTriangleMeshDetector : public RBCustomTriangleMeshCollisionDetector {
    KVR_ITEM(RBSphereCustomTriangleMeshDetector, RBCustomTriangleMeshCollisionDetector)

public:
    RBSphereCustomTriangleMeshDetector();
    RBSphereCustomTriangleMeshDetector(const RBSphereCustomTriangleMeshDetector& other) = default;
    RBSphereCustomTriangleMeshDetector& operator=(const RBSphereCustomTriangleMeshDetector& other) = default;
    ~RBSphereCustomTriangleMeshDetector() override;

protected:
    void onInsert() override;
    void onInteract(float dt) override;
};

/// A capsule (element id 6) against a triangle source: one closest pair per triangle between
/// the core segment and the triangle; at most two rows per normal direction. A core that sinks
/// within about 0.95 radius of a triangle it crosses or meets with an end, and that is not
/// nearly parallel to it, is pushed out along the triangle's normal from the cap of its nearer
/// end; a capsule leaning on a ledge keeps the direction between the closest points. The points
/// of rows within the epsilon are placed on the line through the core along their normals.
class KVR_API RBCapsuleCustomTriangleMeshDetector : public RBCustomTriangleMeshCollisionDetector {
    KVR_ITEM(RBCapsuleCustomTriangleMeshDetector, RBCustomTriangleMeshCollisionDetector)

public:
    RBCapsuleCustomTriangleMeshDetector();
    RBCapsuleCustomTriangleMeshDetector(const RBCapsuleCustomTriangleMeshDetector& other) = default;
    RBCapsuleCustomTriangleMeshDetector& operator=(const RBCapsuleCustomTriangleMeshDetector& other) = default;
    ~RBCapsuleCustomTriangleMeshDetector() override;

protected:
    void onInsert() override;
    void onInteract(float dt) override;
};

/// A box (element id 7) against a triangle source: a distance query per triangle, on the part of
/// a large triangle near the box; apart, one pair that rests the shapes half an epsilon apart;
/// overlapping, the axis of least penetration among the box's faces, the triangle's face and the
/// nine products of their edges gives the contact points: the triangle clipped to a box face's
/// side slabs, the box's deepest corner, edge or face cut to the triangle's side planes, or the
/// nearest points of two edges. At most four rows per normal direction.
class KVR_API RBBoxCustomTriangleMeshDetector : public RBCustomTriangleMeshCollisionDetector {
    KVR_ITEM(RBBoxCustomTriangleMeshDetector, RBCustomTriangleMeshCollisionDetector)

public:
    RBBoxCustomTriangleMeshDetector();
    RBBoxCustomTriangleMeshDetector(const RBBoxCustomTriangleMeshDetector& other) = default;
    RBBoxCustomTriangleMeshDetector& operator=(const RBBoxCustomTriangleMeshDetector& other) = default;
    ~RBBoxCustomTriangleMeshDetector() override;

protected:
    void onInsert() override;
    void onInteract(float dt) override;

private:
    /// The triangle's contact points (triangle in the source's frame, `half` the box's half
    /// sizes) along the axis of least overlap, or along `forcedAxis` (signed, the numbering of
    /// the axis search) when it is not 0; how many were reported.
    int reportPenetration(const RBTriangle& triangle, const Vector& half, float epsilon, int forcedAxis);
    /// The signed axis along which a box face or the triangle's face (`faceNormal`, the
    /// triangle's normal in the source's frame) meets the other across a gap that runs
    /// `towardsTriangle` (box frame), or 0 when the gap runs along neither.
    int facingAxis(const Direction& faceNormal, const Direction& towardsTriangle) const;
    /// After the pair of a triangle that a box face (`facing`, signed box axis towards the
    /// triangle) lies along, a little apart: the contacts of that face's corners over it.
    void reportFaceCorners(const RBTriangle& triangle, const Vector& half, float epsilon, int facing);
};

/// A convex polyhedron (element id 3) against a triangle source: a distance query per triangle,
/// on the part of a large triangle near the polyhedron; apart, one pair that rests the shapes
/// half an epsilon apart; overlapping, the polyhedron's edges are clipped to the triangle's prism
/// and its deepest point on the shallower side of the triangle's plane is pushed out along the
/// plane's normal. At most three rows per normal direction. The support search starts where the
/// last one ended.
class KVR_API RBConvexPolyhedronCustomTriangleMeshDetector : public RBCustomTriangleMeshCollisionDetector {
    KVR_ITEM(RBConvexPolyhedronCustomTriangleMeshDetector, RBCustomTriangleMeshCollisionDetector)

public:
    RBConvexPolyhedronCustomTriangleMeshDetector();
    RBConvexPolyhedronCustomTriangleMeshDetector(const RBConvexPolyhedronCustomTriangleMeshDetector& other) = default;
    RBConvexPolyhedronCustomTriangleMeshDetector& operator=(const RBConvexPolyhedronCustomTriangleMeshDetector& other)
        = default;
    ~RBConvexPolyhedronCustomTriangleMeshDetector() override;

protected:
    void onInsert() override;
    void onInteract(float dt) override;

private:
    /// The overlapping triangle's push-out (triangle in the source's frame).
    void reportPenetration(const RBTriangle& triangle, const RBConvexPolyhedronGeometry* polyhedron, float epsilon);
    /// The push-out of least depth among the polyhedron's faces and, unless `side` is 0, out
    /// to the triangle's front (1) or back (-1), all in the polyhedron's frame: `corner` holds
    /// the triangle, `plane` its plane. False when the two do not overlap along one of them.
    static bool leastOverlap(const Point* corner, const Plane& plane, const RBConvexPolyhedronGeometry* polyhedron,
        float side, Point& deepest, Direction& outward, float& depth);

    RBConvexPolyhedronGeometry::Support m_support;
};

} // namespace kvr
