// The box against triangle sources: a distance query per triangle, and for an overlapping one
// the axis of least penetration among the box's faces, the triangle's face and the cross
// products of their edges, with contact points from clipping along it.

#include "kvr_mathutil.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "rigidbody/collision/kvr_overlapgap.h"
#include "rigidbody/kvr_clippedtriangle.h"
#include "rigidbody/kvr_gjk.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcustomtrianglemeshcollisiondetector.h"
#include "rigidbody/kvr_rbtrianglecache.h"
#include "rigidbody/kvr_slabclipping.h"

#include <cmath>
#include <utility>

namespace kvr {

namespace {

constexpr unsigned int kBoxContacts = 4;
/// Distance-query passes per triangle.
constexpr unsigned int kBoxPasses = 1000;
/// The clipping cube's half diagonal grows by this many epsilons on each axis.
constexpr float kCubeEpsilons = 2.0f;
/// An apart pair is moved together by this share of the epsilon from each side.
constexpr float kApartShare = 0.25f;
/// A box axis whose component along the triangle's normal is below this lies along the face.
constexpr float kAlongFace = 0.1f;
/// Room for a clipped polygon.
constexpr int kMaximumPoints = 20;
/// Below this the clipping and line tests count a difference as none.
constexpr float kClipTolerance = 0.001f;
/// The weight of a face axis: a touch above 1, so that a face wins over an edge pair of the same
/// depth.
constexpr float kFaceWeight = 1.00000095f;
/// Edge-pair axes shorter than this (squared) are nearly parallel edges and not candidates.
constexpr float kLeastWeight = 0.0002f;
/// Candidate axes: three box faces, the triangle's face, nine edge pairs.
constexpr int kAxisCount = 13;
constexpr int kTriangleFaceAxis = 4;
constexpr int kFirstEdgeAxis = 5;
/// A gap whose direction has more than this cosine with a box axis and with the triangle's
/// normal lies between a face and the triangle.
constexpr float kFacingCosine = 0.99f;

/// The box as the distance query sees it, in its own frame.
struct BoxShape {
    Point corner;
    Point support(const Vector& direction, const Point&) const { return RBBoxGeometry::supportOf(corner, direction); }
};

float signOf(float x) { return x >= 0.0f ? 1.0f : -1.0f; }

Vector absOf(const Vector& v) { return Vector(std::fabs(v.getX()), std::fabs(v.getY()), std::fabs(v.getZ())); }

/// X_j x e: the cross product of box axis j with the vector e.
Vector boxAxisCross(int j, const Vector& e)
{
    if (j == 0)
        return Vector(0.0f, -e.getZ(), e.getY());
    if (j == 1)
        return Vector(e.getZ(), 0.0f, -e.getX());
    return Vector(-e.getY(), e.getX(), 0.0f);
}

struct AxisRecord {
    float separation;
    float weight;
    float sign;
};

/// The signed number (1 to 13) of the axis along which the triangle (box frame) overlaps the box
/// of half sizes `h` least, or of the first that separates them; the sign tells on which side of
/// the box the triangle lies.
int findSeparatingAxis(const Point* v, const Vector& h)
{
    AxisRecord records[kAxisCount];

    // The triangle's face.
    const Direction normal(v[0].getVectorTo(v[1]).cross(v[0].getVectorTo(v[2])), false);
    const float offset = normal.dot(Vector(v[0]));
    records[3] = {std::fabs(offset) - absOf(normal).dot(h), kFaceWeight, signOf(offset)};
    if (records[3].separation > 0.0f)
        return int(kTriangleFaceAxis * records[3].sign);

    // The box's faces.
    Vector low(v[0]), high(v[0]);
    for (int i = 1; i < 3; ++i)
        for (int axis = 0; axis < 3; ++axis) {
            low.set(axis, std::fmin(low.get(axis), v[i].get(axis)));
            high.set(axis, std::fmax(high.get(axis), v[i].get(axis)));
        }
    const Vector centre = (low + high) * 0.5f;
    const Vector half = (high - low) * 0.5f;
    for (int j = 0; j < 3; ++j) {
        records[j] = {std::fabs(centre.get(j)) - half.get(j) - h.get(j), kFaceWeight, signOf(centre.get(j))};
        if (records[j].separation > 0.0f)
            return int(float(j + 1) * records[j].sign);
    }

    // The nine edge pairs, with half edges and the midpoints of the triangle's edges.
    const Point middle[3] = {v[1] + v[1].getVectorTo(v[2]) * 0.5f, v[2] + v[2].getVectorTo(v[0]) * 0.5f,
        v[0] + v[0].getVectorTo(v[1]) * 0.5f};
    const Vector halfEdge[3]
        = {middle[1].getVectorTo(middle[2]), middle[2].getVectorTo(middle[0]), middle[0].getVectorTo(middle[1])};
    for (int k = 0; k < 3; ++k) {
        const Vector& e = halfEdge[k];
        const Vector projection = Vector(middle[(k + 1) % 3]).cross(e);
        const Vector width = absOf(halfEdge[(k + 1) % 3].cross(e));
        const Vector a = absOf(e);
        const float reach[3] = {a.getY() * h.getZ() + a.getZ() * h.getY(), a.getZ() * h.getX() + a.getX() * h.getZ(),
            a.getX() * h.getY() + a.getY() * h.getX()};
        for (int j = 0; j < 3; ++j) {
            AxisRecord& record = records[kFirstEdgeAxis - 1 + 3 * k + j];
            record.separation = std::fabs(projection.get(j)) - width.get(j) - reach[j];
            record.sign = signOf(projection.get(j));
            record.weight = boxAxisCross(j, e).getLengthSquared();
            if (record.separation > 0.0f)
                return int(float(kFirstEdgeAxis + 3 * k + j) * record.sign);
        }
    }

    // Overlapping on every axis: the least normalised depth, the earlier on a tie.
    int best = 0;
    float bestSquared = kFloatMax;
    float bestWeight = 1.0f;
    for (int k = 0; k < kAxisCount; ++k) {
        const AxisRecord& record = records[k];
        if (record.weight < kLeastWeight)
            continue;
        const float squared = record.separation * record.separation;
        if (squared * bestWeight < bestSquared * record.weight) {
            best = k;
            bestSquared = squared;
            bestWeight = record.weight;
        }
    }
    return int(float(best + 1) * records[best].sign);
}

/// The point of the line through p0 and p1 closest to the line through q0 and q1; q0 for lines
/// that are nearly parallel.
Point closestPointOfLines(const Point& p0, const Point& p1, const Point& q0, const Point& q1)
{
    const Vector u = p0.getVectorTo(p1);
    const Vector w = q1.getVectorTo(q0);
    const Vector r = q0.getVectorTo(p0);
    const float a = u.dot(u), b = u.dot(w), c = w.dot(w), d = u.dot(r), e = w.dot(r);
    const float denominator = b * b - a * c;
    if (std::fabs(denominator) < kClipTolerance)
        return q0;
    return p0 + u * ((c * d - e * b) / denominator);
}

/// Keeps the part of the polygon where (p - a) . m >= 0, in place.
void clipPolygonByPlane(const Point& a, const Vector& m, Point* points, int* count)
{
    Point kept[kMaximumPoints];
    int written = 0;
    if (*count == 0)
        return;
    Point previous = points[*count - 1];
    float previousDistance = m.dot(a.getVectorTo(previous));
    for (int i = 0; i < *count; ++i) {
        const Point current = points[i];
        const float distance = m.dot(a.getVectorTo(current));
        if (previousDistance >= 0.0f && written < kMaximumPoints)
            kept[written++] = previous;
        if (std::fabs(distance - previousDistance) >= kClipTolerance && (previousDistance >= 0.0f) != (distance >= 0.0f)
            && written < kMaximumPoints)
            kept[written++]
                = previous + previous.getVectorTo(current) * (-previousDistance / (distance - previousDistance));
        previous = current;
        previousDistance = distance;
    }
    for (int i = 0; i < written; ++i)
        points[i] = kept[i];
    *count = written;
}

/// Keeps the part of the segment where (p - a) . m >= 0, in place; true when nothing is left.
bool clipSegmentByPlane(const Point& a, const Vector& m, Point* p0, Point* p1)
{
    float d0 = m.dot(a.getVectorTo(*p0));
    float d1 = m.dot(a.getVectorTo(*p1));
    if (d0 > d1) {
        std::swap(*p0, *p1);
        std::swap(d0, d1);
    }
    if (d1 - d0 < kClipTolerance)
        return d0 <= 0.0f;
    if (d1 < 0.0f)
        return true;
    if (d0 < 0.0f)
        *p0 = *p0 + p0->getVectorTo(*p1) * (-d0 / (d1 - d0));
    return false;
}

/// The triangle's vertices in the box's frame, `objectInTriangle` being the box's frame in the
/// triangle source's.
void inBoxFrame(const RBTriangle& triangle, const Frame& objectInTriangle, Point (&vertices)[3])
{
    for (unsigned int i = 0; i < 3; ++i)
        vertices[i] = objectInTriangle.transformToLocal(triangle.getVertex(i));
}

} // namespace

RBBoxCustomTriangleMeshDetector::RBBoxCustomTriangleMeshDetector()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className());
}

