/*
 * Keeps a grid of heights centred on the origin in x and z, and answers height, normal,
 * closest-point, box and line queries on it. Loading, scaling and reading fill the samples, sizes
 * and height range first and call setExtent afterwards, which makes older cached triangles out of
 * date. Point and line queries first map positions to grid coordinates, where a sample spacing is
 * 1, and then pick one of the two triangles of a cell. Line queries walk the segment from one grid
 * line to the next and look for a change of side. A field that cannot be built is left empty, and
 * the queries test for that before they divide by its sizes.
 */
#include "rigidbody/kvr_rbheightfieldgeometry.h"

#include "kvr_debug.h"
#include "kvr_mathutil.h"
#include "kvr_obb.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "math/kvr_finite.h"
#include "rigidbody/kvr_rbheightfieldelement.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace kvr {

namespace {

constexpr const char* kSamplesTag = "HeightFieldData";
constexpr int kMinimumResolution = 2;
// The closest point keeps this far inside an edge it was brought to.
constexpr float kEdgeInset = kFloatEpsilon;

// Whether a grid of this many samples is usable: two triangles per sample must stay within the
// range of a triangle index.
bool isUsableGrid(long long xResolution, long long zResolution)
{
    // The product is made in 64 bits, so it cannot wrap. With a 32-bit int, 32767 x 32768 samples
    // pass and 32768 x 32768 do not; the limit also keeps four bytes per sample within an unsigned
    // size.
    return xResolution >= kMinimumResolution && zResolution >= kMinimumResolution
        && xResolution * zResolution <= INT_MAX / 2;
}

// A size that is not a number fails both comparisons and is refused, as are zero, negative and
// infinite ones.
bool isUsableSize(float size) { return size > 0 && size < kFloatMax; }

// Truncates a grid coordinate toward zero after bringing it into [low, high] as a float, so that
// no coordinate far outside, or not a number, reaches the conversion.
int cellOf(float coordinate, int low, int high) { return int(clamp(coordinate, float(low), float(high))); }

} // namespace

RBHeightFieldGeometry::RBHeightFieldGeometry() { announce(RemoteDebug::kTriangleShape, className()); }

// Input that makes no field gives an empty geometry, not a failed construction, so callers have to
// ask isEmpty afterwards.
RBHeightFieldGeometry::RBHeightFieldGeometry(
    const float* heights, int xResolution, int zResolution, float xSize, float zSize)
    : RBHeightFieldGeometry()
{
    loadGeometry(heights, xResolution, zResolution, xSize, zSize);
}

RBHeightFieldGeometry::RBHeightFieldGeometry(
    const double* heights, int xResolution, int zResolution, float xSize, float zSize)
    : RBHeightFieldGeometry()
{
    loadGeometry(heights, xResolution, zResolution, xSize, zSize);
}

// The base is copied first and then assigned once more by the assignment below, which leaves the
// version one past the source's.
RBHeightFieldGeometry::RBHeightFieldGeometry(const RBHeightFieldGeometry& other)
    : RBCustomTriangleMeshGeometry(other)
{
    *this = other;
}

RBHeightFieldGeometry& RBHeightFieldGeometry::operator=(const RBHeightFieldGeometry& other)
{
    if (this == &other)
        return *this;
    RBCustomTriangleMeshGeometry::operator=(other);
    // The old samples go before the new block is requested, and the resolutions are set only once
    // that block exists, so a failed allocation leaves a field that is empty throughout.
    makeEmpty();
    m_reserved = other.m_reserved;
    if (other.isEmpty())
        return *this;
    const std::size_t count = std::size_t(other.m_xResolution) * std::size_t(other.m_zResolution);
    m_heights = static_cast<float*>(
        MemoryManager::allocate(unsigned(count * sizeof(float)), __FILE__, __LINE__, kSamplesTag));
    if (!m_heights) {
        KVR_ERROR("RBHeightFieldGeometry - out of memory");
        // The base assignment has already copied the other field's box; it must not stay on a
        // field without samples.
        setExtent(AABB());
        return *this;
    }
    std::memcpy(m_heights, other.m_heights, count * sizeof(float));
    m_xResolution = other.m_xResolution;
    m_zResolution = other.m_zResolution;
    m_xSize = other.m_xSize;
    m_zSize = other.m_zSize;
    m_minHeight = other.m_minHeight;
    m_maxHeight = other.m_maxHeight;
    return *this;
}

