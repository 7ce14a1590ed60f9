// Box against box: the separating-axis test over the fifteen candidate axes, then the contacts
// of the axis it chose, made by clipping the facing feature of one box to a face of the other.

#include "rigidbody/kvr_rbboxdetector.h"

#include "kvr_direction.h"
#include "kvr_mathutil.h"
#include "kvr_obb.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_slabclipping.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace kvr {

namespace {

/// Added to every |rotation entry| of the separating-axis test, so that the cross product of two
/// nearly parallel edges, a vector near zero, never shows a separation made of rounding.
constexpr float kRotationSlack = 0.000001f;
/// Squared length of an edge cross product below which its axis is not a candidate for least
/// overlap: its direction is too uncertain to push along.
constexpr float kLeastEdgeWeight = 0.02f;
/// Starting value of the least-overlap search: larger than any squared overlap of boxes in use.
constexpr float kNoOverlapFound = 1000000.0f;
/// A component of the direction towards the reference face below this makes the incident
/// feature extend along that axis: a corner becomes an edge, an edge a face.
constexpr float kFlatComponent = 0.1f;
/// Lines whose 1 - cos² lies below this are taken as parallel by the line meeting points.
constexpr float kParallelLines = 0.001f;

/// Hash codes: the axis in the lowest four bits, the point's key above, and a bit for the
/// element order, so that no two contacts of a pair share a code.
constexpr int kHashPointStride = 16;
constexpr int kHashSwappedBit = 1024;

// A face contact's key names the point by the features that make it rather than by its place in
// the clipped polygon, whose first point and length change as the boxes shift by a hair: the
// sides of the reference face it was cut on, three values each (none, the lower, the upper), and
// the corner or edge of the incident feature it lies on, two bits.
constexpr int kKeySideValues = 3;
constexpr int kKeyIncidentValues = 4;
/// A point whose key is taken even so is known by its index, above every key of a place.
constexpr int kKeyByIndex = kKeySideValues * kKeySideValues * kKeyIncidentValues;
/// A corner of a cut rectangle is known by its quarter about the middle, above those.
constexpr int kKeyOfRectangleCorner = kKeyByIndex + kSlabPolygonMaxVertices;
/// A clipped point lies on its side within rounding, an unclipped one at most the slab tolerance
/// beyond it: halfway tells them apart.
constexpr float kCutPointBeyondSide = 0.5f * kSlabTolerance;
static_assert(kHashPointStride * (kKeyOfRectangleCorner + 4) <= kHashSwappedBit, "keys overlap the swap bit");
/// The keys of a face's corners in the order they are made, when none is cut: each one's side of
/// box 2's centre along the two flat axes, as `keyPoints` gives them.
constexpr int kWholeFaceKeys[4] = {3, 2, 0, 1};

/// The unit vector along coordinate axis `axis` (0 to 2).
Vector unitAlong(int axis)
{
    Vector unit;
    unit.set(axis, 1.0f);
    return unit;
}

const RBBoxGeometry* boxOf(const RBElement* element)
{
    return static_cast<const RBBoxGeometry*>(element->getGeometry());
}

/// Which rows and columns of the rotation an edge axis A_i × B_j reads: i and j with the two other
/// indices of each, in the order the test takes them. Looked up rather than worked out with
/// divisions, since the first test of a pair takes all nine edge axes.
struct EdgeAxisIndices {
    int i, i1, i2;
    int j, j1, j2;
};

constexpr EdgeAxisIndices edgeAxisIndices(int edge)
{
    const int i = edge % 3;
    const int j = edge / 3;
    return {i, (i + 1) % 3, (i + 2) % 3, j, (j + 1) % 3, (j + 2) % 3};
}

constexpr EdgeAxisIndices kEdgeAxes[9]
    = {edgeAxisIndices(0), edgeAxisIndices(1), edgeAxisIndices(2), edgeAxisIndices(3), edgeAxisIndices(4),
        edgeAxisIndices(5), edgeAxisIndices(6), edgeAxisIndices(7), edgeAxisIndices(8)};

/// The terms of the separating-axis test of box b against box a, in a's frame. The offset and
/// the extents come with the test; the rotation terms, nine dot products, only with
/// `measureRotation`, since a pair still apart along its last face axis of a needs one row.
class AxisTest {
public:
    AxisTest(const OBB& a, const OBB& b)
        : m_a(a)
        , m_b(b)
    {
        const Vector offset = a.getBase().transformTransposed(a.getOrigin().getVectorTo(b.getOrigin()));
        for (int i = 0; i < 3; ++i) {
            m_t[i] = offset.get(i);
            m_ea[i] = a.getExtent().get(i);
            m_eb[i] = b.getExtent().get(i);
        }
    }

