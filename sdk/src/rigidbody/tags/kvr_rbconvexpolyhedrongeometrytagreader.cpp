/*
 * Builds a convex polyhedron from a list of vertices and a list of polygon indices. getTagReader()
 * picks a child reader by the end of the path, onChildEnd() copies what that child gathered, and
 * onEnd() checks both lists together before it makes the geometry. The check has to wait until
 * then, because the lists may come in either order.
 */
#include "rigidbody/kvr_rbconvexpolyhedrongeometrytagreader.h"

#include "kvr_debug.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"

namespace kvr {

namespace {

/// Closes each face of the polygon list.
constexpr int kEndOfFace = -1;
constexpr int kVectorLength = 3;

} // namespace

// --- vertices ----------------------------------------------------------------------------------

RBConvexPolyhedronGeometryTagReader::VerticesTagReader::~VerticesTagReader() = default;

// A clone is a fresh reader and takes over none of the numbers gathered so far.
TagReader* RBConvexPolyhedronGeometryTagReader::VerticesTagReader::clone() const { return KVR_NEW VerticesTagReader; }

void RBConvexPolyhedronGeometryTagReader::VerticesTagReader::onContents(float value)
{
    // Numbers come one at a time, and three make a point: 1 2 3 4 5 6 gives (1,2,3) and (4,5,6).
    // Resetting the count after each third keeps the index inside m_pending.
    m_pending[m_pendingCount++] = value;
    if (m_pendingCount == kVectorLength) {
        m_vertices.add(Point(m_pending[0], m_pending[1], m_pending[2]));
        m_pendingCount = 0;
    }
}

// --- polygons ----------------------------------------------------------------------------------

RBConvexPolyhedronGeometryTagReader::PolygonsTagReader::~PolygonsTagReader() = default;

TagReader* RBConvexPolyhedronGeometryTagReader::PolygonsTagReader::clone() const { return KVR_NEW PolygonsTagReader; }

void RBConvexPolyhedronGeometryTagReader::PolygonsTagReader::onContents(float value) { m_polygons.add(toInt(value)); }

void RBConvexPolyhedronGeometryTagReader::PolygonsTagReader::onEnd()
{
    // The last face may be left open; an empty list stays empty.
    const unsigned int size = m_polygons.getSize();
    // 0 1 2 -1 0 2 3 gets a final -1, while a list that ends in -1 stays as it is. The size is
    // tested first, since size - 1 would wrap around on an empty list.
    if (size > 0 && m_polygons[size - 1] != kEndOfFace)
        m_polygons.add(kEndOfFace);
    TagReader::onEnd();
}

// --- polyhedron --------------------------------------------------------------------------------

RBConvexPolyhedronGeometryTagReader::RBConvexPolyhedronGeometryTagReader(
    const RBConvexPolyhedronGeometryTagReader& other)
    : ItemTagReader(other)
    , m_points(other.m_points)
    , m_polygons(other.m_polygons)
{
}

// Copies the gathered lists but not m_geometry, as the copy constructor does.
RBConvexPolyhedronGeometryTagReader& RBConvexPolyhedronGeometryTagReader::operator=(
    const RBConvexPolyhedronGeometryTagReader& other)
{
    ItemTagReader::operator=(other);
    m_points = other.m_points;
    m_polygons = other.m_polygons;
    return *this;
}

RBConvexPolyhedronGeometryTagReader::~RBConvexPolyhedronGeometryTagReader() = default;

TagReader* RBConvexPolyhedronGeometryTagReader::clone() const { return KVR_NEW RBConvexPolyhedronGeometryTagReader; }

Item* RBConvexPolyhedronGeometryTagReader::getItem() { return m_geometry; }

TagReader* RBConvexPolyhedronGeometryTagReader::getTagReader(String path)
{
    if (path.endsWith("/vertices"))
        return KVR_NEW VerticesTagReader;
    if (path.endsWith("/polygons"))
        return KVR_NEW PolygonsTagReader;
    return ItemTagReader::getTagReader(path);
}

void RBConvexPolyhedronGeometryTagReader::onChildEnd(String name, TagReader* child)
{
    // The type of the child decides, not its name. A second list of the same kind replaces the
    // first rather than extending it.
    if (auto* vertices = dynamic_cast<VerticesTagReader*>(child))
        m_points = vertices->getVertices();
    else if (auto* polygons = dynamic_cast<PolygonsTagReader*>(child))
        m_polygons = polygons->getPolygons();
    ItemTagReader::onChildEnd(name, child);
}

bool RBConvexPolyhedronGeometryTagReader::checkPolygons() const
{
    if (m_points.getSize() == 0 || m_polygons.getSize() == 0) {
        KVR_ERROR("RBConvexPolyhedronGeometryTagReader - "
            << m_points.getSize() << " vertices and " << m_polygons.getSize() << " polygon indices make no polyhedron");
        return false;
    }
    // Made signed so that the comparison with the signed indices works as written. With 8
    // vertices, 0 to 7 pass, -1 closes a face, and 8 or -2 fails the whole polyhedron.
    const int vertexCount = static_cast<int>(m_points.getSize());
    for (int index : m_polygons) {
        if (index != kEndOfFace && (index < 0 || index >= vertexCount)) {
            KVR_ERROR("RBConvexPolyhedronGeometryTagReader - polygon index " << index << " names no vertex of "
                                                                             << vertexCount);
            return false;
        }
    }
    return true;
}

void RBConvexPolyhedronGeometryTagReader::onEnd()
{
    // Lists that fail the check make no geometry and insert nothing, but the base class still gets
    // its onEnd().
    if (checkPolygons()) {
        m_geometry = KVR_NEW RBConvexPolyhedronGeometry();
        if (m_geometry)
            m_geometry->loadGeometry(
                m_points.getData(), m_points.getSize(), m_polygons.getData(), m_polygons.getSize());
        insertItem(m_geometry);
    }
    ItemTagReader::onEnd();
}

} // namespace kvr