RBHeightFieldGeometry::~RBHeightFieldGeometry() { makeEmpty(); }

// Releases the samples and resets all that describes them, so it can be called repeatedly. The
// heights pointer has to be null or a block owned by this object.
void RBHeightFieldGeometry::makeEmpty()
{
    if (m_heights)
        MemoryManager::deallocate(m_heights);
    m_heights = nullptr;
    m_xResolution = m_zResolution = 0;
    m_xSize = m_zSize = 0;
    m_minHeight = m_maxHeight = 0;
}

// Loading.

void RBHeightFieldGeometry::loadGeometry(
    const float* heights, int xResolution, int zResolution, float xSize, float zSize)
{
    load(heights, xResolution, zResolution, xSize, zSize);
}

// Doubles are not narrowed on the way in: load compares each with the range of a float first.
void RBHeightFieldGeometry::loadGeometry(
    const double* heights, int xResolution, int zResolution, float xSize, float zSize)
{
    load(heights, xResolution, zResolution, xSize, zSize);
}

template <class Sample>
void RBHeightFieldGeometry::load(const Sample* heights, int xResolution, int zResolution, float xSize, float zSize)
{
    makeEmpty();
    // The old field is already gone here, so refused input leaves an empty field rather than the
    // previous one. The empty box set below also moves the version on.
    if (!isUsableGrid(xResolution, zResolution) || !isUsableSize(xSize) || !isUsableSize(zSize) || !heights) {
        KVR_ERROR("Height field: " << xResolution << " x " << zResolution << " samples over " << xSize << " x " << zSize
                                   << " make no field");
        setExtent(AABB());
        return;
    }
    const std::size_t count = std::size_t(xResolution) * std::size_t(zResolution);
    const unsigned long long bytes = (unsigned long long)count * sizeof(float);
    m_heights = bytes <= 0xFFFFFFFFull
        ? static_cast<float*>(MemoryManager::allocate(unsigned(bytes), __FILE__, __LINE__, kSamplesTag))
        : nullptr;
    if (!m_heights) {
        KVR_ERROR("RBHeightFieldGeometry - out of memory");
        setExtent(AABB());
        return;
    }
    m_xResolution = xResolution;
    m_zResolution = zResolution;
    m_xSize = xSize;
    m_zSize = zSize;
    // The limits start the wrong way round, so the first sample sets both.
    float low = kFloatMax, high = -kFloatMax;
    for (std::size_t k = 0; k < count; ++k) {
        // A sample beyond the floats' range, or not a number, would make the field's bounds
        // overlap nothing, so that everything fell through the whole field.
        const double sample = double(heights[k]);
        if (!(std::fabs(sample) <= double(kFloatMax))) {
            KVR_ERROR("Height field: sample " << unsigned(k) << " is not a finite number; the field stays empty");
            // The samples copied so far are dropped together with the sizes and resolutions set
            // above.
            makeEmpty();
            setExtent(AABB());
            return;
        }
        m_heights[k] = float(sample);
        low = min(low, m_heights[k]);
        high = max(high, m_heights[k]);
    }
    m_minHeight = low;
    m_maxHeight = high;
    // Heights from 1 to 5 give centre y 3 and half height 2. This has to follow the members above,
    // because setExtent may collect triangles for the viewer and so read the samples, sizes and
    // resolutions.
    setExtent(AABB(Point(0, (high + low) / 2, 0), Vector(xSize / 2, (high - low) / 2, zSize / 2)));
    if (RemoteDebug::wants(RemoteDebug::kObjectMask))
        publishGrid();
}