    void measureRotation()
    {
        for (int i = 0; i < 3; ++i)
            measureRow(i, m_r[i], m_abs[i]);
    }

    /// The separation along a's face axis 1 + i, from row i of the rotation alone; what
    /// `separation` gives for that axis after `measureRotation`.
    float faceSeparationOfA(int i) const
    {
        float r[3];
        float abs[3];
        measureRow(i, r, abs);
        return faceSeparationOfA(i, abs);
    }

    /// How far the boxes lie apart along `axis` (1 to 15), times the axis's length; positive
    /// when it separates them. Needs `measureRotation`.
    float separation(int axis) const
    {
        if (axis < RBBoxDetector::kFirstFaceAxisOfB)
            return faceSeparationOfA(axis - 1, m_abs[axis - 1]);
        if (axis < RBBoxDetector::kFirstEdgeAxis) {
            const int j = axis - RBBoxDetector::kFirstFaceAxisOfB;
            const float along = m_t[0] * m_r[0][j] + m_t[1] * m_r[1][j] + m_t[2] * m_r[2][j];
            return std::fabs(along) - (m_eb[j] + m_ea[0] * m_abs[0][j] + m_ea[1] * m_abs[1][j] + m_ea[2] * m_abs[2][j]);
        }
        const EdgeAxisIndices& edge = kEdgeAxes[axis - RBBoxDetector::kFirstEdgeAxis];
        const int i = edge.i, i1 = edge.i1, i2 = edge.i2;
        const int j = edge.j, j1 = edge.j1, j2 = edge.j2;
        // Along A_i × B_j: offset (T_i2 R_i1j - T_i1 R_i2j), radii from the other two axes of each box.
        const float along = m_t[i2] * m_r[i1][j] - m_t[i1] * m_r[i2][j];
        return std::fabs(along)
            - (m_ea[i1] * m_abs[i2][j] + m_ea[i2] * m_abs[i1][j] + m_eb[j1] * m_abs[i][j2] + m_eb[j2] * m_abs[i][j1]);
    }

    /// The squared length of `axis`: 1 for a face axis, |A_i × B_j|² for an edge axis.
    float weight(int axis) const
    {
        if (axis < RBBoxDetector::kFirstEdgeAxis)
            return 1.0f;
        const EdgeAxisIndices& edge = kEdgeAxes[axis - RBBoxDetector::kFirstEdgeAxis];
        const float r1 = m_r[edge.i1][edge.j];
        const float r2 = m_r[edge.i2][edge.j];
        return r1 * r1 + r2 * r2;
    }

    /// Whether edge axis `axis`, A_i x B_j, is a face's normal: B_j lies along another axis of a,
    /// or A_i along another axis of b, as flat as `kFlatComponent` takes a feature to lie along a
    /// face. The edges then cross in the plane of that face, and the face axis itself is the
    /// overlap to push along. A box sunk into one of its size that leans and turns by a hair
    /// overlaps a hair less along such an axis than along the face's, and taken for an edge
    /// contact it was held at one point. Needs `measureRotation`.
    bool isFaceNormal(int axis) const
    {
        const int i = (axis - RBBoxDetector::kFirstEdgeAxis) % 3;
        const int j = (axis - RBBoxDetector::kFirstEdgeAxis) / 3;
        for (int m = 0; m < 3; ++m) {
            const int k1 = (m + 1) % 3, k2 = (m + 2) % 3;
            if (m != i && std::fabs(m_r[k1][j]) < kFlatComponent && std::fabs(m_r[k2][j]) < kFlatComponent)
                return true;
            if (m != j && std::fabs(m_r[i][k1]) < kFlatComponent && std::fabs(m_r[i][k2]) < kFlatComponent)
                return true;
        }
        return false;
    }

private:
    /// Row i of the rotation, (a's axis i) . (b's axis j), and its magnitudes with the slack.
    void measureRow(int i, float r[3], float abs[3]) const
    {
        const Vector axisA = m_a.getBase().getColumnVector(i);
        for (int j = 0; j < 3; ++j) {
            r[j] = axisA.dot(m_b.getBase().getColumnVector(j));
            abs[j] = std::fabs(r[j]) + kRotationSlack;
        }
    }

