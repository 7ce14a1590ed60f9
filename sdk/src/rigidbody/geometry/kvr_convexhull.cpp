#include "rigidbody/kvr_convexhull.h"

#include "kvr_frame.h"
#include "kvr_mathutil.h"
#include "kvr_obb.h"

#include <cmath>

namespace kvr {

namespace {

constexpr float kMinTolerance = 0.001f;
constexpr float kMaxTolerance = 0.999f;
// Geometric tolerance of the plane and collinearity tests, in half extents of the box.
constexpr float kEpsilon = 0.0001f;
constexpr float kMinEpsilon = 2 * kFloatEpsilon;
// Points closer than tolerance × kMergeShare merge, but never closer than kMergeEpsilons × ε.
constexpr float kMergeShare = 0.1f;
constexpr float kMergeEpsilons = 4.0f;
// Clouds up to this size are filtered directly; larger ones first filter each half.
constexpr unsigned int kSmallCloud = 12;
constexpr float kShortestEdge = 0.001f;
// A half extent below this share of the largest makes the cloud flat.
constexpr float kFlatCloud = 1e-6f;
constexpr float kParallelLines = 0.00001f;
// Corners of the cut volume closer than this, in half extents of the box, are one vertex: cuts
// by planes that meet at shallow angles leave corners up to about this far apart, where each
// is the vertex of only some of the faces that meet there.
constexpr float kWeldDistance = 0.002f;
constexpr unsigned int kUnwelded = 0xFFFFFFFFu;

// The normalised cube that every hull is cut from, as corners (±1, ±1, ±1) and faces that run
// counter-clockwise seen from outside.
constexpr float kCubeCorners[8][3]
    = {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, -1}, {-1, 1, 1}, {1, -1, -1}, {1, -1, 1}, {1, 1, -1}, {1, 1, 1}};
constexpr unsigned int kCubeFaces[6][4]
    = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {1, 5, 7, 3}, {7, 6, 2, 3}, {0, 2, 6, 4}};

Vector normalOf(const Plane& plane) { return Vector(plane.getA(), plane.getB(), plane.getC()); }

// The plane through three points, turned so that the origin (inside the cloud) lies on its
// inner side.
Plane orientedPlane(const Point& a, const Point& b, const Point& c)
{
    const Plane plane(a, b, c);
    return plane.getD() > 0 ? -plane : plane;
}

} // namespace

bool ConvexHull::generate(const Point* points, unsigned int count)
{
    Array<Point> copy(count);
    for (unsigned int i = 0; points && i < count; ++i)
        copy.add(points[i]);
    return generate(copy);
}

bool ConvexHull::generate(const Array<Point>& points)
{
    m_tolerance = clamp(m_tolerance, kMinTolerance, kMaxTolerance);
    if (points.getSize() < 4)
        return false;

    Array<Point> work(points);
    const Vector centre = centerPoints(work);
    const OBB box = OBB::findOBB(work.getData(), work.getSize());
    const Frame frame(box.getBase(), box.getOrigin());
    const Vector halfExtents = box.getExtent();
    const float largest = max(halfExtents.getX(), halfExtents.getY(), halfExtents.getZ());
    const float smallest = min(min(halfExtents.getX(), halfExtents.getY()), halfExtents.getZ());
    if (!(smallest > largest * kFlatCloud)) // also refuses what is not a number
        return false;

    const Vector scale = halfExtents.invert();
    for (Point& p : work)
        p = frame.transformToLocal(p).multiplyComponentWise(scale);
    // The box's centre need not lie inside the cloud (it misses a corner tetrahedron), and the
    // tests below orient planes by the origin: centre the normalised cloud on its centroid.
    const Vector shift = centerPoints(work);

    m_epsilon = max(kEpsilon, kMinEpsilon);
    m_mergeDistance = max(m_tolerance * kMergeShare, kMergeEpsilons * m_epsilon);

    Array<Point> exterior;
    findExteriorPoints(work, exterior);
    work.clear();
    mergeClosePoints(exterior, work);
    if (!findPlanes(work)) {
        cleanUp();
        return false;
    }

    makeCube(shift);
    for (const Plane& plane : m_planes)
        sliceVolume(plane);
    if (m_faces.isEmpty()) {
        cleanUp();
        return false;
    }
    weldCloseCorners();
    splitEdgesAtCorners();
    writeOutput(frame, halfExtents, shift, centre);
    cleanUp();
    return true;
}