void RBHeightFieldGeometry::scale(float factor)
{
    // The factor must be positive and finite; a negative one would swap the lowest and highest
    // heights. A refused factor leaves the field as it was.
    if (!isUsableSize(factor)) {
        KVR_ERROR("Height field: cannot scale by " << factor);
        return;
    }
    if (isEmpty())
        return;
    // Widths and heights grow alike, so slopes and normals stay the same. With factor 2, heights
    // from 1 to 5 become 2 to 10, and the box gets centre y 6 and half height 4.
    m_xSize *= factor;
    m_zSize *= factor;
    for (int k = 0; k < m_xResolution * m_zResolution; ++k)
        m_heights[k] *= factor;
    m_minHeight *= factor;
    m_maxHeight *= factor;
    setExtent(AABB(Point(0, (m_maxHeight + m_minHeight) / 2, 0),
        Vector(m_xSize / 2, (m_maxHeight - m_minHeight) / 2, m_zSize / 2)));
}

void RBHeightFieldGeometry::publishGrid() const
{
    // There is one cell fewer than samples along each axis: 3 x 3 samples make 4 cells, 8
    // triangles and 24 vertices.
    const int cells = (m_xResolution - 1) * (m_zResolution - 1);
    Array<Point> vertices(unsigned(6 * cells));
    const float dx = m_xSize / float(m_xResolution - 1), dz = m_zSize / float(m_zResolution - 1);
    auto at = [&](int i, int j) { return Point(i * dx - m_xSize / 2, sample(i, j), j * dz - m_zSize / 2); };
    for (int j = 0; j + 1 < m_zResolution; ++j) {
        for (int i = 0; i + 1 < m_xResolution; ++i) {
            for (const Point& p : {at(i, j), at(i + 1, j + 1), at(i, j + 1), at(i, j), at(i + 1, j), at(i + 1, j + 1)})
                vertices.add(p);
        }
    }
    if (vertices.getSize() == unsigned(6 * cells))
        publishTriangleData(vertices.getData(), unsigned(2 * cells), "RBHeightFieldGeometry DebuggerData");
}

// Heights and normals.

Point RBHeightFieldGeometry::normalized(const Point& point) const
{
    // Maps x from [-xSize / 2, xSize / 2] to [0, xResolution - 1], and z likewise; y keeps its
    // unit. With 5 samples over a width of 8, x = 1 becomes (1 + 4) * 4 / 8 = 2.5. The divisions
    // need a field that is not empty.
    return Point((point.getX() + m_xSize / 2) * float(m_xResolution - 1) / m_xSize, point.getY(),
        (point.getZ() + m_zSize / 2) * float(m_zResolution - 1) / m_zSize);
}

void RBHeightFieldGeometry::locate(const Point& point, int& i, int& j, float& fu, float& fv) const
{
    // The last cell starts at the last sample but one, so the far edge belongs to it: with 5
    // samples, u = 4 gives cell 3 and fraction 1, and the reads at i + 1 stay in the grid. Outside
    // the grid the fractions leave [0, 1].
    i = cellOf(point.getX(), 0, m_xResolution - 2);
    j = cellOf(point.getZ(), 0, m_zResolution - 2);
    fu = point.getX() - float(i);
    fv = point.getZ() - float(j);
}

float RBHeightFieldGeometry::deltaheight(const Point& point) const
{
    int i, j;
    float fu, fv;
    locate(point, i, j, fu, fv);
    // The corners go round the cell, and the diagonal from B to D, where fu + fv is 1, splits it.
    // Each side is the plane through its three corners. With A 0, B 2, C 4 and D 1, the fractions
    // (0.25, 0.5) give 0 + 0.25 + 1 = 1.25, and (0.75, 0.5) give 4 - 0.5 - 1.5 = 2. On the
    // diagonal both formulas agree.
    const float hA = sample(i, j), hB = sample(i, j + 1), hC = sample(i + 1, j + 1), hD = sample(i + 1, j);
    const float height
        = fu + fv <= 1 ? hA + (hD - hA) * fu + (hB - hA) * fv : hC + (hB - hC) * (1 - fu) + (hD - hC) * (1 - fv);
    // Positive above the surface, negative below it, in the unit of the heights.
    return point.getY() - height;
}

