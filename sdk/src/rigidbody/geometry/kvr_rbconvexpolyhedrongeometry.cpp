/*
 * Turns points and polygon runs into linked vertices, edges and faces, and answers support, line
 * and closest-point queries on the closed convex solid they bound. The loadGeometry overloads
 * empty the polyhedron, store the points and hand the polygons to precalcFeatures, which checks
 * them, links the records and derives planes, lengths, bounding radius and oriented box; a fault
 * on the way leaves the polyhedron empty. Copying and reading a stored form refill the same three
 * arrays without that derivation. Records point at one another inside these arrays, so the arrays
 * are replaced together. m_version ties the neighbour lists that support climbs to the points they
 * were copied from.
 */
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"

#include "kvr_debug.h"
#include "kvr_mathutil.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_convexhull.h"
#include "rigidbody/kvr_gjk.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

#include <cstddef>
#include <cstring>

namespace kvr {

namespace {

// Separates the faces of a polygon list. Vertex indices start at 0, so the mark cannot be taken
// for one.
constexpr int kEndOfFace = -1;
// Three vertices are the least that span a plane. publishTriangles subtracts 2 from a face's
// vertex count in unsigned arithmetic, so checkPolygons and the stream reader both refuse a
// smaller face.
constexpr unsigned int kMinimumFaceVertices = 3;
const char* const kNotClosed = "Error: ConvexPolyhedron not a closed volume";

// The least that each record takes in a stream, which bounds the counts read from one: a face
// is a plane and two counts, an edge a vector, a real and four indices, a vertex a point and
// two counts.
constexpr unsigned int kStoredFaceBytes = 4 * 4 + 2 * 4;
// This comes to 32 bytes, against 24 for a face and 20 for a vertex. The index lists of faces and
// vertices are left out, since their counts are bounded on their own with kStoredIndexBytes. A
// field added to serialize changes these sums.
constexpr unsigned int kStoredEdgeBytes = 3 * 4 + 4 + 4 * 4;
constexpr unsigned int kStoredVertexBytes = 3 * 4 + 2 * 4;
constexpr unsigned int kStoredIndexBytes = 4;

// The remote viewer's triangle block: a size word, then three points of x, y, z and a zero
// padding word for each triangle.
constexpr unsigned int kBlockHeaderBytes = 4;
constexpr unsigned int kBlockPointBytes = 16;
// 48 bytes, so a cube cut into 12 triangles fills 4 + 12 * 48 = 580 bytes with the header.
constexpr unsigned int kBlockTriangleBytes = 3 * kBlockPointBytes;

/// An array of `count` default records, or null for none. A refusal is reported.
template <class T> T* allocateRecords(unsigned int count)
{
    // Asking for no records is not a failure and gives no report. A caller tells it from a refusal
    // by testing the count beside the pointer, as allocateData does.
    if (count == 0)
        return nullptr;
    // Keeps the byte size of the array within 32 bits, by a division because the product could
    // wrap. For a record of 64 bytes the largest count taken is 67108863.
    if (count > 0xFFFFFFFFu / sizeof(T)) {
        KVR_ERROR("RBConvexPolyhedronGeometry - too many records: " << count);
        return nullptr;
    }
    T* records = KVR_NEW T[count];
    if (!records)
        KVR_ERROR("RBConvexPolyhedronGeometry - out of memory for " << count << " records");
    return records;
}

/// The record of `to` that sits where `record` sits in `from`; null stays null.
template <class T> T* sameRecord(T* to, const T* from, const T* record)
{
    // The difference counts records, not bytes: record 5 of `from` gives record 5 of `to`. It is
    // defined only while `record` lies inside `from`.
    return record ? to + (record - from) : nullptr;
}

using Vertex = RBConvexPolyhedronGeometry::Vertex;
using Edge = RBConvexPolyhedronGeometry::Edge;

Vertex* otherEnd(const Edge* edge, const Vertex* vertex)
{
    // Ends are compared by address. A vertex that is not an end of the edge gets vertex1, so
    // callers pass the vertex whose edge set the edge came from.
    return edge->vertex1 == vertex ? edge->vertex2 : edge->vertex1;
}

bool joins(const Edge* edge, const Vertex* a, const Vertex* b)
{
    // Either order counts, because two faces wound the same way round walk their shared edge in
    // opposite directions.
    return (edge->vertex1 == a && edge->vertex2 == b) || (edge->vertex1 == b && edge->vertex2 == a);
}

} // namespace

// --- Construction -------------------------------------------------------------------------------

RBConvexPolyhedronGeometry::RBConvexPolyhedronGeometry() { construct(); }

RBConvexPolyhedronGeometry::RBConvexPolyhedronGeometry(
    const float* coordinates, unsigned int coordinateCount, const int* polygons, unsigned int polygonCount)
{
    // The object is announced before the load, so that the triangle data published at the end of a
    // load belongs to an object already announced.
    construct();
    loadGeometry(coordinates, coordinateCount, polygons, polygonCount);
}

RBConvexPolyhedronGeometry::RBConvexPolyhedronGeometry(
    const Point* points, unsigned int pointCount, const int* polygons, unsigned int polygonCount)
{
    construct();
    loadGeometry(points, pointCount, polygons, polygonCount);
}

RBConvexPolyhedronGeometry::RBConvexPolyhedronGeometry(
    const double* coordinates, unsigned int coordinateCount, const int* polygons, unsigned int polygonCount)
{
    construct();
    loadGeometry(coordinates, coordinateCount, polygons, polygonCount);
}

RBConvexPolyhedronGeometry::RBConvexPolyhedronGeometry(const RBConvexPolyhedronGeometry& other)
    : RBGeometry(other)
{
    // copyFrom first releases what the arrays hold, so the pointers must be null by the time this
    // body runs.
    copyFrom(other);
}

RBConvexPolyhedronGeometry& RBConvexPolyhedronGeometry::operator=(const RBConvexPolyhedronGeometry& other)
{
    // Without this test a self-assignment would free the records in allocateData before they were
    // read.
    if (this != &other) {
        RBGeometry::operator=(other);
        copyFrom(other);
    }
    return *this;
}

RBConvexPolyhedronGeometry::~RBConvexPolyhedronGeometry() { deallocateData(); }

void RBConvexPolyhedronGeometry::construct() { announce(RemoteDebug::kConvexShape, "RBConvexPolyhedronGeometry"); }

// Brings the polyhedron to its empty state: null arrays, zero counts, no radius and a default box.
// Failed loads end here too, and calling it twice does no harm because deleting null does nothing.
void RBConvexPolyhedronGeometry::deallocateData()
{
    delete[] m_faces;
    delete[] m_edges;
    delete[] m_vertices;
    m_faces = nullptr;
    m_edges = nullptr;
    m_vertices = nullptr;
    m_faceCount = m_edgeCount = m_vertexCount = 0;
    m_boundingRadius = 0.0f;
    m_obb = OBB();
    // A later array may be placed at the address of the one just freed, so the address alone would
    // not show that the neighbour lists are stale. The version does.
    ++m_version;
}

// Replaces the three arrays or leaves the polyhedron empty; there is no half-allocated outcome.
// The counts are set only once the arrays exist, so a count above zero has an array behind it.
bool RBConvexPolyhedronGeometry::allocateData(unsigned int faceCount, unsigned int edgeCount, unsigned int vertexCount)
{
    deallocateData();
    m_faces = allocateRecords<Face>(faceCount);
    m_edges = allocateRecords<Edge>(edgeCount);
    m_vertices = allocateRecords<Vertex>(vertexCount);
    // A null array is a failure only where records were asked for: a load first asks for vertices
    // alone, with face and edge counts of 0.
    if ((faceCount && !m_faces) || (edgeCount && !m_edges) || (vertexCount && !m_vertices)) {
        deallocateData();
        return false;
    }
    m_faceCount = faceCount;
    m_edgeCount = edgeCount;
    m_vertexCount = vertexCount;
    return true;
}

// Every record is copied with its pointers carried over to the same places in the new arrays;
// sets keep their order, since the records keep theirs.
void RBConvexPolyhedronGeometry::copyFrom(const RBConvexPolyhedronGeometry& other)
{
    // On refused memory the copy stays empty and does not keep what it held before.
    if (!allocateData(other.m_faceCount, other.m_edgeCount, other.m_vertexCount))
        return;
    for (unsigned int i = 0; i < m_vertexCount; ++i) {
        const Vertex& from = other.m_vertices[i];
        Vertex& to = m_vertices[i];
        to.point = from.point;
        // Sizes the set once, from the source, so that the inserts below need not grow it.
        to.edges.reserve(from.edges.getSize());
        for (const Edge* edge : from.edges)
            to.edges.insert(sameRecord(m_edges, other.m_edges, edge));
        to.faces.reserve(from.faces.getSize());
        for (const Face* face : from.faces)
            to.faces.insert(sameRecord(m_faces, other.m_faces, face));
    }
    for (unsigned int i = 0; i < m_edgeCount; ++i) {
        const Edge& from = other.m_edges[i];
        Edge& to = m_edges[i];
        to.direction = from.direction;
        to.length = from.length;
        to.vertex1 = sameRecord(m_vertices, other.m_vertices, from.vertex1);
        to.vertex2 = sameRecord(m_vertices, other.m_vertices, from.vertex2);
        to.face1 = sameRecord(m_faces, other.m_faces, from.face1);
        to.face2 = sameRecord(m_faces, other.m_faces, from.face2);
    }
    for (unsigned int i = 0; i < m_faceCount; ++i) {
        const Face& from = other.m_faces[i];
        Face& to = m_faces[i];
        to.plane = from.plane;
        to.vertices.reserve(from.vertices.getSize());
        for (const Vertex* vertex : from.vertices)
            to.vertices.add(sameRecord(m_vertices, other.m_vertices, vertex));
        to.edges.reserve(from.edges.getSize());
        for (const Edge* edge : from.edges)
            to.edges.insert(sameRecord(m_edges, other.m_edges, edge));
    }
    // These come after allocateData, which resets both. They are taken over instead of computed
    // again, since the points are the same.
    m_obb = other.m_obb;
    m_boundingRadius = other.m_boundingRadius;
}

// --- Loading ------------------------------------------------------------------------------------

void RBConvexPolyhedronGeometry::loadGeometry(
    const float* coordinates, unsigned int coordinateCount, const int* polygons, unsigned int polygonCount)
{
    // The old records go before the input is read, so the coordinates must not lie in this
    // polyhedron's own vertices. The same holds for the other overloads.
    deallocateData();
    // Coordinates that do not fill a point are dropped: 25 of them give 8 points and leave one
    // unused.
    const unsigned int count = coordinateCount / 3;
    if (count > 0 && !coordinates) {
        KVR_ERROR("RBConvexPolyhedronGeometry::loadGeometry - no coordinates");
        return;
    }
    if (!allocateData(0, 0, count))
        return;
    for (unsigned int i = 0; i < count; ++i)
        m_vertices[i].point.set(coordinates[3 * i], coordinates[3 * i + 1], coordinates[3 * i + 2]);
    // The answer is not needed here: on failure precalcFeatures has reported the fault and emptied
    // the polyhedron, which a caller sees from its counts.
    precalcFeatures(polygons, polygonCount);
}

void RBConvexPolyhedronGeometry::loadGeometry(
    const double* coordinates, unsigned int coordinateCount, const int* polygons, unsigned int polygonCount)
{
    deallocateData();
    const unsigned int count = coordinateCount / 3;
    if (count > 0 && !coordinates) {
        KVR_ERROR("RBConvexPolyhedronGeometry::loadGeometry - no coordinates");
        return;
    }
    if (!allocateData(0, 0, count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        // Positions are kept as floats. Two points that differ only beyond float precision become
        // equal in position but stay separate vertices, since the polygons tell them apart by
        // index.
        m_vertices[i].point.set(static_cast<float>(coordinates[3 * i]), static_cast<float>(coordinates[3 * i + 1]),
            static_cast<float>(coordinates[3 * i + 2]));
    }
    precalcFeatures(polygons, polygonCount);
}

void RBConvexPolyhedronGeometry::loadGeometry(
    const Point* points, unsigned int pointCount, const int* polygons, unsigned int polygonCount)
{
    deallocateData();
    if (pointCount > 0 && !points) {
        KVR_ERROR("RBConvexPolyhedronGeometry::loadGeometry - no points");
        return;
    }
    if (!allocateData(0, 0, pointCount))
        return;
    for (unsigned int i = 0; i < pointCount; ++i)
        m_vertices[i].point = points[i];
    precalcFeatures(polygons, polygonCount);
}

void RBConvexPolyhedronGeometry::loadGeometry(
    const Vertex* vertices, int count, const int* polygons, unsigned int polygonCount)
{
    deallocateData();
    // The count is signed here, so a negative one is refused before the cast below could turn it
    // into a huge unsigned number.
    if (count < 0 || (count > 0 && !vertices)) {
        KVR_ERROR("RBConvexPolyhedronGeometry::loadGeometry - no vertices");
        return;
    }
    if (!allocateData(0, 0, static_cast<unsigned int>(count)))
        return;
    // Only the positions are taken. The edge and face sets of the given vertices point into other
    // arrays and are built anew from the polygons.
    for (unsigned int i = 0; i < m_vertexCount; ++i)
        m_vertices[i].point = vertices[i].point;
    precalcFeatures(polygons, polygonCount);
}

void RBConvexPolyhedronGeometry::loadGeometry(const Point* points, unsigned int pointCount, float tolerance)
{
    deallocateData();
    ConvexHull hull(tolerance);
    // A failed hull leaves the polyhedron empty, as it was already released above.
    if (!points || !hull.generate(points, pointCount)) {
        KVR_ERROR("Could not create convex hull");
        return;
    }
    const Array<Point>& vertices = *hull.getVertices();
    const Array<int>& polygons = *hull.getPolygonData();
    // The hull brings its own vertices and polygons, which may be fewer than the points given, and
    // they pass the same checks as a caller's list. `hull` owns both arrays and must live until
    // this call returns.
    loadGeometry(vertices.getData(), vertices.getSize(), polygons.getData(), polygons.getSize());
}

namespace {

/// Why a polygon list breaks the input contract, or null when it keeps it. `uses` receives how
/// many faces hold each vertex and `faceCount` the number of faces.
const char* checkPolygons(const int* polygons, unsigned int polygonCount, unsigned int vertexCount,
    Array<unsigned int>& uses, unsigned int& faceCount)
{
    faceCount = 0;
    if (polygonCount == 0 || !polygons)
        return "RBConvexPolyhedronGeometry - no faces";
    // precalcFeatures walks each run up to its end mark without looking at the list's length, so a
    // missing last mark would send it past the end.
    if (polygons[polygonCount - 1] != kEndOfFace)
        return "RBConvexPolyhedronGeometry - the polygon list does not end with -1";
    // `lastFace` marks the face that last took each vertex, so a vertex twice in one face shows.
    Array<unsigned int> lastFace(vertexCount);
    // The start value 0xFFFFFFFF stands for no face. A start of 0 would make the first face look
    // as if it already held its vertices.
    for (unsigned int i = 0; i < vertexCount; ++i) {
        uses.add(0);
        lastFace.add(0xFFFFFFFFu);
    }
    unsigned int faceSize = 0;
    for (unsigned int i = 0; i < polygonCount; ++i) {
        const int index = polygons[i];
        if (index == kEndOfFace) {
            // Two marks in a row, or a mark at the very start, make a face of size 0 and are
            // refused here as well.
            if (faceSize < kMinimumFaceVertices)
                return "RBConvexPolyhedronGeometry - a face has fewer than three vertices";
            ++faceCount;
            faceSize = 0;
            continue;
        }
        // The sign is tested first, because the cast would make a large number of a negative
        // index.
        if (index < 0 || static_cast<unsigned int>(index) >= vertexCount)
            return "RBConvexPolyhedronGeometry - a vertex index is out of range";
        // During the walk faceCount is also the number of the current face. In the list 0, 1, 2,
        // -1, 0, 2, 0, -1 the second face is number 1; its first 0 sets lastFace[0] to 1, and its
        // second 0 finds that 1 and is refused.
        if (lastFace[index] == faceCount)
            return "RBConvexPolyhedronGeometry - a face holds a vertex twice";
        lastFace[index] = faceCount;
        ++uses[index];
        ++faceSize;
    }
    for (unsigned int i = 0; i < vertexCount; ++i) {
        // A vertex without a face would have no edges either, and a support climb that started
        // there would stop at once.
        if (uses[i] == 0)
            return "RBConvexPolyhedronGeometry - a vertex belongs to no face";
    }
    return nullptr;
}

} // namespace

// Builds the topology from the polygons over the vertices already stored, then the values that
// follow from the positions. The order matters: the lists are checked before any index is used,
// faces are filled before edges are made from them, and planes and bounds come last. Whatever
// fails empties the polyhedron, vertices included.
bool RBConvexPolyhedronGeometry::precalcFeatures(const int* polygons, unsigned int polygonCount)
{
    Array<unsigned int> uses(m_vertexCount);
    unsigned int faceCount = 0;
    if (const char* fault = checkPolygons(polygons, polygonCount, m_vertexCount, uses, faceCount)) {
        KVR_ERROR(fault);
        deallocateData();
        return false;
    }

    // Faces and their vertices, in list order; each set is sized once.
    m_faces = allocateRecords<Face>(faceCount);
    // Euler's formula for a closed surface of genus 0.
    const unsigned int edgeCount = faceCount + m_vertexCount - 2;
    // A cube has 6 + 8 - 2 = 12 edges and a tetrahedron 4 + 4 - 2 = 6. The array is sized to this
    // number in advance, and a surface that needs more or fewer edges is refused below.
    m_edges = allocateRecords<Edge>(edgeCount);
    if (!m_faces || !m_edges) {
        deallocateData();
        return false;
    }
    // The edge count must stand before the edges are made, since insertEdge takes it as the limit
    // of the array.
    m_faceCount = faceCount;
    m_edgeCount = edgeCount;
    for (unsigned int i = 0; i < m_vertexCount; ++i) {
        // On a closed surface a vertex has as many edges as faces.
        m_vertices[i].faces.reserve(uses[i]);
        m_vertices[i].edges.reserve(uses[i]);
    }
    // `run` stands at the first index of the current face and moves past its end mark after each
    // one.
    const int* run = polygons;
    for (unsigned int f = 0; f < m_faceCount; ++f) {
        Face& face = m_faces[f];
        unsigned int size = 0;
        while (run[size] != kEndOfFace)
            ++size;
        face.vertices.reserve(size);
        face.edges.reserve(size);
        for (unsigned int k = 0; k < size; ++k) {
            Vertex& vertex = m_vertices[run[k]];
            face.vertices.add(&vertex);
            vertex.faces.insert(&face);
        }
        // One more than the size, to step over the end mark.
        run += size + 1;
    }

    // Edges, each made by the first face that walks it and completed by the second.
    unsigned int count = 0;
    // Kept apart from the count, which stops at m_edgeCount and so would look complete after a
    // surplus edge.
    bool surplus = false;
    for (unsigned int f = 0; f < m_faceCount; ++f) {
        Face& face = m_faces[f];
        const unsigned int size = face.vertices.getSize();
        for (unsigned int k = 0; k < size; ++k) {
            // The remainder closes the ring: with 4 vertices the pairs are 0-1, 1-2, 2-3 and 3-0.
            if (!insertEdge(face.vertices[k], face.vertices[(k + 1) % size], &face, &count))
                surplus = true;
        }
    }
    // Three things must hold: no edge beyond Euler's number, not one fewer, and a second face on
    // every edge. An open box without its lid has 5 faces and 8 vertices, so 11 edges are
    // expected, while its faces walk 12 and the last one is surplus.
    bool closed = !surplus && count == m_edgeCount;
    for (unsigned int i = 0; closed && i < m_edgeCount; ++i)
        closed = m_edges[i].face2 != nullptr;
    if (!closed) {
        // A surplus edge has been reported already, each one as it came.
        if (!surplus)
            KVR_ERROR(kNotClosed);
        deallocateData();
        return false;
    }

    computeDerivedValues();
    publishTriangles();
    return true;
}

namespace {

/// The plane through the face's first three vertices. When those lie on a line (a face with a
/// straight corner), the plane of the whole polygon: Newell's normal, the sum of the cross
/// products of its consecutive vertices, through their centroid. A face without area keeps the
/// invalid plane, which every query passes over.
Plane facePlane(const RBConvexPolyhedronGeometry::Face& face)
{
    const Array<Vertex*>& vertices = face.vertices;
    if (vertices.getSize() < kMinimumFaceVertices)
        return Plane();
    // The winding of the face decides which way the normal points. The queries take a positive
    // projection as outside, so faces have to be wound to give outward normals.
    const Plane plane(vertices[0]->point, vertices[1]->point, vertices[2]->point);
    if (plane.isValid())
        return plane;
    Vector normal;
    Vector sum;
    // For (0,0,0), (1,0,0), (2,0,0), (0,2,0) the first three lie on a line. The one cross product
    // that is not zero is (2,0,0) x (0,2,0) = (0,0,4), twice the area of 2 along the normal, and
    // the centroid is (0.75, 0.5, 0).
    for (unsigned int k = 0; k < vertices.getSize(); ++k) {
        const Vector a(vertices[k]->point);
        const Vector b(vertices[(k + 1) % vertices.getSize()]->point);
        normal += a.cross(b);
        sum += a;
    }
    // Written as a negation so that a length that is not a number keeps the invalid plane too.
    if (!(normal.getLengthSquared() > 0.0f))
        return plane;
    return Plane(Point(sum * (1.0f / vertices.getSize())), normal.normalize());
}

} // namespace

// Gives `face` the edge between two neighbouring vertices, completing one that exists or making
// the next in the array. `count` is the number made so far and the index of the next. False means
// the array is full, and then nothing has been linked.
bool RBConvexPolyhedronGeometry::insertEdge(Vertex* from, Vertex* to, Face* face, unsigned int* count)
{
    // The edge sets of the ends hold every edge made so far, so the lookup visits only the
    // edges around one vertex.
    if (Edge* existing = findEdge(from, to)) {
        // The edge was made by an earlier face, which is its face1. An edge still without a face2
        // after all faces is what shows an open surface.
        existing->face2 = face;
        face->edges.insert(existing);
        return true;
    }
    if (*count >= m_edgeCount) {
        KVR_ERROR(kNotClosed);
        return false;
    }
    Edge& edge = m_edges[(*count)++];
    edge.vertex1 = from;
    edge.vertex2 = to;
    edge.face1 = face;
    edge.direction.set(to->point - from->point, false);
    edge.length = from->point.getDistanceTo(to->point);
    face->edges.insert(&edge);
    // Both ends must learn of the edge at once, since findEdge may search the set of either one
    // when the second face comes by.
    from->edges.insert(&edge);
    to->edges.insert(&edge);
    return true;
}

// Recomputes what depends on the positions and leaves the links alone. It has to run after any
// change of a vertex's point, or planes, lengths and bounds would describe the old shape.
void RBConvexPolyhedronGeometry::computeDerivedValues()
{
    // Marks the neighbour lists stale, because they hold copies of the points.
    ++m_version;
    for (unsigned int i = 0; i < m_faceCount; ++i)
        m_faces[i].plane = facePlane(m_faces[i]);
    for (unsigned int i = 0; i < m_edgeCount; ++i) {
        Edge& edge = m_edges[i];
        if (!edge.vertex1 || !edge.vertex2)
            continue;
        edge.direction.set(edge.vertex2->point - edge.vertex1->point, false);
        edge.length = edge.vertex1->point.getDistanceTo(edge.vertex2->point);
    }
    m_boundingRadius = 0.0f;
    Array<Point*> points(m_vertexCount);
    for (unsigned int i = 0; i < m_vertexCount; ++i) {
        // The radius is measured from the local origin and not from the middle of the points: a
        // vertex at (3, 4, 0) makes it at least 5.
        m_boundingRadius = kvr::max(m_boundingRadius, Vector(m_vertices[i].point).getLength());
        points.add(&m_vertices[i].point);
    }
    m_obb = m_vertexCount > 0 ? OBB::findOBB(points) : OBB();
}

void RBConvexPolyhedronGeometry::scale(float factor)
{
    // The negated test also refuses a factor that is not a number. A negative factor would mirror
    // the points and turn the faces' winding inside out.
    if (!(factor > 0.0f)) {
        KVR_ERROR("RBConvexPolyhedronGeometry::scale - the factor must be greater than zero: " << factor);
        return;
    }
    // The topology stays; only what follows from the positions changes.
    for (unsigned int i = 0; i < m_vertexCount; ++i)
        m_vertices[i].point = m_vertices[i].point.scale(factor);
    computeDerivedValues();
    publishTriangles();
}

void RBConvexPolyhedronGeometry::publishTriangles() const
{
    // Building the block costs an allocation and a pass over the faces, so it is skipped when no
    // viewer asks for it.
    if (!RemoteDebug::wants(RemoteDebug::kObjectMask) || m_faceCount == 0)
        return;
    // Each face with k vertices gives a fan of k - 2 triangles, turned round for the viewer.
    unsigned int triangleCount = 0;
    for (unsigned int i = 0; i < m_faceCount; ++i)
        triangleCount += m_faces[i].vertices.getSize() - 2;
    const unsigned int size = kBlockHeaderBytes + kBlockTriangleBytes * triangleCount;
    unsigned char* block = static_cast<unsigned char*>(MemoryManager::allocate(size, "ConvexPolyhedron DebuggerData"));
    if (!block)
        return;
    // Clearing the block supplies the padding words, which putPoint steps over without writing.
    std::memset(block, 0, size);
    // The size word counts itself as well as the triangles.
    std::memcpy(block, &size, sizeof(size));
    unsigned char* at = block + kBlockHeaderBytes;
    const auto putPoint = [&at](const Point& p) {
        const float xyz[3] = {p.getX(), p.getY(), p.getZ()};
        std::memcpy(at, xyz, sizeof(xyz));
        at += kBlockPointBytes;
    };
    for (unsigned int i = 0; i < m_faceCount; ++i) {
        const Array<Vertex*>& vertices = m_faces[i].vertices;
        // A face with vertices 0, 1, 2, 3 gives the triangles 0, 2, 1 and 0, 3, 2. The fan covers
        // the face exactly because a convex face is seen whole from its first vertex.
        for (unsigned int j = 0; j + 2 < vertices.getSize(); ++j) {
            putPoint(vertices[0]->point);
            putPoint(vertices[j + 2]->point);
            putPoint(vertices[j + 1]->point);
        }
    }
    RemoteDebug::writeParameter(
        static_cast<const unsigned char*>(block), this, true, "Triangle data", RemoteDebug::kObjectMask);
    MemoryManager::deallocate(block);
}

// --- Lookups ------------------------------------------------------------------------------------

RBConvexPolyhedronGeometry::Face* RBConvexPolyhedronGeometry::badFace(unsigned int i)
{
    KVR_ERROR("RBConvexPolyhedronGeometry::getFace - index out of range: " << i);
    return nullptr;
}

RBConvexPolyhedronGeometry::Edge* RBConvexPolyhedronGeometry::badEdge(unsigned int i)
{
    KVR_ERROR("RBConvexPolyhedronGeometry::getEdge - index out of range: " << i);
    return nullptr;
}

RBConvexPolyhedronGeometry::Vertex* RBConvexPolyhedronGeometry::badVertex(unsigned int i)
{
    KVR_ERROR("RBConvexPolyhedronGeometry::getVertex - index out of range: " << i);
    return nullptr;
}

RBConvexPolyhedronGeometry::Edge* RBConvexPolyhedronGeometry::findEdge(const Vertex* vertexA, const Vertex* vertexB)
{
    if (!vertexA || !vertexB)
        return nullptr;
    // The edge is in the sets of both ends, so the smaller set is enough and is the quicker one to
    // search.
    const Vertex* searched = vertexA->edges.getSize() > vertexB->edges.getSize() ? vertexB : vertexA;
    const Vertex* other = searched == vertexA ? vertexB : vertexA;
    for (Edge* edge : searched->edges) {
        if (joins(edge, searched, other))
            return edge;
    }
    return nullptr;
}

RBConvexPolyhedronGeometry::Face* RBConvexPolyhedronGeometry::findFace(const Vertex* vertexA, const Vertex* vertexB)
{
    if (!vertexA || !vertexB)
        return nullptr;
    // Looks for a face that holds both vertices without an edge of that face joining them, so that
    // they lie across it. In a cube, opposite corners of a side give that side, while two corners
    // joined by an edge give null, since both of their common faces have that edge.
    for (Face* face : vertexA->faces) {
        if (face->vertices.indexOf(const_cast<Vertex*>(vertexB)) < 0)
            continue;
        bool neighbours = false;
        for (const Edge* edge : face->edges)
            neighbours = neighbours || joins(edge, vertexA, vertexB);
        if (!neighbours)
            return face;
    }
    return nullptr;
}

RBConvexPolyhedronGeometry::Face* RBConvexPolyhedronGeometry::findFace(
    const Vertex* vertexA, const Vertex* vertexB, const Vertex* vertexC)
{
    if (!vertexA || !vertexB || !vertexC)
        return nullptr;
    for (Face* face : vertexA->faces) {
        // The cast only fits the element type of the array; the vertex is compared by address and
        // not changed.
        if (face->vertices.indexOf(const_cast<Vertex*>(vertexB)) >= 0
            && face->vertices.indexOf(const_cast<Vertex*>(vertexC)) >= 0)
            return face;
    }
    return nullptr;
}

RBConvexPolyhedronGeometry::Face* RBConvexPolyhedronGeometry::findFace(const Edge* edgeA, const Edge* edgeB)
{
    if (!edgeA || !edgeB)
        return nullptr;
    // The test for null comes first, so that two edges that both lack a face do not match on the
    // missing one. The same edge given twice answers its face1.
    if (edgeA->face1 && (edgeA->face1 == edgeB->face1 || edgeA->face1 == edgeB->face2))
        return edgeA->face1;
    if (edgeA->face2 && (edgeA->face2 == edgeB->face1 || edgeA->face2 == edgeB->face2))
        return edgeA->face2;
    return nullptr;
}

// --- Queries ------------------------------------------------------------------------------------

RBConvexPolyhedronGeometry::Support RBConvexPolyhedronGeometry::support(
    const Vector& direction, const Support& hint) const
{
    // Without vertices there is nothing to start from, and the default Support is the answer.
    if (m_vertexCount == 0)
        return Support();
    // A hint from another polyhedron, or from before a reload, starts the climb at vertex 0.
    Vertex* current = indexIn(m_vertices, m_vertexCount, hint.vertex) != kNoIndex ? hint.vertex : &m_vertices[0];
    // On a convex solid a vertex with no higher neighbour is the highest of all, so climbing from
    // any start finds the support. A hint near the answer just makes the climb shorter.
    float best = direction.dot(Vector(current->point));
    // The lists serve only while both the array and the version match. Otherwise they are built
    // now, and if that fails the climb goes through the edges.
    if ((m_neighboursOf == m_vertices && m_neighboursVersion == m_version) || buildNeighbours()) {
        // The same climb over the same neighbours in the same order as through the edges below,
        // on the same points.
        const Neighbour* const neighbours = m_neighbours.getData();
        const unsigned int* const starts = m_neighbourStarts.getData();
        unsigned int index = unsigned(current - m_vertices);
        // An index that no vertex has, so that nothing is skipped before the first step.
        unsigned int previous = m_vertexCount;
        const Neighbour* next = neighbours + starts[index];
        const Neighbour* last = neighbours + starts[index + 1];
        while (next != last) {
            const Neighbour& neighbour = *next++;
            if (neighbour.index == previous)
                continue;
            const float value = direction.dot(Vector(neighbour.point));
            // Strictly greater, so that each step raises `best` and the climb cannot circle among
            // vertices of equal height. On a tie it stays at the vertex reached first.
            if (value > best) {
                previous = index;
                index = neighbour.index;
                best = value;
                next = neighbours + starts[index];
                last = neighbours + starts[index + 1];
            }
        }
        return Support(&m_vertices[index]);
    }
    // Climbs to a neighbour farther along the direction while there is one, looking at each
    // vertex's neighbours in order. The vertex just left lies strictly lower than the one
    // climbed to, so it is not looked at again.
    const Vertex* previous = nullptr;
    const Edge* const* edge = current->edges.begin();
    const Edge* const* end = edge + current->edges.getSize();
    while (edge != end) {
        Vertex* neighbour = otherEnd(*edge, current);
        ++edge;
        if (neighbour == previous)
            continue;
        const float value = direction.dot(Vector(neighbour->point));
        if (value > best) {
            previous = current;
            current = neighbour;
            best = value;
            edge = current->edges.begin();
            end = edge + current->edges.getSize();
        }
    }
    return Support(current);
}

// Lays the neighbours of all vertices end to end, with the positions copied in, so that the climb
// reads one block instead of following edge and vertex pointers. The neighbours of vertex i run
// from starts[i] up to starts[i + 1]. A tetrahedron has 12 neighbours and the starts 0, 3, 6, 9,
// 12.
bool RBConvexPolyhedronGeometry::buildNeighbours() const
{
    // Cleared first and set last, so that lists left unfinished by an early return are not taken
    // for valid ones.
    m_neighboursOf = nullptr;
    m_neighbours.clear();
    m_neighbourStarts.clear();
    // Room for all at once, so that a list is one block taken at the first search.
    unsigned int edgeEnds = 0;
    for (unsigned int i = 0; i < m_vertexCount; ++i)
        edgeEnds += m_vertices[i].edges.getSize();
    if (m_neighbours.getCapacity() < edgeEnds)
        m_neighbours.reserve(edgeEnds);
    if (m_neighbourStarts.getCapacity() < m_vertexCount + 1)
        m_neighbourStarts.reserve(m_vertexCount + 1);
    for (unsigned int i = 0; i < m_vertexCount; ++i) {
        const Vertex& vertex = m_vertices[i];
        m_neighbourStarts.add(m_neighbours.getSize());
        for (const Edge* edge : vertex.edges) {
            // An edge without its other end has no point to copy: the search climbs the edges.
            const Vertex* neighbour = otherEnd(edge, &vertex);
            if (!neighbour)
                return false;
            m_neighbours.add({neighbour->point, unsigned(neighbour - m_vertices)});
        }
    }
    // One start more than there are vertices, which gives the last vertex its end without a
    // special case.
    m_neighbourStarts.add(m_neighbours.getSize());
    // Refused memory leaves a list short: the search then climbs through the edges.
    if (m_neighbourStarts.getSize() != m_vertexCount + 1 || m_neighbours.getSize() != edgeEnds)
        return false;
    m_neighboursOf = m_vertices;
    m_neighboursVersion = m_version;
    return true;
}

// Cuts the segment against the half-space of each face and keeps the latest entry and the earliest
// exit. With half size 1, the segment from x = -3 to x = 5 has projections 2 and -6 on the face at
// -1, so it enters at 2 / 8 = 0.25, and -4 and 4 on the face at +1, so it leaves at -4 / -8 = 0.5.
// True with both faces null means that no face was crossed.
bool RBConvexPolyhedronGeometry::clipSegment(
    const Point& p0, const Point& p1, float& tEnter, const Face*& enterFace, float& tExit, const Face*& exitFace) const
{
    tEnter = -kFloatMax;
    tExit = kFloatMax;
    enterFace = exitFace = nullptr;
    for (unsigned int i = 0; i < m_faceCount; ++i) {
        const Face& face = m_faces[i];
        const float d0 = face.plane.getNormalProjection(p0);
        const float d1 = face.plane.getNormalProjection(p1);
        if (d0 > 0.0f && d1 > 0.0f)
            return false; // wholly outside this face's half-space
        if (d0 > 0.0f) {
            // One projection is above 0 and the other is not, so the difference cannot be zero.
            // Here t lies above 0 and up to 1; in the exit branch below it runs from 0 to below 1.
            const float t = d0 / (d0 - d1);
            if (t > tEnter) {
                tEnter = t;
                enterFace = &face;
            }
        } else if (d1 > 0.0f) {
            const float t = d0 / (d0 - d1);
            if (t < tExit) {
                tExit = t;
                exitFace = &face;
            }
        } else {
            continue;
        }
        // Entering one half-space after leaving another means that the line passes beside the
        // solid.
        if (tEnter > tExit)
            return false;
    }
    return true;
}

namespace {

bool withinSegment(float t) { return t >= 0.0f && t <= 1.0f; }

/// The face's outward normal; the zero direction for a face without area.
Direction outwardNormal(const Plane& plane) { return plane.isValid() ? plane.getNormal() : Direction(); }
// The strict form leaves out a crossing exactly at either end of the segment.
bool strictlyWithinSegment(float t) { return t > 0.0f && t < 1.0f; }

void appendCrossing(float t, const Plane& plane, Array<float>* distances, Array<Direction>* normals,
    Array<int>* triangleIndices, Array<int>* extraData)
{
    // Optional arrays receive one entry for each distance, so the same position in them belongs to
    // the same crossing. A polyhedron has no triangle index or extra data to give and adds 0.
    distances->add(t);
    if (normals)
        normals->add(outwardNormal(plane));
    if (triangleIndices)
        triangleIndices->add(0);
    if (extraData)
        extraData->add(0);
}

} // namespace

bool RBConvexPolyhedronGeometry::getLineIntersection(
    const Point& p0, const Point& p1, float* distance, Direction* normal, int*, int*, int*) const
{
    ProfilerSection section(Profiler::kRaycastConvex);
    float tEnter, tExit;
    const Face* enterFace;
    const Face* exitFace;
    if (!clipSegment(p0, p1, tEnter, enterFace, tExit, exitFace))
        return false;
    float t;
    const Face* face;
    // The entry is preferred because it comes first along the segment. The face is tested too: it
    // stays null when the segment starts inside or on the surface.
    if (withinSegment(tEnter) && enterFace) {
        t = tEnter;
        face = enterFace;
    } else if (withinSegment(tExit) && exitFace) {
        t = tExit; // the segment starts inside: where it leaves
        face = exitFace;
    } else {
        // Reached when the whole segment lies inside, where no face was crossed, or when there are
        // no faces.
        return false;
    }
    if (distance)
        *distance = t;
    if (normal)
        *normal = outwardNormal(face->plane);
    return true;
}

bool RBConvexPolyhedronGeometry::getLineIntersections(const Point& p0, const Point& p1, Array<float>* distances,
    Array<Direction>* normals, int*, Array<int>* triangleIndices, Array<int>* extraData) const
{
    ProfilerSection section(Profiler::kRaycastConvex);
    float tEnter, tExit;
    const Face* enterFace;
    const Face* exitFace;
    // Without faces clipSegment has nothing to refuse and would answer true, so the empty
    // polyhedron is excluded here.
    if (m_faceCount == 0 || !clipSegment(p0, p1, tEnter, enterFace, tExit, exitFace))
        return false;
    // The segment touches an edge or a corner at a single point, which is added once, with the
    // normal of the face it enters. Both faces are set here, because equal values can only come
    // from two crossings.
    if (tEnter == tExit) {
        if (!strictlyWithinSegment(tEnter))
            return false;
        appendCrossing(tEnter, enterFace->plane, distances, normals, triangleIndices, extraData);
        return true;
    }
    if (strictlyWithinSegment(tEnter) && enterFace)
        appendCrossing(tEnter, enterFace->plane, distances, normals, triangleIndices, extraData);
    if (strictlyWithinSegment(tExit) && exitFace)
        appendCrossing(tExit, exitFace->plane, distances, normals, triangleIndices, extraData);
    // True says that the segment meets the solid, not that something was added: one that lies
    // wholly inside answers true and leaves the arrays as they were.
    return true;
}

Point RBConvexPolyhedronGeometry::getClosestPoint(
    const Point& point, bool* inside, Direction* normal, int*, int*, int*, ElementInteraction*)
{
    // An empty polyhedron has no surface, so the point itself is returned, as outside and with an
    // upward normal.
    if (m_vertexCount == 0 || m_faceCount == 0) {
        if (inside)
            *inside = false;
        if (normal)
            *normal = Direction(0.0f, 1.0f, 0.0f, true);
        return point;
    }
    const GJKPoint target {point};
    const Frame identity;
    // Both shapes in one frame: the one in the other is that frame too.
    GJK<RBConvexPolyhedronGeometry, GJKPoint> query(
        identity, identity, identity, this, &target, Support(&m_vertices[0]), point, m_vertexCount, true);
    if (!query.intersects()) {
        // v runs from the polyhedron's nearest point to the query point.
        const Vector v = query.getClosestVector();
        if (inside)
            *inside = false;
        // The vector can be too short to give a direction when the point all but touches the
        // surface; the normal then falls back to straight up.
        if (normal)
            *normal = v.getLength() > 0.0f ? Direction(v, false) : Direction(0.0f, 1.0f, 0.0f, true);
        return point - v;
    }
    // Inside or on the surface: onto the face whose plane lies nearest (the least negative
    // projection), the earlier face on a tie; faces without area have no plane to offer.
    const Face* nearest = &m_faces[0];
    float projection = -kFloatMax;
    for (unsigned int i = 0; i < m_faceCount; ++i) {
        if (!m_faces[i].plane.isValid())
            continue;
        const float candidate = m_faces[i].plane.getNormalProjection(point);
        // Projections are at most about 0 in here, so the greatest is the nearest face. With half
        // size 1 and the point (0.5, 0, 0), the face at x = +1 gives -0.5 and the others -1 or
        // -1.5, and the point moves to 0.5 + 0.5 = 1.
        if (candidate > projection) {
            projection = candidate;
            nearest = &m_faces[i];
        }
    }
    // No face had a valid plane. With 0 the point is returned where it is instead of being moved
    // by an enormous distance.
    if (projection == -kFloatMax)
        projection = 0.0f;
    const Direction faceNormal = outwardNormal(nearest->plane);
    if (inside)
        *inside = true;
    if (normal)
        *normal = faceNormal;
    return point - faceNormal * projection;
}

// --- Stored form --------------------------------------------------------------------------------

void RBConvexPolyhedronGeometry::serialize(SerializeOutputAdapter* out)
{
    RBGeometry::serialize(out);
    // The reader takes these values in the same order, so a change here needs the same change
    // there and in the stored sizes at the top. Pointers are written as indices into the three
    // arrays.
    out->writeReal(m_boundingRadius);
    out->writeOBB(m_obb);
    out->writeUInt32(m_faceCount);
    out->writeUInt32(m_edgeCount);
    out->writeUInt32(m_vertexCount);
    for (unsigned int i = 0; i < m_faceCount; ++i) {
        const Face& face = m_faces[i];
        out->writePlane(face.plane);
        out->writeUInt32(face.edges.getSize());
        for (const Edge* edge : face.edges)
            out->writeUInt32(getEdgeIndex(edge));
        out->writeUInt32(face.vertices.getSize());
        for (const Vertex* vertex : face.vertices)
            out->writeUInt32(getVertexIndex(vertex));
    }
    for (unsigned int i = 0; i < m_edgeCount; ++i) {
        const Edge& edge = m_edges[i];
        out->writeVector(Vector(edge.direction));
        out->writeReal(edge.length);
        out->writeUInt32(getFaceIndex(edge.face1));
        out->writeUInt32(getFaceIndex(edge.face2));
        out->writeUInt32(getVertexIndex(edge.vertex1));
        out->writeUInt32(getVertexIndex(edge.vertex2));
    }
    for (unsigned int i = 0; i < m_vertexCount; ++i) {
        const Vertex& vertex = m_vertices[i];
        out->writePoint(vertex.point);
        out->writeUInt32(vertex.edges.getSize());
        for (const Edge* edge : vertex.edges)
            out->writeUInt32(getEdgeIndex(edge));
        out->writeUInt32(vertex.faces.getSize());
        for (const Face* face : vertex.faces)
            out->writeUInt32(getFaceIndex(face));
    }
}

namespace {

/// Reads an index into an array of `count` records; an index out of range fails the adapter
/// and answers null.
template <class T> T* readRecord(SerializeInputAdapter* in, T* records, unsigned int count)
{
    const unsigned int index = in->readUInt32();
    // The index is checked before the pointer is formed, so a bad one is not used in arithmetic on
    // the array.
    return in->checkIndex(index, count) ? records + index : nullptr;
}

} // namespace

void RBConvexPolyhedronGeometry::serialize(SerializeInputAdapter* in)
{
    RBGeometry::serialize(in);
    deallocateData();
    // Radius and box are held in locals, because allocateData below resets the members.
    const float radius = in->readReal();
    OBB box;
    in->readOBB(box);
    const unsigned int faceCount = in->readCount(kStoredFaceBytes);
    const unsigned int edgeCount = in->readCount(kStoredEdgeBytes);
    const unsigned int vertexCount = in->readCount(kStoredVertexBytes);
    // The three arrays must exist before the first record is read, since a face names edges and
    // vertices that come later in the stream.
    if (in->hasFailed() || !allocateData(faceCount, edgeCount, vertexCount)) {
        in->fail("RBConvexPolyhedronGeometry - no room for the stored records");
        return;
    }
    m_boundingRadius = radius;
    m_obb = box;

    // Sets and arrays are filled only with indices that name a record; anything else fails the
    // adapter, and the polyhedron is emptied below.
    for (unsigned int i = 0; i < m_faceCount && !in->hasFailed(); ++i) {
        Face& face = m_faces[i];
        in->readPlane(face.plane);
        const unsigned int edges = in->readCount(kStoredIndexBytes);
        for (unsigned int k = 0; k < edges; ++k) {
            if (Edge* edge = readRecord(in, m_edges, m_edgeCount))
                face.edges.insert(edge);
        }
        const unsigned int vertices = in->readCount(kStoredIndexBytes);
        // Marks the adapter as failed, which ends the loops over the records and empties the
        // polyhedron below, so publishTriangles does not meet such a face.
        if (vertices < kMinimumFaceVertices)
            in->fail("RBConvexPolyhedronGeometry - a stored face has fewer than three vertices");
        for (unsigned int k = 0; k < vertices; ++k) {
            if (Vertex* vertex = readRecord(in, m_vertices, m_vertexCount))
                face.vertices.add(vertex);
        }
    }
    for (unsigned int i = 0; i < m_edgeCount && !in->hasFailed(); ++i) {
        Edge& edge = m_edges[i];
        // Directions, lengths, planes and bounds are taken from the stream as stored;
        // computeDerivedValues is not run after reading.
        edge.direction.set(in->readVector(), false);
        edge.length = in->readReal();
        edge.face1 = readRecord(in, m_faces, m_faceCount);
        edge.face2 = readRecord(in, m_faces, m_faceCount);
        edge.vertex1 = readRecord(in, m_vertices, m_vertexCount);
        edge.vertex2 = readRecord(in, m_vertices, m_vertexCount);
    }
    for (unsigned int i = 0; i < m_vertexCount && !in->hasFailed(); ++i) {
        Vertex& vertex = m_vertices[i];
        in->readPoint(vertex.point);
        const unsigned int edges = in->readCount(kStoredIndexBytes);
        for (unsigned int k = 0; k < edges; ++k) {
            if (Edge* edge = readRecord(in, m_edges, m_edgeCount))
                vertex.edges.insert(edge);
        }
        const unsigned int faces = in->readCount(kStoredIndexBytes);
        for (unsigned int k = 0; k < faces; ++k) {
            if (Face* face = readRecord(in, m_faces, m_faceCount))
                vertex.faces.insert(face);
        }
    }
    if (in->hasFailed()) {
        // Links may be missing or null at this point, so nothing that was read is kept.
        deallocateData();
        return;
    }
    publishTriangles();
}

// --- Element ------------------------------------------------------------------------------------

RBConvexPolyhedronElement::RBConvexPolyhedronElement() = default;
RBConvexPolyhedronElement::RBConvexPolyhedronElement(RBConvexPolyhedronGeometry* geometry, RBMaterial* material)
    : RBElement(geometry, material)
{
}
RBConvexPolyhedronElement::RBConvexPolyhedronElement(
    RBConvexPolyhedronGeometry* geometry, RBMaterial* material, const Frame& frame)
    : RBElement(geometry, material, frame)
{
}
RBConvexPolyhedronElement::RBConvexPolyhedronElement(const RBConvexPolyhedronElement& other) = default;
RBConvexPolyhedronElement& RBConvexPolyhedronElement::operator=(const RBConvexPolyhedronElement& other) = default;
// Leaves while the object is still of this class: once this body has ended, a virtual call no
// longer reaches this class's functions.
RBConvexPolyhedronElement::~RBConvexPolyhedronElement() { leaveBoundedEntity(); }

void RBConvexPolyhedronElement::computeBounds(AABB& bounds, const Frame& frame) const
{
    const RBConvexPolyhedronGeometry* polyhedron = static_cast<const RBConvexPolyhedronGeometry*>(getGeometry());
    const OBB box = polyhedron ? polyhedron->getOBB() : OBB();
    // The stored box is turned into the frame and then enclosed along the axes. This costs the
    // same for any number of vertices and holds the polyhedron, but may be larger than the
    // tightest bounds of its points.
    bounds = frame.transformToParent(box).getAABB();
}

} // namespace kvr