RBBoxCustomTriangleMeshDetector::~RBBoxCustomTriangleMeshDetector() = default;

void RBBoxCustomTriangleMeshDetector::onInsert()
{
    RBCustomTriangleMeshCollisionDetector::onInsert();
    getTriangleContactManager()->getContactManager()->setMaximumContactCount(kBoxContacts);
}

void RBBoxCustomTriangleMeshDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kDetectorBoxTriangle);
    RBCustomTriangleMeshCollisionDetector::onInteract(dt);
    const RBGeometry* geometry = getRBElement2()->getGeometry();
    if (!hasDynamicBody() || !geometry) {
        finish();
        return;
    }

    const BoxShape box {static_cast<const RBBoxGeometry*>(geometry)->getCorner()};
    const Vector half(box.corner);
    const float epsilon = getCollisionEpsilon();
    const Frame& triangleFrame = getTriangleFrame();
    const Frame& objectFrame = getObjectFrame();
    const Point centre = getObjectInTriangleFrame().getOrigin();
    const float growth = kCubeEpsilons * epsilon;
    const float halfSize = (half + Vector(growth, growth, growth)).getLength();
    // Every query of the pass runs between the same two frames.
    const Frame triangleInObject = objectFrame.transformToLocal(triangleFrame);

    while (const RBCachedTriangle* cached = getNextTriangle()) {
        const RBTriangle& triangle = cached->getRBTriangle();
        if (!cached->isValid())
            continue;
        const ClippedTriangle clipped(triangle, centre, halfSize);
        const GJK<ClippedTriangle, BoxShape> query(triangleFrame, objectFrame, triangleInObject, &clipped, &box,
            clipped.getFirstVertex(), Point(), kBoxPasses, true);
        if (!query.intersects()) {
            const Direction normal(query.getClosestVector(), false);
            if (normal.isZero())
                continue;
            // A little apart, with the triangle's face along the box: the box's nearest corner,
            // edge or face cut to the triangle, as when they overlap.
            const bool near = normal.getOriginalLength() - 2.0f * kApartShare * epsilon <= getMaximumMovement();
            const int facing = near ? facingAxis(cached->getNormal(), objectFrame.transformToLocal(-normal)) : 0;
            if ((facing == kTriangleFaceAxis || facing == -kTriangleFaceAxis)
                && reportPenetration(triangle, half, epsilon, facing) > 0)
                continue;
            Point onTriangle;
            Point onBox;
            query.getClosestPoints(onTriangle, onBox);
            const Vector shift = normal * (kApartShare * epsilon);
            const bool alongFace = reportClosestPoint(triangleFrame.transformToParent(onTriangle) + shift,
                objectFrame.transformToParent(onBox) - shift, normal, -1.0f, -1.0f);
            // A box face along the triangle: besides the nearest pair, the face's corners over
            // the triangle, so that a box resting on a mesh is held at its corners and not at
            // one point a triangle, wherever the distance query ends.
            if (alongFace && facing != 0 && facing != kTriangleFaceAxis && facing != -kTriangleFaceAxis)
                reportFaceCorners(triangle, half, epsilon, facing);
            continue;
        }
        reportPenetration(triangle, half, epsilon, 0);
    }
    finish();
}