float RBHeightFieldGeometry::getHeightAtNormalizedPoint(const Point& point) const
{
    // Truncated toward zero, u must land on a sample column: -1 < u < xResolution.
    const float u = point.getX(), v = point.getZ();
    // With 5 samples, any u above -1 and below 5 is answered; past the outer samples the plane of
    // the edge triangle is carried on. The negated test turns away coordinates that are not
    // numbers.
    if (isEmpty() || !(u > -1 && u < float(m_xResolution) && v > -1 && v < float(m_zResolution)))
        return kNoHeight;
    return point.getY() - deltaheight(point);
}

Direction RBHeightFieldGeometry::getNormalAtNormalizedPoint(const Point& point) const
{
    const float u = point.getX(), v = point.getZ();
    if (isEmpty() || !(u > -1 && u < float(m_xResolution) && v > -1 && v < float(m_zResolution)))
        return Direction(0, 1, 0, true);
    int i, j;
    float fu, fv;
    locate(point, i, j, fu, fv);
    // Height differences are per cell, and these factors turn them into slopes per unit of length.
    // With 5 samples over 8 the factor is 0.5, so a rise of 1 from A to D gives an x component of
    // -0.5 beside a y of 1: the normal leans away from the rise.
    const float sx = float(m_xResolution - 1) / m_xSize, sz = float(m_zResolution - 1) / m_zSize;
    const float hA = sample(i, j), hB = sample(i, j + 1), hC = sample(i + 1, j + 1), hD = sample(i + 1, j);
    if (fu + fv <= 1)
        return Direction((hA - hD) * sx, 1, (hA - hB) * sz, false);
    return Direction((hB - hC) * sx, 1, (hD - hC) * sz, false);
}

float RBHeightFieldGeometry::getHeightAtPoint(const Point& point) const
{
    // The empty test must come before normalized, which divides by the sizes, and those are zero
    // in an empty field.
    return isEmpty() ? kNoHeight : getHeightAtNormalizedPoint(normalized(point));
}

Direction RBHeightFieldGeometry::getNormalAtPoint(const Point& point) const
{
    return isEmpty() ? Direction(0, 1, 0, true) : getNormalAtNormalizedPoint(normalized(point));
}

// Takes the surface straight above or below the point, not the nearest spot on a slope. A point
// beside the field is first moved to the edge. An empty field returns the point itself with an
// upward normal.
Point RBHeightFieldGeometry::getClosestPoint(
    const Point& point, bool* inside, Direction* normal, int*, int*, int*, ElementInteraction*)
{
    if (isEmpty()) {
        if (inside)
            *inside = false;
        if (normal)
            *normal = Direction(0, 1, 0, true);
        return point;
    }
    const float halfX = m_xSize / 2, halfZ = m_zSize / 2;
    Point q = point;
    bool limited = false;
    if (q.getX() > halfX || q.getX() < -halfX) {
        q.set(q.getX() > 0 ? halfX - kEdgeInset : -halfX + kEdgeInset, q.getY(), q.getZ());
        limited = true;
    }
    if (q.getZ() > halfZ || q.getZ() < -halfZ) {
        q.set(q.getX(), q.getY(), q.getZ() > 0 ? halfZ - kEdgeInset : -halfZ + kEdgeInset);
        limited = true;
    }
    const float height = getHeightAtPoint(q);
    const Point surface(q.getX(), height, q.getZ());
    if (normal)
        *normal = getNormalAtPoint(surface);
    // Below the surface counts as inside, however deep; a point on the surface, or one that had to
    // be moved to the edge, does not.
    if (inside)
        *inside = height > point.getY() && !limited;
    return surface;
}

