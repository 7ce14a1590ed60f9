#pragma once

#include "kvr_obb.h"
#include "kvr_plane.h"
#include "kvr_set.h"
#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rbgeometry.h"

#include <cstdint>

namespace kvr {

/// A closed convex polyhedron given by its vertices and its faces, with the complete boundary
/// that the detectors walk: faces with their planes and vertex lists, edges with their two ends
/// and two faces, vertices with the sets of their edges and faces; and the oriented bounding box
/// of the vertices and their largest distance from the origin.
///
/// **Polygon list.** Faces are given as runs of vertex indices, each run counter-clockwise seen
/// from outside and closed by -1, the last run included. Tetrahedron on (0,0,0), (1,0,0),
/// (0,1,0), (0,0,1): 0 2 1 -1, 0 1 3 -1, 0 3 2 -1, 1 2 3 -1. The list must use every vertex, give
/// each face three or more vertices with no vertex twice in a row, and close the surface, so that
/// it has faceCount + vertexCount - 2 distinct edges. A list that breaks this is reported and
/// leaves the polyhedron empty; every query of an empty polyhedron is safe and finds nothing.
///
/// **Order.** Faces keep the order of the list and vertices the input order; an edge is created
/// by the first face that walks it, with its ends in that face's order, and the second face that
/// walks it becomes its `face2`. Records live in three arrays, so sets of record pointers iterate
/// in array order, and an index and a pointer convert by address arithmetic.
///
/// **Lifetime.** Every load, read, rescale (and, for a box, resize) replaces all records: hints,
/// detectors and elements that point into them must not outlive the geometry or a reload.
class KVR_API RBConvexPolyhedronGeometry : public RBGeometry {
    KVR_ITEM(RBConvexPolyhedronGeometry, RBGeometry)
    KVR_SERIALIZED

public:
    struct Edge;
    struct Face;

    struct KVR_API Vertex {
        KVR_ALLOCATION_OPERATORS("RBConvexPolyhedronGeometry::Vertex")

    public:
        Vertex()
            : edges(0)
            , faces(0)
        {
        }

        /// `point` carried into the parent of `frame`.
        Point getPoint(const Frame& frame) const { return frame.transformToParent(point); }

        /// Position in the polyhedron's frame.
        Point point;
        /// The edges that end here.
        Set<Edge*> edges;
        /// The faces that hold this vertex.
        Set<Face*> faces;
    };

    struct KVR_API Edge {
        KVR_ALLOCATION_OPERATORS("RBConvexPolyhedronGeometry::Edge")

    public:
        float getLength() const { return length; }
        /// `direction` turned into the parent of `frame`.
        Vector getDirection(const Frame& frame) const { return frame.transformToParent(Vector(direction)); }
        /// Whether both join the same two vertices, in either order.
        bool operator==(const Edge& other) const
        {
            return (vertex1 == other.vertex1 && vertex2 == other.vertex2)
                || (vertex1 == other.vertex2 && vertex2 == other.vertex1);
        }

        /// Unit vector from `vertex1` to `vertex2`.
        Direction direction;
        float length = 0.0f;
        /// The end that comes first in `face1`'s walk.
        Vertex* vertex1 = nullptr;
        Vertex* vertex2 = nullptr;
        /// The face whose walk created the edge.
        Face* face1 = nullptr;
        Face* face2 = nullptr;
    };

    struct KVR_API Face {
        KVR_ALLOCATION_OPERATORS("RBConvexPolyhedronGeometry::Face")

    public:
        Face()
            : vertices(0)
            , edges(0)
        {
        }

        /// Through the face, its unit normal pointing out of the polyhedron.
        Plane plane;
        /// Counter-clockwise seen from outside.
        Array<Vertex*> vertices;
        Set<Edge*> edges;
    };

    /// A vertex as the start and the answer of the hill-climbing support search, and the state
    /// that distance queries keep for a polyhedron from one step to the next. Empty when made
    /// without a vertex; an empty record stands for the origin.
    struct Support {
        constexpr Support() = default;
        constexpr explicit Support(Vertex* v)
            : vertex(v)
        {
        }
        bool operator==(const Support& other) const { return vertex == other.vertex; }
        bool operator!=(const Support& other) const { return vertex != other.vertex; }
        /// By position in the vertex array.
        bool operator<(const Support& other) const { return vertex < other.vertex; }
        bool operator>(const Support& other) const { return vertex > other.vertex; }
        explicit operator Point() const { return vertex ? vertex->point : Point(); }

        Vertex* vertex = nullptr;
    };
    /// The hint type that distance queries carry for this shape.
    using SupportHint = Support;

