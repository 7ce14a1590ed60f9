#pragma once

#include "kvr_tuple.h"
#include "reader/kvr_itemtagreader.h"

namespace kvr {

class RBBoxGeometry;
class RBCapsuleGeometry;
class RBHeightFieldGeometry;
class RBSphereGeometry;

// The readers of the geometries given by a few numbers. Each builds its geometry at the end of
// its element and inserts it into the output item container under its "name", where "rbelement"
// elements later in the document find it; each takes a "userdata" child. Values of another form
// than the one named are ignored.

/// "rbspheregeometry": "radius" (default 0).
class KVR_API RBSphereGeometryTagReader : public ItemTagReader {
public:
    RBSphereGeometryTagReader() = default;
    /// The copy holds no geometry.
    RBSphereGeometryTagReader(const RBSphereGeometryTagReader& other);
    RBSphereGeometryTagReader& operator=(const RBSphereGeometryTagReader& other);
    ~RBSphereGeometryTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    void onAttribute(String name, float value) override;
    using ItemTagReader::onAttribute;
    Item* getItem() override;

private:
    float m_radius = 0.0f;
    RBSphereGeometry* m_geometry = nullptr;
};

/// "rbcapsulegeometry": "radius" (default 0) and "extent", three numbers: the half axis, from the
/// centre to the centre of one end cap (default none, a sphere).
class KVR_API RBCapsuleGeometryTagReader : public ItemTagReader {
public:
    RBCapsuleGeometryTagReader() = default;
    /// The copy holds no geometry.
    RBCapsuleGeometryTagReader(const RBCapsuleGeometryTagReader& other);
    RBCapsuleGeometryTagReader& operator=(const RBCapsuleGeometryTagReader& other);
    ~RBCapsuleGeometryTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    void onAttribute(String name, int count, float* values) override;
    void onAttribute(String name, float value) override;
    using ItemTagReader::onAttribute;
    Item* getItem() override;

private:
    float m_radius = 0.0f;
    Vector m_extent;
    RBCapsuleGeometry* m_geometry = nullptr;
};

/// "rbboxgeometry": half edges, not edges: "xsize" or "width", "ysize" or "height", "zsize" or
/// "length", or all three at once as "corner" (three numbers). Default 0 each, a flat box.
class KVR_API RBBoxGeometryTagReader : public ItemTagReader {
public:
    RBBoxGeometryTagReader() = default;
    /// The copy holds no geometry.
    RBBoxGeometryTagReader(const RBBoxGeometryTagReader& other);
    RBBoxGeometryTagReader& operator=(const RBBoxGeometryTagReader& other);
    ~RBBoxGeometryTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    void onAttribute(String name, int count, float* values) override;
    void onAttribute(String name, float value) override;
    using ItemTagReader::onAttribute;
    Item* getItem() override;

private:
    Point m_corner;
    RBBoxGeometry* m_geometry = nullptr;
};

/// "rbheightfieldgeometry": "xresolution" and "zresolution", the samples along x and z (truncated
/// toward zero); "xsize" and "zsize", the grid's extents. The contents are the heights, row by
/// row: the samples of z = 0 for x = 0, 1, ..., then those of z = 1, and so on.
///
/// A grid that cannot be a field (fewer than two samples along an axis, sizes that are not
/// positive, or more samples than one block can hold) is reported and builds nothing. Contents
/// that do not fill the grid exactly are reported; missing heights are 0 and surplus ones dropped.
class KVR_API RBHeightFieldGeometryTagReader : public ItemTagReader {
public:
    /// Samples one reader may hold: their doubles must fit a block of the memory manager.
    static constexpr unsigned int kMaxSamples = 0xFFFFFFFFu / sizeof(double);

    RBHeightFieldGeometryTagReader() = default;
    /// Readers own their block of heights and are not copied.
    RBHeightFieldGeometryTagReader(const RBHeightFieldGeometryTagReader&) = delete;
    RBHeightFieldGeometryTagReader& operator=(const RBHeightFieldGeometryTagReader&) = delete;
    /// Frees the block of heights.
    ~RBHeightFieldGeometryTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    void onAttribute(String name, int value) override;
    void onAttribute(String name, float value) override;
    using ItemTagReader::onAttribute;
    void onContents(float value) override;
    using ItemTagReader::onContents;
    Item* getItem() override;

private:
    /// Whether the grid can be built; reports it, once, when it cannot.
    bool checkGrid();
    /// The block of x resolution times z resolution heights, all 0 at first.
    bool allocateHeights();

    float m_xSize = 0.0f;
    float m_zSize = 0.0f;
    int m_xResolution = 0;
    int m_zResolution = 0;
    /// The float reading of the resolution was 0, as for a hexadecimal value; its int reading
    /// gives it.
    bool m_xResolutionFromInt = false;
    bool m_zResolutionFromInt = false;
    double* m_heights = nullptr;
    /// Heights received, surplus ones included.
    unsigned int m_heightCount = 0;
    bool m_refused = false;
    RBHeightFieldGeometry* m_geometry = nullptr;
};

} // namespace kvr