// Triangles in a box.

void RBHeightFieldGeometry::collectTriangles(
    const AABB& box, Array<RBTriangle>* triangles, int*, ElementInteraction*) const
{
    if (isEmpty())
        return;
    const Point& o = box.getOrigin();
    const Vector& e = box.getExtent();
    const float su = float(m_xResolution - 1) / m_xSize, sv = float(m_zResolution - 1) / m_zSize;
    const int lastI = m_xResolution - 2, lastJ = m_zResolution - 2;
    // With 5 samples over 8, a box from x = 0 to 2 covers grid coordinates 2 to 3, so columns 2
    // and 3 are visited. Each upper cell is held at or above the lower one, so a box beside the
    // field still visits edge cells, and triangles outside the box can be handed out.
    const int i0 = cellOf((o.getX() - e.getX() + m_xSize / 2) * su, 0, lastI);
    const int i1 = cellOf((o.getX() + e.getX() + m_xSize / 2) * su, i0, lastI);
    const int j0 = cellOf((o.getZ() - e.getZ() + m_zSize / 2) * sv, 0, lastJ);
    const int j1 = cellOf((o.getZ() + e.getZ() + m_zSize / 2) * sv, j0, lastJ);
    const float bottom = o.getY() - e.getY(), top = o.getY() + e.getY();
    const float dx = m_xSize / float(m_xResolution - 1), dz = m_zSize / float(m_zResolution - 1);
    auto corner = [&](int i, int j) { return Point(i * dx - m_xSize / 2, sample(i, j), j * dz - m_zSize / 2); };
    // Drops a triangle only when all three corners lie below the box or all three above it.
    auto inBand = [&](const Point& a, const Point& b, const Point& c) {
        return (a.getY() >= bottom || b.getY() >= bottom || c.getY() >= bottom)
            && (a.getY() <= top || b.getY() <= top || c.getY() <= top);
    };
    for (int j = j0; j <= j1; ++j) {
        for (int i = i0; i <= i1; ++i) {
            const Point a = corner(i, j), b = corner(i, j + 1), c = corner(i + 1, j + 1), d = corner(i + 1, j);
            // Numbers run by samples, not cells, so each row skips two at its end: with 5 samples
            // per row, cell (2, 1) has triangles 14 and 15. This must fit the limit of two
            // triangles per sample in isUsableGrid.
            const int lower = 2 * (j * m_xResolution + i);
            if (inBand(a, b, d))
                triangles->add(RBTriangle(a, b, d, lower, 0, nullptr));
            if (inBand(b, c, d))
                triangles->add(RBTriangle(b, c, d, lower + 1, 0, nullptr));
        }
    }
}

// The grid walk.

bool RBHeightFieldGeometry::clip(const Point& a, const Point& b, float* enter, float* exit) const
{
    *enter = 0;
    *exit = 1;
    const float uMax = float(m_xResolution - 1), vMax = float(m_zResolution - 1);
    // Signed distances to the four bounds, positive inside.
    const float distances[4][2] = {{a.getX(), b.getX()}, {uMax - a.getX(), uMax - b.getX()}, {a.getZ(), b.getZ()},
        {vMax - a.getZ(), vMax - b.getZ()}};
    // Each bound can only narrow the interval, so the loop may stop once it is empty.
    for (int k = 0; k < 4 && *enter <= *exit; ++k) {
        const float da = distances[k][0], db = distances[k][1];
        // A segment with both ends outside one bound misses the field. When only one end is
        // outside, da / (da - db) is where it crosses: u from -1 to 3 enters at -1 / (-1 - 3) =
        // 0.25. An end exactly on a bound counts as inside.
        if (da < 0 && db < 0) {
            *enter = kFloatMax;
            *exit = -kFloatMax;
        } else if (da >= 0 && db < 0) {
            *exit = min(*exit, da / (da - db));
        } else if (da < 0 && db >= 0) {
            *enter = max(*enter, da / (da - db));
        }
    }
    return *enter <= *exit && *exit >= 0 && *enter <= 1;
}