    float faceSeparationOfA(int i, const float abs[3]) const
    {
        return std::fabs(m_t[i]) - (m_ea[i] + m_eb[0] * abs[0] + m_eb[1] * abs[1] + m_eb[2] * abs[2]);
    }

    const OBB& m_a;
    const OBB& m_b;
    float m_r[3][3];
    float m_abs[3][3];
    float m_t[3];
    float m_ea[3];
    float m_eb[3];
};

/// Of boxes that overlap along every axis, the axis of least overlap along the unit axis, s² / w
/// smallest, compared without division. Apart from the search, so that the search's common early
/// answers are compiled without what this loop needs.
KVR_NOINLINE int leastOverlapAxis(const AxisTest& test, const float* separations)
{
    int best = 1;
    float bestValue = kNoOverlapFound;
    float bestWeight = 1.0f;
    for (int axis = 1; axis <= RBBoxDetector::kLastAxis; ++axis) {
        const float weight = test.weight(axis);
        if (weight < kLeastEdgeWeight)
            continue;
        const float squared = separations[axis] * separations[axis];
        // Whether an edge axis is a face's normal matters only to one that would be the least
        // overlap so far, so that test comes last.
        if (squared * bestWeight < bestValue * weight
            && (axis < RBBoxDetector::kFirstEdgeAxis || !test.isFaceNormal(axis))) {
            best = axis;
            bestValue = squared;
            bestWeight = weight;
        }
    }
    return best;
}

} // namespace

/// Both boxes as one step sees them, with everything the contacts of a face swap along with
/// the elements.
struct RBBoxDetector::Pair {
    /// Both elements must have a geometry.
    Pair(const Sides& sides, float collisionEpsilon)
        : box1(boxOf(sides.element1))
        , box2(boxOf(sides.element2))
        , frame1(sides.element1->getGlobalGeometryFrame(*sides.body1))
        , frame2(sides.element2->getGlobalGeometryFrame(*sides.body2))
        , frame21(frame1.transformToLocal(frame2))
        // Box 1 in box 2's coordinates has exactly the transposed base: element (r, c) of
        // frame2.transformToLocal(frame1)'s is the sum over k of base2(k, r) base1(k, c), and
        // element (c, r) of frame21's the same products in the same order. The contacts turn
        // directions with the base only; the origin is wanted when the elements swap and this
        // frame becomes box 2 in box 1's coordinates.
        , frame12(frame21.getBase().transpose())
        , corner1(box1->getCorner())
        , corner2(box2->getCorner())
        , velocity1(sides.body1->getVelocity())
        , velocity2(sides.body2->getVelocity())
        , epsilon(collisionEpsilon)
    {
    }

    const RBBoxGeometry* box1;
    const RBBoxGeometry* box2;
    Frame frame1; // box 1's geometry frame, world
    Frame frame2;
    Frame frame21; // box 2 in box 1's coordinates
    Frame frame12; // box 1 in box 2's coordinates; its origin only once swapped
    Vector corner1; // half sizes
    Vector corner2;
    Vector velocity1; // the bodies' linear velocities
    Vector velocity2;
    float epsilon;

    /// Box 2 in box 1's coordinates, as a vector from box 1's centre.
    Vector offset21() const { return Vector(frame21.getOrigin()); }

    void swap()
    {
        frame12.setOrigin(frame2.transformToLocal(frame1.getOrigin()));
        std::swap(box1, box2);
        std::swap(frame1, frame2);
        std::swap(frame21, frame12);
        std::swap(corner1, corner2);
        std::swap(velocity1, velocity2);
    }
};

RBBoxDetector::RBBoxDetector() { KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className()); }

RBBoxDetector::~RBBoxDetector() = default;

void RBBoxDetector::onInsert()
{
    RBMultipleContactCollisionDetector::onInsert();
    m_lastAxis = 0;
    m_swapped = false;
}

void RBBoxDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kDetectorBoxBox);
    RBMultipleContactCollisionDetector::onInteract(dt);

    // An element made without a geometry has no shape to touch.
    const Sides sides = getSides();
    if (!sides.element1->getGeometry() || !sides.element2->getGeometry())
        return;
    Pair pair(sides, getCollisionEpsilon());

    // Box 1 is the axis-aligned box at the origin, so the test needs one relative frame.
    const OBB box1(Matrix(), Point(), pair.corner1);
    const OBB box2(pair.frame21.getBase(), pair.frame21.getOrigin(), pair.corner2);
    const int axis = findSeparatingAxis(box1, box2);
    m_lastAxis = static_cast<std::int16_t>(axis);
    if (axis < kFirstEdgeAxis)
        findFaceContacts(pair, axis, dt);
    else
        findEdgeContact(pair, axis, dt);
}

int RBBoxDetector::findSeparatingAxis(const OBB& a, const OBB& b) const
{
    AxisTest test(a, b);
    const int last = m_lastAxis;
    // The common case of boxes resting face on face: still apart along a's face axis of the
    // last step, by the half epsilon they rest at.
    if (last > 0 && last < kFirstFaceAxisOfB && test.faceSeparationOfA(last - 1) > 0.0f)
        return last;
    test.measureRotation();

    float separations[kLastAxis + 1] = {};
    const auto separates = [&](int axis) {
        separations[axis] = test.separation(axis);
        return separations[axis] > 0.0f;
    };

    // The axis that separated the boxes last step most likely still does; an edge axis is
    // tried only after the face axes, which are cheaper and usually decide.
    if (last >= kFirstEdgeAxis)
        for (int axis = 1; axis < kFirstEdgeAxis; ++axis)
            if (separates(axis))
                return axis;
    if (last > 0 && test.separation(last) > 0.0f)
        return last;
    if (last < kFirstEdgeAxis)
        for (int axis = 1; axis < kFirstEdgeAxis; ++axis)
            if (separates(axis))
                return axis;
    for (int axis = kFirstEdgeAxis; axis <= kLastAxis; ++axis)
        if (separates(axis))
            return axis;
    // Overlapping on every axis.
    return leastOverlapAxis(test, separations);
}

void RBBoxDetector::findFaceContacts(Pair& pair, int axis, float dt)
{
    // The reference face belongs to element 1 from here on.
    if (axis >= kFirstFaceAxisOfB) {
        pair.swap();
        axis -= 3;
        m_lastAxis = static_cast<std::int16_t>(axis);
        swapElements();
        m_swapped = !m_swapped;
    }
    const int faceAxis = axis - 1;

    // The face's outward normal, towards box 2, in box 1's coordinates and in the world: a
    // coordinate axis, so that turning it takes a column of a base, and a distance along it one
    // coordinate.
    const float outwards = pair.offset21().get(faceAxis) < 0.0f ? -1.0f : 1.0f;
    const Vector towardsBox1 = pair.frame12.getBase().getColumnVector(faceAxis) * -outwards;
    const Direction worldNormal(pair.frame1.getBase().getColumnVector(faceAxis) * outwards, true);
    const float margin = std::fabs(worldNormal.dot(pair.velocity2 - pair.velocity1)) * dt;

    // The incident feature: box 2's corner deepest towards box 1, widened to an edge or a face
    // along every axis of box 2 that runs nearly parallel to the reference face. Along such an
    // axis the feature takes both signs, so the first corner takes the positive one whichever
    // way the box leans: a box resting face on face tips by a hair from step to step, and its
    // corners come in the same order in every step.
    Point points[kSlabPolygonMaxVertices];
    Point corner = pair.box2->support(towardsBox1, Point());
    int flatAxes[2];
    int flatCount = 0;
    for (int i = 0; i < 3 && flatCount < 2; ++i) {
        if (std::fabs(towardsBox1.get(i)) < kFlatComponent) {
            corner.set(i, std::fabs(corner.get(i)));
            flatAxes[flatCount++] = i;
        }
    }
    int count = 0;
    points[count++] = corner;
    for (int k = 0; k < flatCount; ++k) {
        Point mirrored = corner;
        mirrored.set(flatAxes[k], -corner.get(flatAxes[k]));
        points[count++] = mirrored;
    }
    if (count == 3) {
        // Corner, its two neighbours along the face: the fourth corner lies opposite the first.
        points[3] = points[2];
        points[2] = points[1] + points[0].getVectorTo(points[3]);
        count = 4;
    }
    for (int k = 0; k < count; ++k)
        points[k] = pair.frame21.transformToParent(points[k]);

    // Clip to the reference face's rectangle: the slabs of its two side axes.
    const int sideAxes[2] = {faceAxis == 0 ? 1 : 0, faceAxis == 2 ? 1 : 2};
    const Point unclipped[2] = {points[0], points[1]};
    for (const int side : sideAxes) {
        if (count == 1) {
            if (std::fabs(points[0].get(side)) > pair.corner1.get(side))
                return;
        } else if (count == 2) {
            if (clipSegmentToSlab(side, pair.corner1, points[0], points[1]))
                return;
        } else {
            clipPolygonToBox(side, pair.corner1, points, &count);
        }
    }

    // A whole face keeps its corners in the order they were made, and a lone corner is alone;
    // points cut from a face, and an edge's ends, are named by where they lie.
    int keys[kSlabPolygonMaxVertices];
    const bool wholeFace = count == 4 && points[0] == unclipped[0] && points[1] == unclipped[1];
    if (wholeFace) {
        for (int k = 0; k < count; ++k)
            keys[k] = kWholeFaceKeys[k];
    } else if (count == 1) {
        keys[0] = 0;
    } else if (count != 4 || !keyCorners(sideAxes, points, keys)) {
        keyPoints(pair, sideAxes, flatAxes, flatCount, points, count, keys);
    }

    // The reference face lies at the box's half size along its axis.
    const float surface = pair.corner1.get(faceAxis) * outwards;
    for (int k = 0; k < count; ++k) {
        const float depth = (points[k].get(faceAxis) - surface) * outwards;
        if (depth <= pair.epsilon + margin)
            insertContactConstraint(pair.frame1.transformToParent(points[k]), worldNormal, depth - 0.5f * pair.epsilon,
                hashCode(axis, keys[k]), 0, 0);
    }
}