    /// Empty until loaded or read.
    RBConvexPolyhedronGeometry();
    /// `coordinateCount` / 3 vertices of x, y, z each, then the polygon list of `polygonCount`
    /// integers. Neither array is kept.
    RBConvexPolyhedronGeometry(
        const float* coordinates, unsigned int coordinateCount, const int* polygons, unsigned int polygonCount);
    RBConvexPolyhedronGeometry(
        const Point* points, unsigned int pointCount, const int* polygons, unsigned int polygonCount);
    RBConvexPolyhedronGeometry(
        const double* coordinates, unsigned int coordinateCount, const int* polygons, unsigned int polygonCount);
    /// Owns copies of every record; announces nothing.
    RBConvexPolyhedronGeometry(const RBConvexPolyhedronGeometry& other);
    RBConvexPolyhedronGeometry& operator=(const RBConvexPolyhedronGeometry& other);
    ~RBConvexPolyhedronGeometry() override;

    /// Each load replaces all records. Input that breaks the contract of the polygon list (see
    /// the class) is reported and leaves the polyhedron empty.
    void loadGeometry(
        const float* coordinates, unsigned int coordinateCount, const int* polygons, unsigned int polygonCount);
    void loadGeometry(
        const double* coordinates, unsigned int coordinateCount, const int* polygons, unsigned int polygonCount);
    void loadGeometry(const Point* points, unsigned int pointCount, const int* polygons, unsigned int polygonCount);
    /// The convex hull of a point cloud (`ConvexHull` with this tolerance). A cloud without a
    /// hull is reported and leaves the polyhedron empty.
    void loadGeometry(const Point* points, unsigned int pointCount, float tolerance);

    /// Multiplies every vertex position by `factor` (above 0) and rebuilds what follows from the
    /// positions: planes, edge lengths, box and radius. The records are rebuilt in place of the
    /// old ones. A factor that is not above 0 is reported and changes nothing.
    virtual void scale(float factor);

    unsigned int getFaceCount() const { return m_faceCount; }
    unsigned int getEdgeCount() const { return m_edgeCount; }
    unsigned int getVertexCount() const { return m_vertexCount; }
    /// Record i; an index at or beyond the count is reported and answers null. The records are
    /// the polyhedron's own: callers keep pointers to them (support hints) but never change them.
    Face* getFace(unsigned int i) const { return KVR_LIKELY(i < m_faceCount) ? &m_faces[i] : badFace(i); }
    Edge* getEdge(unsigned int i) const { return KVR_LIKELY(i < m_edgeCount) ? &m_edges[i] : badEdge(i); }
    Vertex* getVertex(unsigned int i) const { return KVR_LIKELY(i < m_vertexCount) ? &m_vertices[i] : badVertex(i); }
    /// The index of one of this polyhedron's records, or 0xFFFFFFFF for any other pointer.
    unsigned int getFaceIndex(const Face* face) const { return indexIn(m_faces, m_faceCount, face); }
    unsigned int getEdgeIndex(const Edge* edge) const { return indexIn(m_edges, m_edgeCount, edge); }
    unsigned int getVertexIndex(const Vertex* vertex) const { return indexIn(m_vertices, m_vertexCount, vertex); }
    /// An enumerator rather than a static member, so that using it never needs the library's copy.
    enum : unsigned int { kNoIndex = 0xFFFFFFFFu };

    /// Changes whenever the records are replaced or their positions move (load, read, copy,
    /// rescale, resize); only a change is meaningful. Holders of support hints compare it with
    /// the version they saw and start again from vertex 0.
    unsigned int getVersion() const { return m_version; }

    OBB getOBB() const { return m_obb; }
    /// The largest distance of a vertex from the local origin.
    float getBoundingRadius() const { return m_boundingRadius; }

    /// The edge that joins the two vertices, or null; searches the smaller of their edge sets.
    static Edge* findEdge(const Vertex* vertexA, const Vertex* vertexB);
    /// The first face of vertexA (in set order) that also holds vertexB without an edge joining
    /// the two: they lie on the face without being neighbours on it. Null if none.
    static Face* findFace(const Vertex* vertexA, const Vertex* vertexB);
    /// The first face of vertexA that holds vertexB and vertexC too, or null.
    static Face* findFace(const Vertex* vertexA, const Vertex* vertexB, const Vertex* vertexC);
    /// The face the two edges share, or null.
    static Face* findFace(const Edge* edgeA, const Edge* edgeB);

    /// A vertex farthest along `direction`, climbing from the hint's vertex (from vertex 0 when
    /// the hint is empty or holds a vertex of another polyhedron) to neighbours that lie strictly
    /// farther. Ties do not move. An empty polyhedron answers the empty record.
    Support support(const Vector& direction, const Support& hint) const;

