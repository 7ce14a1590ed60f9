#pragma once

#include "kvr_array.h"
#include "kvr_tuple.h"
#include "reader/kvr_itemtagreader.h"

namespace kvr {

class RBConvexPolyhedronGeometry;

/// "rbconvexpolyhedrongeometry": a convex polyhedron from a "vertices" child (x y z triples in the
/// geometry's frame; an incomplete last triple is dropped) and a "polygons" child (the faces as
/// vertex indices, each face closed by -1; the last may be left open). A later child of the same
/// kind replaces the earlier one. Takes "name" and "userdata"; builds and inserts the geometry at
/// the element's end.
///
/// Without vertices or faces, or with an index that names no vertex, the element is reported and
/// builds nothing.
class KVR_API RBConvexPolyhedronGeometryTagReader : public ItemTagReader {
public:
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

    /// "polygons": indices truncated toward zero; a -1 closes the last face at the end.
    class KVR_API PolygonsTagReader : public TagReader {
    public:
        PolygonsTagReader() = default;
        PolygonsTagReader(const PolygonsTagReader&) = default;
        PolygonsTagReader& operator=(const PolygonsTagReader&) = default;
        ~PolygonsTagReader() override;

        TagReader* clone() const override;
        void onEnd() override;
        void onContents(float value) override;
        using TagReader::onContents;

        const Array<int>& getPolygons() const { return m_polygons; }

    private:
        Array<int> m_polygons;
    };

    RBConvexPolyhedronGeometryTagReader() = default;
    /// The copy holds no geometry.
    RBConvexPolyhedronGeometryTagReader(const RBConvexPolyhedronGeometryTagReader& other);
    RBConvexPolyhedronGeometryTagReader& operator=(const RBConvexPolyhedronGeometryTagReader& other);
    ~RBConvexPolyhedronGeometryTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    void onChildEnd(String name, TagReader* child) override;
    TagReader* getTagReader(String path) override;
    Item* getItem() override;

private:
    bool checkPolygons() const;

    Array<Point> m_points;
    Array<int> m_polygons;
    RBConvexPolyhedronGeometry* m_geometry = nullptr;
};

} // namespace kvr