bool RBBoxDetector::keyCorners(const int sideAxes[2], const Point* points, int* keys)
{
    // The overlap of two faces that are nearly aligned is a rectangle along the reference face's
    // sides: each corner lies in its own quarter about the middle.
    float along0[4];
    float along1[4];
    for (int k = 0; k < 4; ++k) {
        along0[k] = points[k].get(sideAxes[0]);
        along1[k] = points[k].get(sideAxes[1]);
    }
    const float middle0 = 0.25f * (along0[0] + along0[1] + along0[2] + along0[3]);
    const float middle1 = 0.25f * (along1[0] + along1[1] + along1[2] + along1[3]);
    unsigned int quarters = 0;
    for (int k = 0; k < 4; ++k) {
        const int quarter = (along0[k] > middle0 ? 1 : 0) | (along1[k] > middle1 ? 2 : 0);
        quarters |= 1u << quarter;
        keys[k] = kKeyOfRectangleCorner + quarter;
    }
    return quarters == 0xFu;
}

void RBBoxDetector::keyPoints(const Pair& pair, const int sideAxes[2], const int flatAxes[2], int flatCount,
    const Point* points, int count, int* keys)
{
    const Point& centre2 = pair.frame21.getOrigin();
    // Box 2's flat axes, zero when it has fewer, and its half sizes along them.
    Vector flat[2];
    float half[2] = {1.0f, 1.0f};
    for (int i = 0; i < flatCount; ++i) {
        flat[i] = pair.frame21.getBase().getColumnVector(flatAxes[i]);
        half[i] = pair.corner2.get(flatAxes[i]);
    }
    const float reach0 = pair.corner1.get(sideAxes[0]) + kCutPointBeyondSide;
    const float reach1 = pair.corner1.get(sideAxes[1]) + kCutPointBeyondSide;
    std::uint64_t taken = 0;
    static_assert(kKeyByIndex + kSlabPolygonMaxVertices <= 64, "a key must fit the mask of keys taken");
    for (int k = 0; k < count; ++k) {
        const float x0 = points[k].get(sideAxes[0]);
        const float x1 = points[k].get(sideAxes[1]);
        const int cut0 = x0 > reach0 ? 2 : (x0 < -reach0 ? 1 : 0);
        const int cut1 = x1 > reach1 ? 2 : (x1 < -reach1 ? 1 : 0);
        // Where the point lies on the incident feature: its side of box 2's centre along each
        // flat axis names a corner. A point cut on one side lies on an edge, named by the flat
        // axis across it and the side it lies on; one cut on both is a corner of the reference
        // face, named by the sides alone.
        const Vector fromCentre2 = centre2.getVectorTo(points[k]);
        const float along[2] = {fromCentre2.dot(flat[0]), fromCentre2.dot(flat[1])};
        int incident = 0;
        if (cut0 == 0 && cut1 == 0) {
            incident = (along[0] > 0.0f ? 1 : 0) | (along[1] > 0.0f ? 2 : 0);
        } else if (cut0 == 0 || cut1 == 0) {
            // The edge lies across the flat axis along which the point is further out, as a share
            // of box 2's half size there.
            const int across = std::fabs(along[1]) * half[0] > std::fabs(along[0]) * half[1] ? 1 : 0;
            incident = across * 2 + (along[across] > 0.0f ? 1 : 0);
        }
        int key = (cut0 * kKeySideValues + cut1) * kKeyIncidentValues + incident;
        // Rounding may still make two points alike.
        if (taken & (std::uint64_t(1) << key))
            key = kKeyByIndex + k;
        taken |= std::uint64_t(1) << key;
        keys[k] = key;
    }
}