namespace {

// The parameters in (t0, t1) at which f0 + df t is whole, in ascending order, one at a time.
class WholeCrossings {
public:
    WholeCrossings(double f0, double df, double t0, double t1)
        : m_f0(f0)
        , m_df(df)
        , m_end(f0 + df * t1)
    {
        const double start = f0 + df * t0;
        m_step = df > 0 ? 1 : -1;
        // A start that is itself whole is left out, in both directions. From 0.5 with a slope of 2
        // the first value is 1, reached at t = 0.25, then 2 at 0.75; the end at 2.5 stops the
        // walk.
        m_next = df > 0 ? std::floor(start) + 1 : std::ceil(start) - 1;
        m_t0 = t0;
        m_t1 = t1;
    }
    // A value that does not move has no crossings, which also keeps peek from dividing by zero; so
    // peek may be called only after this answers true.
    bool hasMore() const { return m_df != 0 && (m_step > 0 ? m_next < m_end : m_next > m_end); }
    /// Kept within [t0, t1], so rounding never breaks the order.
    double peek() const
    {
        const double t = (m_next - m_f0) / m_df;
        return t < m_t0 ? m_t0 : t > m_t1 ? m_t1 : t;
    }
    // The whole number is stepped and the parameter worked out afresh from it, so rounding errors
    // do not add up along a long segment.
    void advance() { m_next += m_step; }

private:
    double m_f0, m_df, m_end, m_t0 = 0, m_t1 = 0;
    double m_step = 1, m_next = 0;
};

} // namespace

// Visits the clipped start, each crossing of a grid line in ascending order, and the clipped end.
// From (0.5, 0.5) to (2.5, 0.5) these are 0, 0.25 for column 1, 0.5 for a diagonal, 0.75 for
// column 2, and 1. Returns false without a visit if the segment misses the grid.
template <class Visit> bool RBHeightFieldGeometry::trace(const Point& a, const Point& b, Visit& visit) const
{
    float enter = 0, exit = 0;
    if (!clip(a, b, &enter, &exit))
        return false;
    const double t0 = enter, t1 = exit;
    const double au = a.getX(), av = a.getZ();
    const double du = double(b.getX()) - au, dv = double(b.getZ()) - av;
    // Column lines (u whole), row lines (v whole) and cell diagonals (u + v whole): between two
    // neighbouring crossings the segment stays over one triangle. A segment along the diagonals
    // crosses no diagonal but still every column and row.
    WholeCrossings families[3]
        = {WholeCrossings(au, du, t0, t1), WholeCrossings(av, dv, t0, t1), WholeCrossings(au + av, du + dv, t0, t1)};
    visit(t0);
    for (;;) {
        int nearest = -1;
        double best = 0;
        // Merges the three ordered sequences by taking the smallest next value. Where lines meet
        // in a sample, the same parameter can be visited more than once, which adds no crossing
        // because the height difference does not change.
        for (int k = 0; k < 3; ++k) {
            if (families[k].hasMore() && (nearest < 0 || families[k].peek() < best)) {
                nearest = k;
                best = families[k].peek();
            }
        }
        if (nearest < 0)
            break;
        visit(best);
        families[nearest].advance();
    }
    visit(t1);
    return true;
}

template <class Crossed>
void RBHeightFieldGeometry::traceCrossings(const Point& a, const Point& b, Crossed crossed) const
{
    const Vector ab = a.getVectorTo(b);
    bool first = true;
    double previousT = 0;
    float previousDelta = 0;
    auto visit = [&](double t) {
        // The difference is taken at visited points only; comparing it with the previous one shows
        // whether the segment changed sides. Zero counts as below, so differences of 2, 0, 2
        // report the same parameter twice. The two values compared are never equal when a crossing
        // is found, so the division is sound: 3 at t = 0.25 and -1 at 0.5 give 0.25 + 3 * 0.25 / 4
        // = 0.4375.
        const float delta = deltaheight(a + ab.scale(float(t)));
        if (!first && ((previousDelta <= 0 && delta > 0) || (previousDelta > 0 && delta <= 0))) {
            // The height over the surface is linear between two crossings of the grid's lines.
            crossed(float(previousT + (0 - previousDelta) * (t - previousT) / (delta - previousDelta)));
        }
        first = false;
        previousT = t;
        previousDelta = delta;
    };
    trace(a, b, visit);
}