Vector ConvexHull::centerPoints(Array<Point>& points)
{
    if (points.isEmpty())
        return Vector();
    const float weight = 1.0f / static_cast<float>(points.getSize());
    Vector centroid;
    for (const Point& p : points)
        centroid += Vector(p).scale(weight);
    for (Point& p : points)
        p -= centroid;
    return centroid;
}

void ConvexHull::findExteriorPoints(Array<Point> points, Array<Point>& result) const
{
    // Each half sheds its interior points first, so the costly filter below sees fewer.
    const unsigned int count = points.getSize();
    if (count > kSmallCloud) {
        Array<Point> firstHalf(count / 2), secondHalf(count - count / 2);
        for (unsigned int i = 0; i < count; ++i)
            (i < count / 2 ? firstHalf : secondHalf).add(points[i]);
        points.clear();
        findExteriorPoints(firstHalf, points);
        findExteriorPoints(secondHalf, points);
    }

    const Vector centroid = centerPoints(points);
    const unsigned int firstFound = result.getSize();
    for (const Point& p : points) {
        bool exterior = false;
        for (unsigned int j = 0; j < points.getSize() && !exterior; ++j) {
            if (!isExteriorEdge(points, p, points[j] - p))
                continue;
            for (unsigned int k = 0; k < points.getSize() && !exterior; ++k) {
                exterior = !colinear(p, points[j], points[k])
                    && isSupportingPlane(points, orientedPlane(p, points[j], points[k]));
            }
        }
        if (exterior)
            result.add(p);
    }
    // Only points on one line (or one point) have no supporting plane through three of them;
    // their extremes may still be corners of the whole cloud's hull, so all of them go on.
    if (result.getSize() == firstFound)
        result.append(points);
    for (unsigned int i = firstFound; i < result.getSize(); ++i)
        result[i] += centroid;
}

bool ConvexHull::isExteriorEdge(const Array<Point>& points, const Point& p, const Vector& direction) const
{
    if (direction.getLength() < kShortestEdge)
        return false;
    const Vector along = direction.normalize();
    // r points from the line towards the origin, which lies inside the cloud.
    Vector r = along.getPerpendicularProjection(p.getVectorTo(Point()));
    const float rLength = r.getLength();
    if (rLength < m_epsilon)
        return false;
    r = r.scale(1.0f / rLength);

    // Seen along the line, the points on either side of r turn from it by at most acos(a) and
    // acos(b), a and b the lowest cosines on each side. Together they exceed a half-turn exactly
    // when acos(a) > π − acos(b) = acos(−b), that is when a + b < 0: no arc cosine is needed.
    float lowestCosCounterClockwise = 1.0f, lowestCosClockwise = 1.0f;
    for (const Point& q : points) {
        Vector w = along.getPerpendicularProjection(q - p);
        const float wLength = w.getLength();
        if (wLength < m_epsilon) // q lies on the line, or rounding says so
            continue;
        w = w.scale(1.0f / wLength);
        const float cosine = r.dot(w);
        if (r.cross(w).dot(along) > 0)
            lowestCosCounterClockwise = min(lowestCosCounterClockwise, cosine);
        else
            lowestCosClockwise = min(lowestCosClockwise, cosine);
        if (lowestCosCounterClockwise + lowestCosClockwise < 0)
            return false;
    }
    return true;
}

bool ConvexHull::colinear(const Point& a, const Point& b, const Point& c) const
{
    return (b - a).cross(c - a).getLength() < m_epsilon;
}

bool ConvexHull::getLineIntersection(
    const Point& p0, const Vector& d0, const Point& p1, const Vector& d1, Point& result)
{
    const Vector w = p0 - p1;
    const float a = d0.dot(d0), b = -d0.dot(d1), c = d1.dot(d1);
    const float e = w.dot(d0), f = -w.dot(d1);
    const float det = std::fabs(a * c - b * b);
    if (det < a * c * kParallelLines)
        return false;
    result = p0 + d0.scale((b * f - c * e) / det);
    return true;
}

