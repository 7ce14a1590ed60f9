/*
 * Builds a triangle mesh geometry from a scene element whose children list vertices, triangles and
 * materials. getTagReader hands out a small reader for each of these children, which only collects
 * numbers or looks up a material. When a child ends, onChildEnd copies its result into this
 * reader, so the children may come in any order. Nothing is built before onEnd, which checks the
 * collected indices, loads the geometry, gives it its materials and inserts it. If the check fails
 * there is no geometry, and getItem stays null.
 */
#include "rigidbody/kvr_rbtrianglemeshgeometrytagreader.h"

#include "kvr_debug.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"
#include "rigidbody/tags/kvr_tagsupport.h"

namespace kvr {

namespace {

constexpr int kVectorLength = 3;
/// Three vertex indices a triangle, and a material id after them when the triangles carry one.
constexpr unsigned int kPlainTriangleLength = 3;
constexpr unsigned int kTriangleWithMaterialLength = 4;
/// A material id is the lowest eight bits of its number.
constexpr int kMaterialIdMask = 0xFF;

} // namespace

// --- vertices ----------------------------------------------------------------------------------

RBTriangleMeshGeometryTagReader::VerticesTagReader::~VerticesTagReader() = default;

TagReader* RBTriangleMeshGeometryTagReader::VerticesTagReader::clone() const { return KVR_NEW VerticesTagReader; }

// Numbers arrive one at a time and become a vertex at each third one. Seven numbers give two
// vertices, and the seventh stays pending without becoming a point.
void RBTriangleMeshGeometryTagReader::VerticesTagReader::onContents(float value)
{
    m_pending[m_pendingCount++] = value;
    if (m_pendingCount == kVectorLength) {
        m_vertices.add(Point(m_pending[0], m_pending[1], m_pending[2]));
        m_pendingCount = 0;
    }
}

// --- triangles ---------------------------------------------------------------------------------

RBTriangleMeshGeometryTagReader::PolygonsTagReader::~PolygonsTagReader() = default;

TagReader* RBTriangleMeshGeometryTagReader::PolygonsTagReader::clone() const { return KVR_NEW PolygonsTagReader; }

void RBTriangleMeshGeometryTagReader::PolygonsTagReader::onAttribute(String name, bool value)
{
    // The numbers are stored ungrouped and divided into triangles only by takeTriangles, so this
    // flag has no effect on how onContents stores them.
    if (name == "material")
        m_hasMaterial = value;
    TagReader::onAttribute(name, value);
}

void RBTriangleMeshGeometryTagReader::PolygonsTagReader::onContents(float value)
{
    // Negative numbers act as separators and are dropped: "0 1 2 -1 2 1 3 -1" leaves six indices,
    // two plain triangles. This is also why checkIndices tests only the upper bound.
    if (!(value < 0.0f))
        m_indices.add(toInt(value));
}

// --- material ----------------------------------------------------------------------------------

RBTriangleMeshGeometryTagReader::MaterialTagReader::~MaterialTagReader() = default;

TagReader* RBTriangleMeshGeometryTagReader::MaterialTagReader::clone() const { return KVR_NEW MaterialTagReader; }

void RBTriangleMeshGeometryTagReader::MaterialTagReader::onAttribute(String name, float value)
{
    if (name == "id") {
        if (value >= static_cast<float>(kMaterialTableSize))
            KVR_ERROR("Material ID only valid in range 0 to 255");
        // The mask keeps the id within eight bits even after the error above, which does not stop
        // the reading: 256 becomes 0 and 257 becomes 1.
        m_id = static_cast<unsigned char>(toInt(value) & kMaterialIdMask);
        // A hexadecimal id reads as the float 0; its int reading, which follows, gives its bits.
        m_idFromInt = value == 0.0f;
    }
    TagReader::onAttribute(name, value);
}

void RBTriangleMeshGeometryTagReader::MaterialTagReader::onAttribute(String name, int value)
{
    // The int reading counts only when the float reading was 0. For "5" the float overload has
    // already set the id, and this one leaves it alone.
    if (name == "id" && m_idFromInt) {
        if (value >= static_cast<int>(kMaterialTableSize))
            KVR_ERROR("Material ID only valid in range 0 to 255");
        m_id = static_cast<unsigned char>(value & kMaterialIdMask);
    }
    // Cleared after each int reading, so that a later attribute cannot be taken for the second
    // reading of this id.
    m_idFromInt = false;
    TagReader::onAttribute(name, value);
}

void RBTriangleMeshGeometryTagReader::MaterialTagReader::onAttribute(String name, String value)
{
    if (name == "rbmaterial") {
        // An unknown name leaves the material null. onChildEnd then skips this child, and the
        // table entry for its id stays as it was.
        m_material = tags::findItem<RBMaterial>(*this, value);
        if (!m_material)
            KVR_ERROR("RBTriangleMeshGeometryTagReader - material " << value << " not found!");
    }
    TagReader::onAttribute(name, value);
}

// --- mesh --------------------------------------------------------------------------------------

RBTriangleMeshGeometryTagReader::RBTriangleMeshGeometryTagReader()
{
    for (RBMaterial*& entry : m_materialTable)
        entry = nullptr;
}

RBTriangleMeshGeometryTagReader::RBTriangleMeshGeometryTagReader(const RBTriangleMeshGeometryTagReader& other)
    : ItemTagReader(other)
{
    *this = other;
}

RBTriangleMeshGeometryTagReader& RBTriangleMeshGeometryTagReader::operator=(
    const RBTriangleMeshGeometryTagReader& other)
{
    ItemTagReader::operator=(other);
    m_points = other.m_points;
    m_indices = other.m_indices;
    m_triangleMaterials = other.m_triangleMaterials;
    for (unsigned int id = 0; id < kMaterialTableSize; ++id)
        m_materialTable[id] = other.m_materialTable[id];
    // The copy takes over the collected data but not the geometry, which stays with the reader
    // that built it. The copy has none until its own onEnd.
    m_geometry = nullptr;
    return *this;
}

RBTriangleMeshGeometryTagReader::~RBTriangleMeshGeometryTagReader() = default;

// Gives an empty reader, not a copy of this one: points, indices and table entries read so far are
// not carried over.
TagReader* RBTriangleMeshGeometryTagReader::clone() const { return KVR_NEW RBTriangleMeshGeometryTagReader; }

Item* RBTriangleMeshGeometryTagReader::getItem() { return m_geometry; }

TagReader* RBTriangleMeshGeometryTagReader::getTagReader(String path)
{
    if (path.endsWith("/vertices"))
        return KVR_NEW VerticesTagReader;
    if (path.endsWith("/triangles"))
        return KVR_NEW PolygonsTagReader;
    if (path.endsWith("/material"))
        return KVR_NEW MaterialTagReader;
    return ItemTagReader::getTagReader(path);
}

// Splits the flat list into vertex indices and, if present, material ids. With materials, "0 1 2 5
// 2 1 3 6" gives the indices 0 1 2 2 1 3 and the ids 5 6. Either no ids are stored or exactly one
// for each triangle, and giveMaterials depends on that.
void RBTriangleMeshGeometryTagReader::takeTriangles(const PolygonsTagReader& triangles)
{
    // Indices and ids of an earlier child go together, so that no id is left over for a
    // triangle that this child does not have.
    m_indices.clear();
    m_triangleMaterials.clear();
    const Array<int>& numbers = triangles.getPolygons();
    const unsigned int length = triangles.hasMaterial() ? kTriangleWithMaterialLength : kPlainTriangleLength;
    // The integer division drops an incomplete triangle at the end: seven numbers without
    // materials make two triangles.
    const unsigned int triangleCount = numbers.getSize() / length;
    for (unsigned int t = 0; t < triangleCount; ++t) {
        const int* triangle = numbers.getData() + t * length;
        m_indices.add(triangle[0]);
        m_indices.add(triangle[1]);
        m_indices.add(triangle[2]);
        if (triangles.hasMaterial())
            m_triangleMaterials.add(static_cast<unsigned char>(triangle[3] & kMaterialIdMask));
    }
}

// A later vertices or triangles child replaces the earlier one, while material children add up,
// the last one winning where ids repeat.
void RBTriangleMeshGeometryTagReader::onChildEnd(String name, TagReader* child)
{
    if (auto* vertices = dynamic_cast<VerticesTagReader*>(child))
        m_points = vertices->getVertices();
    else if (auto* triangles = dynamic_cast<PolygonsTagReader*>(child))
        takeTriangles(*triangles);
    else if (auto* material = dynamic_cast<MaterialTagReader*>(child); material && material->getMaterial())
        m_materialTable[material->getId()] = material->getMaterial();
    ItemTagReader::onChildEnd(name, child);
}

// Must pass before loadGeometry sees the arrays. With four vertices the indices 0 to 3 are
// accepted, and a 4 rejects the whole mesh, not just its triangle.
bool RBTriangleMeshGeometryTagReader::checkIndices() const
{
    if (m_points.getSize() == 0 || m_indices.getSize() == 0) {
        KVR_ERROR("RBTriangleMeshGeometryTagReader - " << m_points.getSize() << " vertices and "
                                                       << m_indices.getSize() / kPlainTriangleLength
                                                       << " triangles make no mesh");
        return false;
    }
    const int vertexCount = static_cast<int>(m_points.getSize());
    for (int index : m_indices) {
        if (index >= vertexCount) {
            KVR_ERROR(
                "RBTriangleMeshGeometryTagReader - triangle index " << index << " names no vertex of " << vertexCount);
            return false;
        }
    }
    return true;
}

// Needs m_geometry to be set. The table is cut after the highest id in use: materials at 0 and 5
// give six entries, with null at 1 to 4, so that an id still works as an index. Without any
// material neither the table nor the triangle ids are passed on.
void RBTriangleMeshGeometryTagReader::giveMaterials()
{
    int highest = -1;
    for (unsigned int id = 0; id < kMaterialTableSize; ++id)
        if (m_materialTable[id])
            highest = static_cast<int>(id);
    if (highest < 0)
        return;
    Array<RBMaterial*> table;
    for (int id = 0; id <= highest; ++id)
        table.add(m_materialTable[id]);
    m_geometry->setMaterialTable(table);
    // Triangles without ids have no materials of their own, and contacts fall back on the
    // element's material.
    m_geometry->setTriangleMaterialList(m_triangleMaterials.getSize() > 0 ? m_triangleMaterials.getData() : nullptr);
}

void RBTriangleMeshGeometryTagReader::onEnd()
{
    // A rejected mesh inserts nothing, but the base class still gets its onEnd below.
    if (checkIndices()) {
        m_geometry = KVR_NEW RBTriangleMeshGeometry();
        if (m_geometry) {
            m_geometry->loadGeometry(m_points.getData(), m_points.getSize(), m_indices.getData(),
                m_indices.getSize() / kPlainTriangleLength);
            giveMaterials();
        }
        insertItem(m_geometry);
    }
    ItemTagReader::onEnd();
}

} // namespace kvr
