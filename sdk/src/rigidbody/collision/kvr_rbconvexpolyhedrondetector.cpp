#include "rigidbody/kvr_rbconvexpolyhedrondetector.h"

#include "kvr_flushableobjectagent.h"
#include "kvr_frame.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_gjk.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"

namespace kvr {

namespace {

using Polyhedron = RBConvexPolyhedronGeometry;

const Polyhedron* polyhedronOf(const RBElement* element)
{
    return static_cast<const Polyhedron*>(element->getGeometry());
}

/// A polyhedron with no faces (a failed load, an element without a geometry) has no surface to
/// touch.
bool hasSurface(const Polyhedron* polyhedron)
{
    return polyhedron && polyhedron->getVertexCount() > 0 && polyhedron->getFaceCount() > 0;
}

/// The mean of the vertices, in the parent of `frame`: a point inside the polyhedron, unlike
/// its frame's origin, which may lie anywhere.
Point vertexCentroid(const Polyhedron* polyhedron, const Frame& frame)
{
    Vector sum;
    const unsigned int count = polyhedron->getVertexCount();
    for (unsigned int i = 0; i < count; ++i)
        sum += Vector(polyhedron->getVertex(i)->point);
    return frame.transformToParent(Point(sum * (1.0f / static_cast<float>(count))));
}

/// The face planes of `polyhedron` carried into the parent of `frame`; faces without area
/// have no plane to offer.
void collectPlanes(const Polyhedron* polyhedron, const Frame& frame, bool toParent, Array<Plane>& planes)
{
    for (unsigned int i = 0; i < polyhedron->getFaceCount(); ++i) {
        const Plane& plane = polyhedron->getFace(i)->plane;
        if (plane.isValid())
            planes.add(toParent ? frame.transformToParent(plane) : frame.transformToLocal(plane));
    }
}

} // namespace

RBConvexPolyhedronDetector::RBConvexPolyhedronDetector()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className());
}

RBConvexPolyhedronDetector::~RBConvexPolyhedronDetector() = default;

void RBConvexPolyhedronDetector::onInsert()
{
    RBCachingDetector::onInsert();
    m_hint1.reset(polyhedronOf(getRBElement1()));
    m_hint2.reset(polyhedronOf(getRBElement2()));
    m_normal = Direction();
    getContactManager().setMaximumContactCount(kContactsPerNormal);
}

void RBConvexPolyhedronDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kDetectorConvexConvex);
    RBCachingDetector::onInteract(dt);
    const Polyhedron* polyhedron1 = polyhedronOf(getRBElement1());
    const Polyhedron* polyhedron2 = polyhedronOf(getRBElement2());
    // The cached distance was measured on the shapes as they were: a hint that starts again
    // means a changed shape, which must be measured now, not once the bound has grown.
    const bool changed1 = m_hint1.follow(polyhedron1);
    const bool changed2 = m_hint2.follow(polyhedron2);
    if (changed1 || changed2)
        reportPenetration();
    if (isClose() && hasDynamicBody() && hasSurface(polyhedron1) && hasSurface(polyhedron2))
        findContacts(polyhedron1, polyhedron2);
    finish();
}

void RBConvexPolyhedronDetector::findContacts(const Polyhedron* polyhedron1, const Polyhedron* polyhedron2)
{
    const Frame frame1 = getRBElement1()->getGlobalGeometryFrame();
    const Frame frame2 = getRBElement2()->getGlobalGeometryFrame();
    const GJK<Polyhedron, Polyhedron> query(
        frame1, frame2, polyhedron1, polyhedron2, m_hint1.get(), m_hint2.get(), kIterationLimit, true);
    m_hint1.set(query.getSupportA());
    m_hint2.set(query.getSupportB());
    if (query.intersects()) {
        reportPenetration();
        handlePenetration(polyhedron1, polyhedron2, frame1, frame2);
        return;
    }
    m_normal = Direction(query.getClosestVector(), false);
    if (m_normal.isZero())
        return;
    Point on1;
    Point on2;
    query.getClosestPoints(on1, on2);
    // Each point moves a quarter epsilon towards the other, so the contact manager sees the
    // distance less half the epsilon: the gap at which the pair comes to rest.
    const Vector quarter = m_normal * (0.25f * getCollisionEpsilon());
    reportClosestPoint(frame1.transformToParent(on1) + quarter, frame2.transformToParent(on2) - quarter, m_normal);
}