    /// The nearer crossing within 0 <= t <= 1 of where the segment enters and leaves the face
    /// planes; a segment that starts inside reports where it leaves.
    bool getLineIntersection(const Point& p0, const Point& p1, float* distance, Direction* normal, int* hint,
        int* triangleIndex, int* extraData) const override;
    /// Appends the entry and then the exit, each when 0 < t < 1 (one crossing when they
    /// coincide). True unless the segment misses the polyhedron or the polyhedron is empty,
    /// also when nothing was appended.
    bool getLineIntersections(const Point& p0, const Point& p1, Array<float>* distances, Array<Direction>* normals,
        int* hint, Array<int>* triangleIndices, Array<int>* extraData) const override;
    /// An outside point: the closest point of a distance query. An inside point (or one on the
    /// surface): its projection onto the face whose plane lies nearest, with that face's normal
    /// (the first such face on a tie). An empty polyhedron answers `point` itself, outside, with
    /// the normal (0, 1, 0).
    Point getClosestPoint(const Point& point, bool* inside, Direction* normal, int* feature, int* triangleIndex,
        int* subFeature, ElementInteraction* interaction) override;

protected:
    /// One vertex for each given vertex's position.
    void loadGeometry(const Vertex* vertices, int count, const int* polygons, unsigned int polygonCount);
    /// Builds faces, edges, adjacency, radius and box on the loaded vertices; false, with the
    /// polyhedron left empty, when the polygon list breaks the contract.
    bool precalcFeatures(const int* polygons, unsigned int polygonCount);
    /// Registers the edge from-to of `face`: completes the edge when another face created it,
    /// otherwise creates edge number *count and increments *count. A full table is reported.
    /// False when the edge found no place.
    bool insertEdge(Vertex* from, Vertex* to, Face* face, unsigned int* count);
    /// Deletes every record; all counts and the radius become 0.
    void deallocateData();

private:
    void construct();
    void copyFrom(const RBConvexPolyhedronGeometry& other);
    /// Takes fresh, empty arrays for the counts; false (and empty) when memory is refused.
    bool allocateData(unsigned int faceCount, unsigned int edgeCount, unsigned int vertexCount);
    /// Radius, box and each face's plane and edge's direction and length, from the positions.
    void computeDerivedValues();
    void publishTriangles() const;
    /// The parametric clip of the segment against every face plane: where it enters and leaves,
    /// and through which faces; false when it misses.
    bool clipSegment(const Point& p0, const Point& p1, float& tEnter, const Face*& enterFace, float& tExit,
        const Face*& exitFace) const;

    template <class T> static unsigned int indexIn(const T* records, unsigned int count, const T* record);
    KVR_COLD static Face* badFace(unsigned int i);
    KVR_COLD static Edge* badEdge(unsigned int i);
    KVR_COLD static Vertex* badVertex(unsigned int i);

    Face* m_faces = nullptr;
    unsigned int m_faceCount = 0;
    Edge* m_edges = nullptr;
    unsigned int m_edgeCount = 0;
    Vertex* m_vertices = nullptr;
    unsigned int m_vertexCount = 0;
    OBB m_obb;
    float m_boundingRadius = 0.0f;
    unsigned int m_version = 0;

    /// Builds the neighbour lists below for the records as they are; false when memory is refused.
    bool buildNeighbours() const;
    /// A neighbour of a vertex as the support search reads it: a copy of its point, beside its
    /// index, so that looking at a neighbour is one load rather than one through another.
    struct Neighbour {
        Point point;
        unsigned int index = 0;
    };
    /// Each vertex's neighbours in the order of its edges, and where each vertex's run of them
    /// starts (one entry more than the vertices), for the support search, which then reads a
    /// neighbour's point without going through its edge. Built by the first search after the
    /// records change: the version and the vertex block they were built for tell, and every
    /// change of a position changes the version.
    mutable Array<Neighbour> m_neighbours {0};
    mutable Array<unsigned int> m_neighbourStarts {0};
    mutable const Vertex* m_neighboursOf = nullptr;
    mutable unsigned int m_neighboursVersion = 0;
};

template <class T>
unsigned int RBConvexPolyhedronGeometry::indexIn(const T* records, unsigned int count, const T* record)
{
    // Addresses compared as numbers: a pointer into some other block is simply out of range.
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(records);
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(record);
    if (!records || at < first || at >= first + std::uintptr_t(count) * sizeof(T))
        return kNoIndex;
    const std::uintptr_t offset = at - first;
    return offset % sizeof(T) == 0 ? static_cast<unsigned int>(offset / sizeof(T)) : kNoIndex;
}

/// Binds a convex polyhedron, or a box, to a rigid body; its bounds enclose the polyhedron's
/// oriented box carried to the element's frame.
class KVR_API RBConvexPolyhedronElement : public RBElement {
    KVR_ITEM(RBConvexPolyhedronElement, RBElement)

public:
    RBConvexPolyhedronElement();
    RBConvexPolyhedronElement(RBConvexPolyhedronGeometry* geometry, RBMaterial* material);
    RBConvexPolyhedronElement(RBConvexPolyhedronGeometry* geometry, RBMaterial* material, const Frame& frame);
    RBConvexPolyhedronElement(const RBConvexPolyhedronElement& other);
    RBConvexPolyhedronElement& operator=(const RBConvexPolyhedronElement& other);
    ~RBConvexPolyhedronElement() override;

    unsigned int getElementId() const override { return ElementId::kConvexPolyhedron; }
    void computeBounds(AABB& bounds, const Frame& frame) const override;
    unsigned int getGeometryClassID() const override { return RBConvexPolyhedronGeometry::classID(); }

protected:
    using RBElement::computeBounds;
};

} // namespace kvr