bool RBHeightFieldGeometry::getLineIntersections(const Point& p0, const Point& p1, Array<float>* distances,
    Array<Direction>* normals, int*, Array<int>* triangleIndices, Array<int>* extraData) const
{
    ProfilerSection section(Profiler::kRaycastHeightfield);
    if (isEmpty())
        return false;
    // The mapping to grid coordinates only shifts and scales each axis, so a parameter along a to
    // b is the same one along p0 to p1 and can be returned as it is.
    const Point a = normalized(p0), b = normalized(p1);
    const Vector ab = a.getVectorTo(b);
    bool hit = false;
    traceCrossings(a, b, [&](float crossing) {
        hit = true;
        distances->add(crossing);
        if (normals)
            normals->add(getNormalAtNormalizedPoint(a + ab.scale(crossing)));
        // Crossings carry no triangle number here; the zeros keep the arrays the same length as
        // the distances, which the base's nearest choice indexes alike.
        if (triangleIndices)
            triangleIndices->add(0);
        if (extraData)
            extraData->add(0);
    });
    return hit;
}

// Does the base's job without its working arrays, and looks up the normal once, for the crossing
// kept. Without a hit the outputs stay untouched.
bool RBHeightFieldGeometry::getLineIntersection(const Point& p0, const Point& p1, float* distance, Direction* normal,
    int*, int* triangleIndex, int* extraData) const
{
    ProfilerSection section(Profiler::kRaycastHeightfield);
    if (isEmpty())
        return false;
    const Point a = normalized(p0), b = normalized(p1);
    const Vector ab = a.getVectorTo(b);
    // Only a strictly smaller crossing replaces the one kept, as in the base's choice.
    float nearest = kFloatMax;
    bool found = false;
    traceCrossings(a, b, [&](float crossing) {
        if (crossing < nearest) {
            nearest = crossing;
            found = true;
        }
    });
    if (!found)
        return false;
    if (distance)
        *distance = nearest;
    if (normal)
        *normal = getNormalAtNormalizedPoint(a + ab.scale(nearest));
    if (triangleIndex)
        *triangleIndex = 0;
    if (extraData)
        *extraData = 0;
    return true;
}

// The stored form.

void RBHeightFieldGeometry::serialize(SerializeOutputAdapter* out)
{
    // Skips the direct base's serialize, because the box can be worked out again from the sizes
    // and height range. The highest height is written before the lowest, and the reader depends on
    // that order.
    RBGeometry::serialize(out);
    out->writeReal(m_reserved);
    out->writeReal(m_xSize);
    out->writeReal(m_zSize);
    out->writeInt32(m_xResolution);
    out->writeInt32(m_zResolution);
    out->writeReal(m_maxHeight);
    out->writeReal(m_minHeight);
    const int count = isEmpty() ? 0 : m_xResolution * m_zResolution;
    for (int k = 0; k < count; ++k)
        out->writeReal(m_heights[k]);
}