void RBConvexPolyhedronDetector::handlePenetration(
    const Polyhedron* polyhedron1, const Polyhedron* polyhedron2, const Frame& frame1, const Frame& frame2)
{
    static ScratchContainer<Array<Plane>> s_planes;
    static ScratchContainer<Array<Point>> s_points1;
    static ScratchContainer<Array<Point>> s_points2;
    static ScratchContainer<Array<Point>> s_contacts;
    static ScratchContainer<Set<const Point*>> s_vertices1;
    static ScratchContainer<Set<const Point*>> s_vertices2;
    Array<Plane>& planes = s_planes.get();
    Array<Point>& points1 = s_points1.get();
    Array<Point>& points2 = s_points2.get();
    Array<Point>& contacts = s_contacts.get();
    Set<const Point*>& vertices1 = s_vertices1.get();
    Set<const Point*>& vertices2 = s_vertices2.get();

    // Each polyhedron's edges against the other's faces, each face half an epsilon out, in the
    // frame of the polyhedron whose edges are clipped.
    const float epsilon = getCollisionEpsilon();
    const Frame oneInTwo = frame2.transformToLocal(frame1);
    planes.clear();
    collectPlanes(polyhedron1, oneInTwo, true, planes);
    clipGeometry(polyhedron2, planes, points2, vertices2, 0.5f * epsilon);
    planes.clear();
    collectPlanes(polyhedron2, oneInTwo, false, planes);
    clipGeometry(polyhedron1, planes, points1, vertices1, 0.5f * epsilon);

    // The crossing points outline where the surfaces meet; the plane that fits them best lies
    // across the overlap, and its normal is the direction to push along. Vertices join only
    // afterwards: deep inside, they would tilt the plane.
    for (const Point& point : points1)
        contacts.add(frame1.transformToParent(point));
    for (const Point& point : points2)
        contacts.add(frame2.transformToParent(point));
    const Plane plane(contacts.getData(), static_cast<int>(contacts.getSize()));
    if (plane.isValid()) {
        Direction normal = plane.getNormal();
        if (plane.getNormalProjection(vertexCentroid(polyhedron1, frame1))
            > plane.getNormalProjection(vertexCentroid(polyhedron2, frame2)))
            normal = -normal;
        for (const Point* vertex : vertices1)
            contacts.add(frame1.transformToParent(*vertex));
        for (const Point* vertex : vertices2)
            contacts.add(frame2.transformToParent(*vertex));
        // Each pair straddles its point by its depth plus the epsilon: the contact manager sees
        // a separation of minus the depth less the epsilon.
        for (const Point& point : contacts) {
            const float depth = plane.getDistanceTo(point);
            const Vector half = normal * (0.5f * depth + 0.5f * epsilon);
            reportClosestPoint(point + half, point - half, normal);
        }
    }
    planes.clear();
    points1.clear();
    points2.clear();
    contacts.clear();
    vertices1.clear();
    vertices2.clear();
}

void RBConvexPolyhedronDetector::clipGeometry(const Polyhedron* polyhedron, const Array<Plane>& planes,
    Array<Point>& points, Set<const Point*>& vertices, float offset)
{
    for (unsigned int i = 0; i < polyhedron->getEdgeCount(); ++i) {
        const Polyhedron::Edge* edge = polyhedron->getEdge(i);
        if (!edge->vertex1 || !edge->vertex2)
            continue;
        const Point& start = edge->vertex1->point;
        const Point& end = edge->vertex2->point;
        // The kept stretch start + t (end - start), enter <= t <= leave.
        float enter = -kFloatMax;
        float leave = kFloatMax;
        for (const Plane& plane : planes) {
            const float d0 = plane.getNormalProjection(start) - offset;
            const float d1 = plane.getNormalProjection(end) - offset;
            if (d0 > 0.0f && d1 > 0.0f) {
                enter = kFloatMax;
                leave = -kFloatMax;
                break;
            }
            if (d0 <= 0.0f && d1 > 0.0f)
                leave = kvr::min(leave, d0 / (d0 - d1));
            else if (d0 > 0.0f && d1 <= 0.0f)
                enter = kvr::max(enter, d0 / (d0 - d1));
            else
                continue;
            if (enter >= leave)
                break;
        }
        if (!(enter < leave))
            continue;
        const Vector along = start.getVectorTo(end);
        if (enter > 0.0f)
            points.add(start + along * enter);
        else
            vertices.insert(&start);
        if (leave < 1.0f)
            points.add(start + along * leave);
        else
            vertices.insert(&end);
    }
}

} // namespace kvr