void RBBoxCustomTriangleMeshDetector::reportFaceCorners(
    const RBTriangle& triangle, const Vector& half, float epsilon, int facing)
{
    Point v[3];
    inBoxFrame(triangle, getObjectInTriangleFrame(), v);
    const Vector faceNormal = v[0].getVectorTo(v[1]).cross(v[0].getVectorTo(v[2]));
    const int axis = (facing < 0 ? -facing : facing) - 1;
    Vector towards;
    towards.set(axis, facing < 0 ? -1.0f : 1.0f);
    const float approach = faceNormal.dot(towards);
    if (std::fabs(approach) < kFloatEpsilon)
        return;
    const Frame& objectFrame = getObjectFrame();
    const Direction normal
        = objectFrame.transformToParent(Direction(-towards.getX(), -towards.getY(), -towards.getZ(), true));
    const Vector shift = Vector(normal) * (kApartShare * epsilon);
    const int u = (axis + 1) % 3;
    const int w = (axis + 2) % 3;
    const Vector side[3] = {v[0].getVectorTo(v[1]), v[1].getVectorTo(v[2]), v[2].getVectorTo(v[0])};
    for (int k = 0; k < 4; ++k) {
        Point corner;
        corner.set(axis, towards.get(axis) * half.get(axis));
        corner.set(u, k & 1 ? half.get(u) : -half.get(u));
        corner.set(w, k & 2 ? half.get(w) : -half.get(w));
        // Along the face's axis onto the triangle's plane, and over the triangle.
        const Point onPlane = corner + towards * (faceNormal.dot(corner.getVectorTo(v[0])) / approach);
        bool over = true;
        for (int i = 0; i < 3 && over; ++i)
            over = side[i].cross(v[i].getVectorTo(onPlane)).dot(faceNormal) >= 0.0f;
        if (over)
            reportAlongFace(
                objectFrame.transformToParent(onPlane) + shift, objectFrame.transformToParent(corner) - shift, normal);
    }
}