void RBBoxDetector::findEdgeContact(const Pair& pair, int axis, float dt)
{
    const int edge1 = (axis - kFirstEdgeAxis) % 3;
    const int edge2 = (axis - kFirstEdgeAxis) / 3;
    const Vector along1 = unitAlong(edge1);
    const Vector along2 = pair.frame21.getAxis(static_cast<unsigned int>(edge2));

    Direction normal(along1.cross(along2), false);
    // Parallel edges have no common normal; they never separate the boxes alone.
    if (normal.isZero())
        return;
    if (pair.offset21().dot(normal) < 0.0f)
        normal = -normal;
    const Vector towardsBox1 = pair.frame12.transformToParent(-Vector(normal));
    const Direction worldNormal(pair.frame1.transformToParent(Vector(normal)), true);
    const float margin = std::fabs(worldNormal.dot(pair.velocity2 - pair.velocity1)) * dt;

    const Point edgePoint1 = pair.box1->support(normal, Point());
    const Point edgePoint2 = pair.frame21.transformToParent(pair.box2->support(towardsBox1, Point()));
    const Point meeting = intersect(edgePoint1, along1, edgePoint2, along2);
    const float error = normal.dot(edgePoint1.getVectorTo(edgePoint2)) - 0.5f * pair.epsilon;
    if (error <= pair.epsilon + margin)
        insertContactConstraint(pair.frame1.transformToParent(meeting), worldNormal, error, hashCode(axis, 0), 0, 0);
}

int RBBoxDetector::hashCode(int axis, int pointKey) const
{
    return axis + kHashPointStride * pointKey + (m_swapped ? kHashSwappedBit : 0);
}

Point RBBoxDetector::intersect(const Point& p1, const Vector& d1, const Point& p2, const Vector& d2)
{
    // The nearest points p1 + s d1 and p2 + t d2 solve [1 b; b 1] (s, t) = (-c, -f).
    const float b = -d1.dot(d2);
    const float determinant = std::fabs(1.0f - b * b);
    if (determinant < kParallelLines)
        return p1;
    const Vector r = p2.getVectorTo(p1);
    const float c = r.dot(d1);
    const float f = -r.dot(d2);
    const float s = (b * f - c) / determinant;
    const float t = (b * c - f) / determinant;
    return (p1 + d1 * s).getMidpointTo(p2 + d2 * t);
}

float RBBoxDetector::minDistSqr(const Point& p1, const Vector& d1, const Point& p2, const Vector& d2, float extent1,
    float extent2, float* s, float* t)
{
    const float b = -d1.dot(d2);
    const float determinant = std::fabs(1.0f - b * b);
    if (determinant < kParallelLines)
        return kFloatMax;
    const Vector r = p2.getVectorTo(p1);
    const float c = r.dot(d1);
    const float f = -r.dot(d2);
    const float sLine = (b * f - c) / determinant;
    const float tLine = (b * c - f) / determinant;
    if (!(std::fabs(sLine) <= extent1) || !(std::fabs(tLine) <= extent2))
        return kFloatMax;
    if (s)
        *s = sLine;
    if (t)
        *t = tLine;
    // |r + s d1 - t d2|² expanded in the same terms.
    return std::fabs((2.0f * c + b * tLine + sLine) * sLine + (2.0f * f + b * sLine + tLine) * tLine + r.dot(r));
}

} // namespace kvr