void RBHeightFieldGeometry::serialize(SerializeInputAdapter* in)
{
    RBGeometry::serialize(in);
    makeEmpty();
    m_reserved = in->readReal();
    const float xSize = in->readReal();
    const float zSize = in->readReal();
    const int xResolution = in->readInt32();
    const int zResolution = in->readInt32();
    const float maxHeight = in->readReal();
    const float minHeight = in->readReal();
    // An empty field stores zero resolutions and no samples.
    const bool stored = xResolution != 0 || zResolution != 0;
    if (stored) {
        if (!isUsableGrid(xResolution, zResolution) || !isUsableSize(xSize) || !isUsableSize(zSize)
            || !(minHeight <= maxHeight))
            in->fail("a height field that makes no field");
        // After a failure the count is zero, so refused resolutions never reach the allocation.
        const unsigned long long count = in->hasFailed() ? 0 : (unsigned long long)xResolution * zResolution;
        if (count > 0 && in->checkCount(count, sizeof(float))) {
            m_heights = static_cast<float*>(
                MemoryManager::allocate(unsigned(count * sizeof(float)), __FILE__, __LINE__, kSamplesTag));
            if (!m_heights) {
                KVR_ERROR("RBHeightFieldGeometry::serialize - out of memory");
                in->fail("out of memory");
            } else {
                for (unsigned long long k = 0; k < count && !in->hasFailed(); ++k) {
                    m_heights[k] = in->readReal();
                    if (!isFinite(m_heights[k]))
                        in->fail("a height field sample that is not a finite number");
                }
            }
        }
    }
    // An empty stored field and a failed read end alike, with the samples freed and an empty box.
    // The resolutions and sizes are still unset here, since they are taken over only once all
    // samples are in.
    if (!m_heights || in->hasFailed()) {
        makeEmpty();
        setExtent(AABB());
        return;
    }
    m_xResolution = xResolution;
    m_zResolution = zResolution;
    m_xSize = xSize;
    m_zSize = zSize;
    m_minHeight = minHeight;
    m_maxHeight = maxHeight;
    // Holders of the old samples' triangles must let them go, as after a load.
    setExtent(
        AABB(Point(0, (maxHeight + minHeight) / 2, 0), Vector(xSize / 2, (maxHeight - minHeight) / 2, zSize / 2)));
    if (RemoteDebug::wants(RemoteDebug::kObjectMask))
        publishGrid();
}

// The element.

RBHeightFieldElement::RBHeightFieldElement() = default;

RBHeightFieldElement::RBHeightFieldElement(RBHeightFieldGeometry* geometry, RBMaterial* material)
    : RBElement(geometry, material)
{
}

RBHeightFieldElement::RBHeightFieldElement(RBHeightFieldGeometry* geometry, RBMaterial* material, const Frame& frame)
    : RBElement(geometry, material, frame)
{
}

RBHeightFieldElement::RBHeightFieldElement(const RBHeightFieldElement& other) = default;

// Leaves while this object is still a height field element, so that virtual calls still find its
// computeBounds.
RBHeightFieldElement::~RBHeightFieldElement() { leaveBoundedEntity(); }

RBHeightFieldGeometry* RBHeightFieldElement::getHeightFieldGeometry() const
{
    RBGeometry* geometry = getGeometry();
    return geometry && geometry->hasCapability(RBHeightFieldGeometry::classID())
        ? static_cast<RBHeightFieldGeometry*>(geometry)
        : nullptr;
}

void RBHeightFieldElement::computeBounds(AABB& bounds, const Frame& frame) const
{
    const RBHeightFieldGeometry* field = getHeightFieldGeometry();
    // Without samples the bounds shrink to a point at the frame's origin.
    if (!field || !field->getHeightFieldData()) {
        bounds = AABB(frame.getOrigin(), Vector());
        return;
    }
    // The heights need not lie around zero, so the box is centred at their middle before the frame
    // is applied: heights from 2 to 6 give a centre at y = 4 and a half height of 2.
    const float middle = (field->getMinHeight() + field->getMaxHeight()) / 2;
    const Point centre = frame.transformToParent(Point(0, middle, 0));
    const OBB box(frame.getBase(), centre,
        Vector(field->getXSize() / 2, (field->getMaxHeight() - field->getMinHeight()) / 2, field->getZSize() / 2));
    // The turned box is enclosed along the parent's axes, so the bounds can be larger than the
    // field itself.
    bounds = box.getAABB();
}

} // namespace kvr