int RBBoxCustomTriangleMeshDetector::facingAxis(const Direction& triangleNormal, const Direction& towardsTriangle) const
{
    const Frame& objectInTriangle = getObjectInTriangleFrame();
    const Direction faceNormal = objectInTriangle.transformToLocal(triangleNormal);
    // Both ways: the gap must run along a box axis and along the triangle's normal.
    if (std::fabs(towardsTriangle.dot(faceNormal)) <= kFacingCosine)
        return 0;
    for (int j = 0; j < 3; ++j) {
        const float along = towardsTriangle.get(j);
        if (std::fabs(along) > kFacingCosine)
            return along > 0.0f ? j + 1 : -(j + 1);
    }
    return towardsTriangle.dot(faceNormal) > 0.0f ? kTriangleFaceAxis : -kTriangleFaceAxis;
}

int RBBoxCustomTriangleMeshDetector::reportPenetration(
    const RBTriangle& triangle, const Vector& half, float epsilon, int forcedAxis)
{
    Point v[3];
    inBoxFrame(triangle, getObjectInTriangleFrame(), v);
    const Direction faceNormal(v[0].getVectorTo(v[1]).cross(v[0].getVectorTo(v[2])), false);
    if (faceNormal.isZero())
        return 0;

    int axis = forcedAxis != 0 ? forcedAxis : findSeparatingAxis(v, half);
    const bool flipped = axis < 0;
    if (flipped)
        axis = -axis;

    // The normal from the box towards the triangle, box frame.
    const Vector edge[3] = {v[1].getVectorTo(v[2]), v[2].getVectorTo(v[0]), v[0].getVectorTo(v[1])};
    Direction towardsTriangle;
    if (axis <= 3)
        towardsTriangle = Direction(axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f, axis == 3 ? 1.0f : 0.0f, true);
    else if (axis == kTriangleFaceAxis)
        towardsTriangle = faceNormal;
    else
        towardsTriangle
            = Direction(boxAxisCross((axis - kFirstEdgeAxis) % 3, edge[(axis - kFirstEdgeAxis) / 3]), false);
    if (flipped)
        towardsTriangle = -towardsTriangle;
    if (towardsTriangle.isZero())
        return 0;
    const Vector n(towardsTriangle);
    const BoxShape box {Point(half)};
    const Point deepest = box.support(n, Point());

    // The contact points and the plane their depth is measured from, by the kind of axis.
    Point points[kMaximumPoints];
    int count = 0;
    Point planePoint;
    Vector planeNormal;
    if (axis <= 3) {
        // A box face: the triangle clipped to the face's side slabs.
        for (int i = 0; i < 3; ++i)
            points[count++] = v[i];
        for (int slab = 0; slab < 3; ++slab)
            if (slab != axis - 1)
                clipPolygonToBox(slab, half, points, &count);
        planePoint = deepest;
        planeNormal = n;
    } else if (axis >= kFirstEdgeAxis) {
        // A box edge against a triangle edge: the point of the box edge nearest to it.
        const int j = (axis - kFirstEdgeAxis) % 3;
        const int k = (axis - kFirstEdgeAxis) / 3;
        Point otherEnd = deepest;
        otherEnd.set(j, -deepest.get(j));
        points[count++] = closestPointOfLines(deepest, otherEnd, v[(k + 1) % 3], v[(k + 2) % 3]);
        planePoint = v[(k + 2) % 3];
        planeNormal = -n;
    } else {
        // The triangle's face: the box's deepest corner, edge or face, cut to the triangle's
        // side planes.
        points[count++] = deepest;
        for (int c = 0; c < 3; ++c)
            if (std::fabs(n.get(c)) < kAlongFace) {
                Point other = deepest;
                other.set(c, -deepest.get(c));
                points[count++] = other;
            }
        Vector side[3];
        for (int i = 0; i < 3; ++i) {
            side[i] = v[i].getVectorTo(v[(i + 1) % 3]).cross(Vector(faceNormal));
            if (side[i].dot(v[i].getVectorTo(v[(i + 2) % 3])) < 0.0f)
                side[i] = -side[i];
        }
        if (count == 3) {
            const Point quad[4] = {points[0], points[1], points[1] + points[0].getVectorTo(points[2]), points[2]};
            count = 4;
            for (int i = 0; i < 4; ++i)
                points[i] = quad[i];
            for (int i = 0; i < 3; ++i)
                clipPolygonByPlane(v[i], side[i], points, &count);
        } else if (count == 2) {
            for (int i = 0; i < 3; ++i)
                if (clipSegmentByPlane(v[i], side[i], &points[0], &points[1]))
                    return 0;
        } else {
            for (int i = 0; i < 3; ++i)
                if (side[i].dot(v[i].getVectorTo(deepest)) < 0.0f)
                    return 0;
        }
        planePoint = v[0];
        planeNormal = -n;
    }

    // Only the points that the step can bring into touch speak for the triangle, or else the
    // nearest alone: a far corner of a pyramid's face under a box must not void the tip that
    // holds the box up.
    if (count == 0)
        return 0;
    float depths[kMaximumPoints] = {};
    int nearest = 0;
    for (int i = 0; i < count; ++i) {
        depths[i] = rowSeparation(planeNormal.dot(planePoint.getVectorTo(points[i])), epsilon);
        if (depths[i] < depths[nearest])
            nearest = i;
    }
    const float reach = kvr::max(depths[nearest], getMaximumMovement());
    const Frame& objectFrame = getObjectFrame();
    const Direction worldTowardsTriangle = objectFrame.transformToParent(towardsTriangle);
    // The nearest first: when it counts as the triangle's face, so do the rest, which share
    // its normal, and they need only their contacts.
    auto report = [&](int i, bool alongFace) {
        const Point point = objectFrame.transformToParent(points[i]);
        const Vector halfGap = worldTowardsTriangle * (0.5f * depths[i]);
        if (alongFace) {
            reportAlongFace(point + halfGap, point - halfGap, -worldTowardsTriangle);
            return true;
        }
        return reportClosestPoint(point + halfGap, point - halfGap, -worldTowardsTriangle, -1.0f, -1.0f);
    };
    const bool alongFace = report(nearest, false);
    int reported = 1;
    for (int i = 0; i < count; ++i)
        if (i != nearest && depths[i] <= reach) {
            report(i, alongFace);
            ++reported;
        }
    return reported;
}

} // namespace kvr
