/*
 * Turns sphere, capsule, box and height field elements into rigid body geometry items. Attribute
 * callbacks only store values in the reader; the geometry is built from them in onEnd(), which
 * inserts it before the base class's onEnd() runs. The height field reader also gathers numbers
 * from the element's contents into a buffer it owns, sized from the attributes when the first
 * height arrives. A grid it cannot use is reported once and yields no geometry.
 */
#include "rigidbody/kvr_rbgeometrytagreaders.h"

#include "kvr_debug.h"
#include "kvr_memorymanager.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"
#include "rigidbody/kvr_rbspheregeometry.h"

#include <cmath>
#include <cstring>

namespace kvr {

namespace {

/// "extent" and "corner" take exactly three numbers.
constexpr int kVectorLength = 3;
/// A field needs two samples along each axis to span a cell.
constexpr int kMinimumResolution = 2;

// Zero, negative and NaN sizes fail the first comparison; positive infinity passes it and is
// caught by isfinite().
bool isUsableSize(float size) { return size > 0.0f && std::isfinite(size); }

} // namespace

// --- Sphere ------------------------------------------------------------------------------------

RBSphereGeometryTagReader::RBSphereGeometryTagReader(const RBSphereGeometryTagReader& other)
    : ItemTagReader(other)
    , m_radius(other.m_radius)
{
}

RBSphereGeometryTagReader& RBSphereGeometryTagReader::operator=(const RBSphereGeometryTagReader& other)
{
    ItemTagReader::operator=(other);
    m_radius = other.m_radius;
    return *this;
}

RBSphereGeometryTagReader::~RBSphereGeometryTagReader() = default;

// Gives a reader in its default state, not a copy: a radius already read here does not carry over
// to the new one.
TagReader* RBSphereGeometryTagReader::clone() const { return KVR_NEW RBSphereGeometryTagReader; }

Item* RBSphereGeometryTagReader::getItem() { return m_geometry; }

void RBSphereGeometryTagReader::onAttribute(String name, float value)
{
    if (name == "radius")
        m_radius = value;
    ItemTagReader::onAttribute(name, value);
}

void RBSphereGeometryTagReader::onEnd()
{
    m_geometry = KVR_NEW RBSphereGeometry(m_radius);
    insertItem(m_geometry);
    ItemTagReader::onEnd();
}

// --- Capsule -----------------------------------------------------------------------------------

RBCapsuleGeometryTagReader::RBCapsuleGeometryTagReader(const RBCapsuleGeometryTagReader& other)
    : ItemTagReader(other)
    , m_radius(other.m_radius)
    , m_extent(other.m_extent)
{
}

RBCapsuleGeometryTagReader& RBCapsuleGeometryTagReader::operator=(const RBCapsuleGeometryTagReader& other)
{
    ItemTagReader::operator=(other);
    m_radius = other.m_radius;
    m_extent = other.m_extent;
    return *this;
}

RBCapsuleGeometryTagReader::~RBCapsuleGeometryTagReader() = default;

TagReader* RBCapsuleGeometryTagReader::clone() const { return KVR_NEW RBCapsuleGeometryTagReader; }

Item* RBCapsuleGeometryTagReader::getItem() { return m_geometry; }

void RBCapsuleGeometryTagReader::onAttribute(String name, int count, float* values)
{
    // The count is tested before values is indexed, so a list of two or four numbers leaves
    // m_extent as it was.
    if (name == "extent" && count == kVectorLength)
        m_extent = Vector(values[0], values[1], values[2]);
    ItemTagReader::onAttribute(name, count, values);
}

void RBCapsuleGeometryTagReader::onAttribute(String name, float value)
{
    if (name == "radius")
        m_radius = value;
    ItemTagReader::onAttribute(name, value);
}

void RBCapsuleGeometryTagReader::onEnd()
{
    m_geometry = KVR_NEW RBCapsuleGeometry(m_extent, m_radius);
    insertItem(m_geometry);
    ItemTagReader::onEnd();
}

// --- Box ---------------------------------------------------------------------------------------

RBBoxGeometryTagReader::RBBoxGeometryTagReader(const RBBoxGeometryTagReader& other)
    : ItemTagReader(other)
    , m_corner(other.m_corner)
{
}

RBBoxGeometryTagReader& RBBoxGeometryTagReader::operator=(const RBBoxGeometryTagReader& other)
{
    ItemTagReader::operator=(other);
    m_corner = other.m_corner;
    return *this;
}

RBBoxGeometryTagReader::~RBBoxGeometryTagReader() = default;

TagReader* RBBoxGeometryTagReader::clone() const { return KVR_NEW RBBoxGeometryTagReader; }

Item* RBBoxGeometryTagReader::getItem() { return m_geometry; }

void RBBoxGeometryTagReader::onAttribute(String name, int count, float* values)
{
    if (name == "corner" && count == kVectorLength)
        m_corner = Point(values[0], values[1], values[2]);
    ItemTagReader::onAttribute(name, count, values);
}

void RBBoxGeometryTagReader::onAttribute(String name, float value)
{
    // Single sizes overwrite one coordinate of the same point that corner sets, so the later
    // attribute wins: corner 1 2 3 followed by height 5 gives (1, 5, 3), while the reverse order
    // gives (1, 2, 3).
    if (name == "xsize" || name == "width")
        m_corner.setX(value);
    else if (name == "ysize" || name == "height")
        m_corner.setY(value);
    else if (name == "zsize" || name == "length")
        m_corner.setZ(value);
    ItemTagReader::onAttribute(name, value);
}

void RBBoxGeometryTagReader::onEnd()
{
    m_geometry = KVR_NEW RBBoxGeometry(m_corner);
    insertItem(m_geometry);
    ItemTagReader::onEnd();
}

// --- Height field ------------------------------------------------------------------------------

RBHeightFieldGeometryTagReader::~RBHeightFieldGeometryTagReader()
{
    // The buffer belongs to the reader from allocateHeights() until here; onEnd() hands its
    // address to loadGeometry() but does not free it.
    if (m_heights)
        MemoryManager::deallocate(m_heights);
}

TagReader* RBHeightFieldGeometryTagReader::clone() const { return KVR_NEW RBHeightFieldGeometryTagReader; }

Item* RBHeightFieldGeometryTagReader::getItem() { return m_geometry; }

void RBHeightFieldGeometryTagReader::onAttribute(String name, float value)
{
    // A hexadecimal value reads as the float 0; its int reading, which follows, gives its bits.
    if (name == "xresolution") {
        // A value of 64 reads as 64.0f, so the resolution is 64 and the flag is false; 0x40 reads
        // as 0.0f, which sets the flag and lets the int overload store 64.
        m_xResolution = toInt(value);
        m_xResolutionFromInt = value == 0.0f;
    } else if (name == "zresolution") {
        m_zResolution = toInt(value);
        m_zResolutionFromInt = value == 0.0f;
    } else if (name == "xsize") {
        m_xSize = value;
    } else if (name == "zsize") {
        m_zSize = value;
    }
    ItemTagReader::onAttribute(name, value);
}

void RBHeightFieldGeometryTagReader::onAttribute(String name, int value)
{
    if (name == "xresolution" && m_xResolutionFromInt)
        m_xResolution = value;
    else if (name == "zresolution" && m_zResolutionFromInt)
        m_zResolution = value;
    // The flags last for one int reading, whichever name it has, so a later int attribute cannot
    // replace a resolution taken from a float.
    m_xResolutionFromInt = false;
    m_zResolutionFromInt = false;
    ItemTagReader::onAttribute(name, value);
}

bool RBHeightFieldGeometryTagReader::checkGrid()
{
    // After one refusal, later heights and the end tag stop here, which keeps the error to a
    // single message.
    if (m_refused)
        return false;
    // Both resolutions are known to be at least 2 before the casts, so no negative number turns
    // into a huge unsigned one. The product is taken in 64 bits because 65536 x 65536 would wrap
    // to 0 in 32 bits and pass the limit.
    const bool usable = m_xResolution >= kMinimumResolution && m_zResolution >= kMinimumResolution
        && static_cast<unsigned long long>(m_xResolution) * static_cast<unsigned long long>(m_zResolution)
            <= kMaxSamples
        && isUsableSize(m_xSize) && isUsableSize(m_zSize);
    if (!usable) {
        KVR_ERROR("RBHeightFieldGeometryTagReader - " << m_xResolution << " x " << m_zResolution << " samples over "
                                                      << m_xSize << " x " << m_zSize << " make no height field");
        m_refused = true;
    }
    return usable;
}

// Call this only after checkGrid() has returned true, as the unsigned product relies on its limit.
// A grid of 3 x 4 samples needs 12 * 8 = 96 bytes.
bool RBHeightFieldGeometryTagReader::allocateHeights()
{
    // The attributes of the start tag are final by the first height, and the grid fits a block.
    const unsigned int bytes = unsigned(m_xResolution) * unsigned(m_zResolution) * unsigned(sizeof(double));
    m_heights = static_cast<double*>(MemoryManager::allocate(bytes, __FILE__, __LINE__, "HeightFieldReaderData"));
    if (!m_heights) {
        KVR_ERROR(
            "RBHeightFieldGeometryTagReader - no memory for " << m_xResolution << " x " << m_zResolution << " heights");
        m_refused = true;
        return false;
    }
    // Clearing the block makes heights that never arrive read as 0.0.
    std::memset(m_heights, 0, bytes);
    return true;
}

void RBHeightFieldGeometryTagReader::onContents(float value)
{
    // Check and allocation happen once, at the first height; for a refused grid m_heights stays
    // null and the numbers are dropped.
    if (!m_heights && (!checkGrid() || !allocateHeights()))
        return;
    const unsigned int capacity = unsigned(m_xResolution) * unsigned(m_zResolution);
    if (m_heightCount < capacity)
        m_heights[m_heightCount] = value;
    // Surplus heights are only counted, for the report.
    if (m_heightCount < kMaxSamples + 1)
        ++m_heightCount;
}

void RBHeightFieldGeometryTagReader::onEnd()
{
    // An element without any numbers gets its buffer here and becomes a flat field of zeros,
    // reported as 0 heights. A refused grid makes no geometry but must still reach the base
    // class's onEnd().
    if (!m_heights && (!checkGrid() || !allocateHeights())) {
        ItemTagReader::onEnd();
        return;
    }
    const unsigned int capacity = unsigned(m_xResolution) * unsigned(m_zResolution);
    // The count stops at kMaxSamples + 1, which is above any capacity checkGrid() admits, so a
    // capped count still differs from the capacity and is reported.
    if (m_heightCount != capacity)
        KVR_ERROR("RBHeightFieldGeometryTagReader - " << m_heightCount << " heights for a grid of " << capacity
                                                      << "; missing ones are 0, surplus ones dropped");
    m_geometry = KVR_NEW RBHeightFieldGeometry();
    if (m_geometry)
        m_geometry->loadGeometry(m_heights, m_xResolution, m_zResolution, m_xSize, m_zSize);
    insertItem(m_geometry);
    ItemTagReader::onEnd();
}

} // namespace kvr
