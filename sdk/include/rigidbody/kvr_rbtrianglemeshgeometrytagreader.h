#pragma once

#include "kvr_array.h"
#include "kvr_tuple.h"
#include "reader/kvr_itemtagreader.h"

namespace kvr {

class RBMaterial;
class RBTriangleMeshGeometry;

/// "rbtrianglemeshgeometry": a triangle mesh from a "vertices" child (x y z triples), a
/// "triangles" child (three vertex indices a triangle, or four with "material" set to "true",
/// the fourth being the triangle's material id) and "material" children, which fill the mesh's
/// material table. A later "vertices" or "triangles" child replaces the earlier one whole, ids
/// included. Takes "name" and "userdata"; builds and inserts the geometry at the element's end.
///
/// The mesh gets a material table only when a "material" child set an entry: entries 0 up to the
/// highest id set, null where none was set. Triangles then name their entries by their ids; the
/// ids of a mesh without a table are dropped, and a mesh with a table whose triangles carry no
/// ids has no per-triangle materials.
///
/// Without vertices or triangles, or with an index that names no vertex, the element is reported
/// and builds nothing.
class KVR_API RBTriangleMeshGeometryTagReader : public ItemTagReader {
public:
    /// Entries of the material table, which a triangle's byte indexes.
    static constexpr unsigned int kMaterialTableSize = 256;

    /// "vertices": numbers in threes.
    class KVR_API VerticesTagReader : public TagReader {
    public:
        VerticesTagReader() = default;
        VerticesTagReader(const VerticesTagReader&) = default;
        VerticesTagReader& operator=(const VerticesTagReader&) = default;
        ~VerticesTagReader() override;

        TagReader* clone() const override;
        void onContents(float value) override;
        using TagReader::onContents;

        const Array<Point>& getVertices() const { return m_vertices; }

    private:
        float m_pending[3] = {0.0f, 0.0f, 0.0f};
        int m_pendingCount = 0;
        Array<Point> m_vertices;
    };

    /// "triangles": indices truncated toward zero; negative numbers are skipped, so a -1 between
    /// triangles does no harm.
    class KVR_API PolygonsTagReader : public TagReader {
    public:
        PolygonsTagReader() = default;
        PolygonsTagReader(const PolygonsTagReader&) = default;
        PolygonsTagReader& operator=(const PolygonsTagReader&) = default;
        ~PolygonsTagReader() override;

        TagReader* clone() const override;
        void onAttribute(String name, bool value) override;
        using TagReader::onAttribute;
        void onContents(float value) override;
        using TagReader::onContents;

        const Array<int>& getPolygons() const { return m_indices; }
        bool hasMaterial() const { return m_hasMaterial; }

    private:
        Array<int> m_indices;
        bool m_hasMaterial = false;
    };

    /// "material": "id", the table entry, cut to its lowest eight bits (an id of 256 or more is
    /// reported), and "rbmaterial", the name of a material of the input container.
    class KVR_API MaterialTagReader : public TagReader {
    public:
        MaterialTagReader() = default;
        MaterialTagReader(const MaterialTagReader&) = default;
        MaterialTagReader& operator=(const MaterialTagReader&) = default;
        ~MaterialTagReader() override;

        TagReader* clone() const override;
        void onAttribute(String name, int value) override;
        void onAttribute(String name, float value) override;
        void onAttribute(String name, String value) override;
        using TagReader::onAttribute;

        /// Null when "rbmaterial" named no material.
        RBMaterial* getMaterial() const { return m_material; }
        unsigned char getId() const { return m_id; }

    private:
        RBMaterial* m_material = nullptr;
        unsigned char m_id = 0;
        /// The float reading of "id" was 0, as for a hexadecimal value; its int reading gives it.
        bool m_idFromInt = false;
    };

    RBTriangleMeshGeometryTagReader();
    /// The copy holds no geometry.
    RBTriangleMeshGeometryTagReader(const RBTriangleMeshGeometryTagReader& other);
    RBTriangleMeshGeometryTagReader& operator=(const RBTriangleMeshGeometryTagReader& other);
    ~RBTriangleMeshGeometryTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    void onChildEnd(String name, TagReader* child) override;
    TagReader* getTagReader(String path) override;
    Item* getItem() override;

private:
    void takeTriangles(const PolygonsTagReader& triangles);
    bool checkIndices() const;
    void giveMaterials();

    Array<Point> m_points;
    /// Three vertex indices a triangle.
    Array<int> m_indices;
    /// One material id a triangle, or empty when the triangles carry none.
    Array<unsigned char> m_triangleMaterials;
    RBTriangleMeshGeometry* m_geometry = nullptr;
    RBMaterial* m_materialTable[kMaterialTableSize];
};

} // namespace kvr