void ConvexHull::mergeClosePoints(const Array<Point>& points, Array<Point>& kept) const
{
    const float limit = max(m_mergeDistance * m_mergeDistance, kMinEpsilon);
    for (const Point& q : points) {
        int nearest = -1;
        float nearestSquared = limit;
        for (unsigned int i = 0; i < kept.getSize(); ++i) {
            const float squared = kept[i].getSquaredDistanceTo(q);
            if (squared < nearestSquared) {
                nearestSquared = squared;
                nearest = static_cast<int>(i);
            }
        }
        if (nearest >= 0)
            kept[static_cast<unsigned int>(nearest)] = kept[static_cast<unsigned int>(nearest)].getMidpointTo(q);
        else
            kept.add(q);
    }
}

bool ConvexHull::findPlanes(const Array<Point>& points)
{
    const unsigned int n = points.getSize();
    for (unsigned int i = 0; i < n; ++i) {
        for (unsigned int j = i + 1; j < n; ++j) {
            if (!isExteriorEdge(points, points[i], points[j] - points[i]))
                continue;
            for (unsigned int k = j + 1; k < n; ++k) {
                if (colinear(points[i], points[j], points[k]))
                    continue;
                const Plane plane = orientedPlane(points[i], points[j], points[k]);
                // Nearly parallel faces collapse into the first one found; this is cheaper
                // than the all-points test, so it comes first.
                bool duplicate = false;
                for (const Plane& accepted : m_planes)
                    duplicate = duplicate || normalOf(plane).dot(normalOf(accepted)) > 1 - m_tolerance;
                if (!duplicate && isSupportingPlane(points, plane))
                    m_planes.add(plane);
            }
        }
    }
    // Fewer than four planes bound no volume: the cloud was flat after all.
    return m_planes.getSize() >= 4;
}

bool ConvexHull::isSupportingPlane(const Array<Point>& points, const Plane& plane) const
{
    for (const Point& p : points) {
        if (!(plane.getNormalProjection(p) < m_epsilon))
            return false;
    }
    return true;
}

void ConvexHull::makeCube(const Vector& shift)
{
    for (const auto& c : kCubeCorners)
        m_corners.add(Point(c[0], c[1], c[2]) - shift);
    Array<unsigned int>& corners = m_faceCorners[m_current];
    for (const auto& face : kCubeFaces) {
        m_faces.add(Face {corners.getSize(), 4});
        for (unsigned int c : face)
            corners.add(c);
    }
}

bool ConvexHull::sliceVolume(const Plane& plane)
{
    // A corner within the epsilon of the plane lies on it: it stays where it is and becomes a
    // corner of the cut, so that a plane through corners that earlier cuts made (where several
    // faces of the hull meet one point) or along a face of the cube cuts exactly there, and the
    // hull's faces stay on the points that span them.
    const Array<unsigned int>& corners = m_faceCorners[m_current];
    m_heights.clear();
    for (unsigned int c = 0; c < m_corners.getSize(); ++c)
        m_heights.add(plane.getNormalProjection(corner(c)));
    bool cuts = false;
    for (unsigned int c : corners)
        cuts = cuts || m_heights[c] > m_epsilon;
    // Nothing outside: the volume already has this face or lies within it.
    if (!cuts)
        return false;

    // Clip every face to the side n·x + d ≤ 0, collecting the corners of the cut: those on the
    // plane and the crossings of the edges that pass through it.
    const Vector normal = normalOf(plane);
    Array<unsigned int>& clipped = m_faceCorners[1 - m_current];
    clipped.clear();
    m_cap.clear();
    for (Face& face : m_faces) {
        const unsigned int first = clipped.getSize();
        unsigned int previous = corners[face.first + face.count - 1];
        for (unsigned int i = 0; i < face.count; ++i) {
            const unsigned int current = corners[face.first + i];
            const float from = m_heights[previous];
            const float to = m_heights[current];
            if (!(from > m_epsilon)) {
                clipped.add(previous);
                if (!(from < -m_epsilon))
                    addCapCorner(previous);
            }
            if ((from > m_epsilon && to < -m_epsilon) || (from < -m_epsilon && to > m_epsilon)) {
                const Point start = corner(previous);
                clipped.add(findOrAddCapPoint(start + (corner(current) - start).scale(from / (from - to))));
            }
            previous = current;
        }
        face = Face {first, clipped.getSize() - first};
    }
    m_current = 1 - m_current;

    // A face cut down to a corner or an edge on the plane is gone.
    for (unsigned int i = 0; i < m_faces.getSize();) {
        if (m_faces[i].count < 3)
            m_faces.removeIndex(i); // the last face moves here and is examined next
        else
            ++i;
    }
    if (m_cap.getSize() >= 3)
        closeCut(normal);
    return true;
}

void ConvexHull::addCapCorner(unsigned int c)
{
    for (unsigned int kept : m_cap) {
        if (kept == c)
            return;
    }
    m_cap.add(c);
}

unsigned int ConvexHull::findOrAddCapPoint(const Point& x)
{
    // The two faces of an edge each find its crossing, a rounding apart: one corner for both.
    for (unsigned int c : m_cap) {
        if (corner(c).getDistanceTo(x) < m_epsilon)
            return c;
    }
    const unsigned int index = m_corners.getSize();
    m_corners.add(x);
    m_cap.add(index);
    return index;
}

void ConvexHull::closeCut(const Vector& normal)
{
    // The cap is convex, so its corners run counter-clockwise around the normal in order of
    // their angle about the centre, measured from the first.
    Point centre;
    for (unsigned int c : m_cap)
        centre += Vector(corner(c)).scale(1.0f / static_cast<float>(m_cap.getSize()));
    const Vector u = (corner(m_cap[0]) - centre).normalize();
    const Vector v = normal.cross(u);
    struct Ranked {
        float angle;
        unsigned int corner;
    };
    Array<Ranked> ranked(m_cap.getSize());
    ranked.add(Ranked {0, m_cap[0]});
    for (unsigned int i = 1; i < m_cap.getSize(); ++i) {
        const Vector w = corner(m_cap[i]) - centre;
        float angle = std::atan2(w.dot(v), w.dot(u));
        if (angle < 0)
            angle += 2 * kPi;
        // Insertion keeps equal angles in cap order.
        unsigned int at = ranked.getSize();
        ranked.add(Ranked {angle, m_cap[i]});
        while (at > 1 && ranked[at - 1].angle > angle) {
            ranked[at] = ranked[at - 1];
            --at;
        }
        ranked[at] = Ranked {angle, m_cap[i]};
    }

    Array<unsigned int>& corners = m_faceCorners[m_current];
    m_faces.add(Face {corners.getSize(), ranked.getSize()});
    for (const Ranked& r : ranked)
        corners.add(r.corner);
}

void ConvexHull::weldCloseCorners()
{
    // Cuts by planes that meet at a shallow angle leave corners a hair apart, each the vertex of
    // some of the faces that meet there; kept apart they leave the polyhedron open.
    const Array<unsigned int>& corners = m_faceCorners[m_current];
    Array<unsigned int> weldedTo(m_corners.getSize());
    for (unsigned int c = 0; c < m_corners.getSize(); ++c)
        weldedTo.add(kUnwelded);
    Array<unsigned int> kept;
    for (const Face& face : m_faces) {
        for (unsigned int i = 0; i < face.count; ++i) {
            const unsigned int c = corners[face.first + i];
            if (weldedTo[c] != kUnwelded)
                continue;
            weldedTo[c] = c;
            for (unsigned int earlier : kept) {
                if (corner(earlier).getDistanceTo(corner(c)) < kWeldDistance) {
                    weldedTo[c] = earlier;
                    break;
                }
            }
            if (weldedTo[c] == c)
                kept.add(c);
        }
    }
    Array<unsigned int>& welded = m_faceCorners[1 - m_current];
    welded.clear();
    for (Face& face : m_faces) {
        const unsigned int first = welded.getSize();
        for (unsigned int i = 0; i < face.count; ++i) {
            const unsigned int c = weldedTo[corners[face.first + i]];
            if (welded.getSize() == first || welded.getLast() != c)
                welded.add(c);
        }
        while (welded.getSize() > first + 1 && welded.getLast() == welded[first])
            welded.removeIndex(welded.getSize() - 1);
        face = Face {first, welded.getSize() - first};
    }
    m_current = 1 - m_current;
    for (unsigned int i = 0; i < m_faces.getSize();) {
        if (m_faces[i].count < 3 || isSliver(m_faceCorners[m_current], m_faces[i].first, m_faces[i].count))
            m_faces.removeIndex(i); // the last face moves here and is examined next
        else
            ++i;
    }
}

bool ConvexHull::isSliver(const Array<unsigned int>& corners, unsigned int first, unsigned int count) const
{
    // Such a face comes from a cut nearly along a face already there; its corners are those of
    // the faces around it, which close without it, and its turn is a matter of rounding.
    const Point& start = corner(corners[first]);
    Vector longest;
    for (unsigned int i = 1; i < count; ++i) {
        const Vector to = corner(corners[first + i]) - start;
        if (to.getLengthSquared() > longest.getLengthSquared())
            longest = to;
    }
    if (!(longest.getLengthSquared() > 0.0f))
        return true;
    const Vector axis = longest.normalize();
    for (unsigned int i = 1; i < count; ++i) {
        const Vector to = corner(corners[first + i]) - start;
        if (!((to - axis.scale(to.dot(axis))).getLength() < kWeldDistance))
            return false;
    }
    return true;
}

void ConvexHull::splitEdgesAtCorners()
{
    // A cut may leave a corner within the epsilon of an edge of a face that it did not touch:
    // the corner is then a vertex of the faces on one side of that edge and not of the face on
    // the other, and the polyhedron would not close. Such a corner joins the edge, in order
    // along it.
    const Array<unsigned int>& corners = m_faceCorners[m_current];
    Array<bool> used(m_corners.getSize());
    for (unsigned int c = 0; c < m_corners.getSize(); ++c)
        used.add(false);
    for (const Face& face : m_faces) {
        for (unsigned int i = 0; i < face.count; ++i)
            used[corners[face.first + i]] = true;
    }
    struct OnEdge {
        float along;
        unsigned int corner;
    };
    Array<OnEdge> between;
    Array<unsigned int>& split = m_faceCorners[1 - m_current];
    split.clear();
    for (Face& face : m_faces) {
        const unsigned int first = split.getSize();
        const auto inFace = [&](unsigned int c) {
            for (unsigned int i = 0; i < face.count; ++i) {
                if (corners[face.first + i] == c)
                    return true;
            }
            return false;
        };
        for (unsigned int i = 0; i < face.count; ++i) {
            const unsigned int from = corners[face.first + i];
            const unsigned int to = corners[face.first + (i + 1) % face.count];
            split.add(from);
            const Vector edge = corner(to) - corner(from);
            const float lengthSquared = edge.getLengthSquared();
            if (!(lengthSquared > 0.0f))
                continue;
            between.clear();
            for (unsigned int c = 0; c < m_corners.getSize(); ++c) {
                if (!used[c] || inFace(c))
                    continue;
                const Vector offset = corner(c) - corner(from);
                const float along = offset.dot(edge) / lengthSquared;
                if (!(along > 0.0f && along < 1.0f) || !((offset - edge.scale(along)).getLength() < m_epsilon))
                    continue;
                unsigned int at = between.getSize();
                between.add(OnEdge {along, c});
                while (at > 0 && between[at - 1].along > along) {
                    between[at] = between[at - 1];
                    --at;
                }
                between[at] = OnEdge {along, c};
            }
            for (const OnEdge& on : between)
                split.add(on.corner);
        }
        face = Face {first, split.getSize() - first};
    }
    m_current = 1 - m_current;
}

void ConvexHull::writeOutput(const Frame& box, const Vector& halfExtents, const Vector& shift, const Vector& centre)
{
    // Faces share corners by index, so each corner becomes one vertex.
    Array<int> vertexOf(m_corners.getSize());
    for (unsigned int i = 0; i < m_corners.getSize(); ++i)
        vertexOf.add(-1);
    const Array<unsigned int>& corners = m_faceCorners[m_current];
    for (const Face& face : m_faces) {
        for (unsigned int i = 0; i < face.count; ++i) {
            const unsigned int c = corners[face.first + i];
            if (vertexOf[c] < 0) {
                vertexOf[c] = static_cast<int>(m_vertices.getSize());
                const Point boxPoint = (corner(c) + shift).multiplyComponentWise(halfExtents);
                m_vertices.add(box.transformToParent(boxPoint) + centre);
            }
            m_polygonData.add(vertexOf[c]);
        }
        m_polygonData.add(-1);
    }
}

void ConvexHull::cleanUp()
{
    m_planes.clear();
    m_corners.clear();
    m_faces.clear();
    m_faceCorners[0].clear();
    m_faceCorners[1].clear();
    m_cap.clear();
    m_heights.clear();
    m_current = 0;
}

} // namespace kvr
