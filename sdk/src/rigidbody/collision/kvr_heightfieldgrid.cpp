// The sample grid as the height-field grid detectors read it.

#include "rigidbody/collision/kvr_heightfieldgrid.h"

#include "kvr_direction.h"

namespace kvr::heightfield {

Grid::Grid(const RBHeightFieldGeometry& field)
{
    const int xResolution = field.getXResolution(), zResolution = field.getZResolution();
    // The geometry keeps no samples unless it has two or more on each axis and positive sizes.
    if (field.getHeightFieldData() == nullptr || xResolution < 2 || zResolution < 2)
        return;
    m_heights = field.getHeightFieldData();
    m_xResolution = xResolution;
    m_zResolution = zResolution;
    m_cellX = field.getXSize() / float(xResolution - 1);
    m_cellZ = field.getZSize() / float(zResolution - 1);
    m_invCellX = float(xResolution - 1) / field.getXSize();
    m_invCellZ = float(zResolution - 1) / field.getZSize();
}

void Grid::surfaceUnder(const Point& p, float* height, Vector* normal) const
{
    const int i = kvr::min(int(p.getX()), m_xResolution - 2);
    const int j = kvr::min(int(p.getZ()), m_zResolution - 2);
    const float fx = p.getX() - float(i), fz = p.getZ() - float(j);
    const float h00 = at(i, j), h10 = at(i + 1, j), h01 = at(i, j + 1), h11 = at(i + 1, j + 1);
    if (fx + fz <= 1.0f) {
        *height = h00 + (h10 - h00) * fx + (h01 - h00) * fz;
        *normal = Vector((h00 - h10) * m_invCellX, 1.0f, (h00 - h01) * m_invCellZ);
    } else {
        // Measured from the far corner, with both fractions mirrored.
        *height = h11 + (h01 - h11) * (1.0f - fx) + (h10 - h11) * (1.0f - fz);
        *normal = Vector((h01 - h11) * m_invCellX, 1.0f, (h10 - h11) * m_invCellZ);
    }
}

bool Grid::testPoint(const Point& p, float margin, GridContact* contact) const
{
    float height = 0.0f;
    surfaceUnder(p, &height, &contact->normal);
    contact->gap = p.getY() - height;
    if (!(contact->gap < margin))
        return false;
    contact->point = p;
    return true;
}

bool Grid::clipSegment(Point& a, Point& b) const
{
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(a.get(k)) || !std::isfinite(b.get(k)))
            return false;
    const float xLast = float(m_xResolution - 1), zLast = float(m_zResolution - 1);
    // Signed distances of both ends inside each side of the rectangle.
    const float inside[4][2] = {
        {a.getX(), b.getX()},
        {xLast - a.getX(), xLast - b.getX()},
        {a.getZ(), b.getZ()},
        {zLast - a.getZ(), zLast - b.getZ()},
    };
    float enter = 0.0f, leave = 1.0f;
    for (const auto& side : inside) {
        const float da = side[0], db = side[1];
        if (da < 0.0f && db < 0.0f)
            return false;
        if (da >= 0.0f && db < 0.0f)
            leave = kvr::min(leave, da / (da - db));
        else if (da < 0.0f && db >= 0.0f)
            enter = kvr::max(enter, da / (da - db));
    }
    if (enter > leave || leave < 0.0f || enter > 1.0f)
        return false;
    const Point start = a;
    const Vector along = start.getVectorTo(b);
    if (leave < 1.0f)
        b = start + along * leave;
    if (enter > 0.0f)
        a = start + along * enter;
    return true;
}

namespace {

/// `n` scaled so that its y is `y`, which n.y must not be 0.
Vector withY(const Vector& n, float y) { return n * (y / n.getY()); }

/// The normal of an edge and a grid segment turned up out of the surface; false when it is
/// nearly horizontal (or zero) and so says nothing about the gap's direction.
bool upwardNormal(const Vector& edge, const Vector& segment, Vector* normal)
{
    *normal = edge.cross(segment);
    if (std::fabs(normal->getY()) <= kFloatEpsilon)
        return false;
    if (normal->getY() < 0.0f)
        *normal = -*normal;
    return true;
}

/// The plain crossing tests keep any non-zero normal, turned up.
bool plainNormal(const Vector& edge, const Vector& segment, Vector* normal)
{
    *normal = edge.cross(segment);
    if (Direction(*normal, false).isZero())
        return false;
    if (normal->getY() <= 0.0f)
        *normal = -*normal;
    return true;
}

/// Whether a line crossing, with its neighbours dropping by `nearDrop` before it and
/// `farDrop` after it along the cross direction (per sample), stands on a ridge; a missing
/// neighbour (the grid's first or last line) passes.
bool isRidge(bool hasNear, float nearDrop, bool hasFar, float farDrop)
{
    return !(hasNear && hasFar) || !(nearDrop + kFloatEpsilon > farDrop);
}

} // namespace

bool Grid::crossU(
    const Vector& edge, int i, int j, float t, float y, float margin, bool ridges, GridContact* contact) const
{
    if (t < 0.0f) {
        t += 1.0f;
        --j;
    }
    if (!has(i, j) || !has(i, j + 1))
        return false;
    const float h0 = at(i, j), h1 = at(i, j + 1);
    if (h0 < y && h1 < y)
        return false;
    const float gap = y - (h0 + (h1 - h0) * t);
    if (!(gap < margin))
        return false;
    Vector n;
    const Vector segment(0.0f, h1 - h0, m_cellZ);
    if (!(ridges ? upwardNormal(edge, segment, &n) : plainNormal(edge, segment, &n)))
        return false;
    if (ridges) {
        // Along row j: the drop before the line (sL) and after it (sR).
        const bool hasLeft = i > 0, hasRight = i + 1 < m_xResolution;
        const float sL = hasLeft ? at(i - 1, j) - at(i, j) : 0.0f;
        const float sR = hasRight ? at(i, j) - at(i + 1, j) : 0.0f;
        if (!isRidge(hasLeft, sL, hasRight, sR))
            return false;
        if (hasRight && n.getX() * m_cellX > sR * n.getY()) {
            const Vector scaled = withY(n, m_cellX);
            n = Vector(sR, m_cellX, scaled.getZ());
        } else if (hasLeft && n.getX() * m_cellX < sL * n.getY()) {
            const Vector scaled = withY(n, m_cellX);
            n = Vector(sL, m_cellX, scaled.getZ());
        }
    }
    *contact = {Point(float(i), y, float(j) + t), n, gap};
    return true;
}

bool Grid::crossV(
    const Vector& edge, int i, int j, float t, float y, float margin, bool ridges, GridContact* contact) const
{
    if (t < 0.0f) {
        t += 1.0f;
        --i;
    }
    if (!has(i, j) || !has(i + 1, j))
        return false;
    const float h0 = at(i, j), h1 = at(i + 1, j);
    if (h0 < y && h1 < y)
        return false;
    const float gap = y - (h0 + (h1 - h0) * t);
    if (!(gap < margin))
        return false;
    Vector n;
    const Vector segment(m_cellX, h1 - h0, 0.0f);
    if (!(ridges ? upwardNormal(edge, segment, &n) : plainNormal(edge, segment, &n)))
        return false;
    if (ridges) {
        // Along column i.
        const bool hasLeft = j > 0, hasRight = j + 1 < m_zResolution;
        const float sL = hasLeft ? at(i, j - 1) - at(i, j) : 0.0f;
        const float sR = hasRight ? at(i, j) - at(i, j + 1) : 0.0f;
        if (!isRidge(hasLeft, sL, hasRight, sR))
            return false;
        if (hasRight && n.getZ() * m_cellZ > sR * n.getY()) {
            const Vector scaled = withY(n, m_cellZ);
            n = Vector(scaled.getX(), m_cellZ, sR);
        } else if (hasLeft && n.getZ() * m_cellZ < sL * n.getY()) {
            const Vector scaled = withY(n, m_cellZ);
            n = Vector(scaled.getX(), m_cellZ, sL);
        }
    }
    *contact = {Point(float(i) + t, y, float(j)), n, gap};
    return true;
}

bool Grid::crossDiagonal(
    const Vector& edge, int i, int j, float t, float s, float y, float margin, bool ridges, GridContact* contact) const
{
    if (s < 0.0f) {
        s += 1.0f;
        --j;
    }
    if (t < 0.0f) {
        t += 1.0f;
        --i;
    }
    if (!has(i, j) || !has(i + 1, j + 1))
        return false;
    const float ha = at(i, j + 1), hb = at(i + 1, j);
    if (ha < y && hb < y)
        return false;
    const float gap = y - (ha + (hb - ha) * t);
    if (!(gap < margin))
        return false;
    Vector n;
    const Vector segment(m_cellX, hb - ha, -m_cellZ);
    if (!(ridges ? upwardNormal(edge, segment, &n) : plainNormal(edge, segment, &n)))
        return false;
    if (ridges) {
        // In x: the lower triangle's drop (aX) against the upper one's (bX); likewise in z.
        const float aX = at(i, j) - at(i + 1, j), bX = at(i, j + 1) - at(i + 1, j + 1);
        if (bX + kFloatEpsilon > aX)
            return false;
        if (n.getX() * m_cellX > aX * n.getY())
            n = Vector(aX, m_cellX, withY(n, m_cellX).getZ());
        if (n.getX() * m_cellX < bX * n.getY())
            n = Vector(bX, m_cellX, withY(n, m_cellX).getZ());
        const float aZ = at(i, j) - at(i, j + 1), bZ = at(i + 1, j) - at(i + 1, j + 1);
        if (bZ + kFloatEpsilon > aZ)
            return false;
        if (n.getZ() * m_cellZ > aZ * n.getY())
            n = Vector(withY(n, m_cellZ).getX(), m_cellZ, aZ);
        if (n.getZ() * m_cellZ < bZ * n.getY())
            n = Vector(withY(n, m_cellZ).getX(), m_cellZ, bZ);
    }
    *contact = {Point(float(i) + t, y, float(j) + s), n, gap};
    return true;
}

Frame gridFrameOf(const Frame& fieldFrame, const RBHeightFieldGeometry& field)
{
    const Matrix& base = fieldFrame.getBase();
    const Point corner = fieldFrame.getOrigin() - base.getColumnVector(0) * (0.5f * field.getXSize())
        - base.getColumnVector(2) * (0.5f * field.getZSize());
    return Frame(base, corner);
}

int closestPointsOfCell(
    const float* h, int xResolution, float cellX, float cellZ, float x0, float z0, const Point& p, Point closest[2])
{
    const float h00 = h[0], h10 = h[1], h01 = h[xResolution], h11 = h[xResolution + 1];
    const float dhx = h10 - h00, dhz = h01 - h00;

    // The projection on the lower triangle's plane, in cell fractions from the near corner C.
    const Point nearCorner(x0, h00, z0);
    const Direction lowerNormal(Vector(dhx * cellZ, -cellX * cellZ, cellX * dhz), false);
    const Vector fromNear = nearCorner.getVectorTo(p);
    const Vector onLower = lowerNormal.getPerpendicularProjection(fromNear);
    const float u = onLower.getX() / cellX, v = onLower.getZ() / cellZ;

    if (u < 0.0f) {
        if (v < 0.0f) {
            closest[0] = nearCorner;
            return 1;
        }
        if (v < 1.0f) {
            closest[0] = Point(x0, h00 + v * dhz, z0 + v * cellZ);
            return 1;
        }
        return 0;
    }
    if (u > 1.0f || v >= 1.0f)
        return 0;
    if (v < 0.0f) {
        closest[0] = Point(x0 + u * cellX, h00 + u * dhx, z0);
        return 1;
    }

    // Over the cell: the upper triangle's plane, in fractions measured inwards from the far corner F.
    const Point farCorner(x0 + cellX, h11, z0 + cellZ);
    const Vector toNearZ(-cellX, h01 - h11, 0.0f), toNearX(0.0f, h10 - h11, -cellZ);
    const Direction upperNormal(toNearZ.cross(toNearX), false);
    const Vector onUpper = upperNormal.getPerpendicularProjection(farCorner.getVectorTo(p));
    const float uu = -onUpper.getX() / cellX, vv = -onUpper.getZ() / cellZ;

    const float crease = (h10 + h01) - (h00 + h11);
    if (crease < 0.0f) {
        // In a hollow both triangles may hold a closest point.
        int count = 0;
        if (u + v <= 1.0f)
            closest[count++] = nearCorner + onLower;
        if (uu + vv <= 1.0f)
            closest[count++] = farCorner + onUpper;
        return count;
    }
    if (u + v <= 1.0f)
        closest[0] = nearCorner + onLower;
    else if (uu + vv < 1.0f)
        closest[0] = farCorner + onUpper;
    else {
        // On the ridge or the flat diagonal, between both projections.
        const float s = (uu - vv + 1.0f) / 2.0f, w = (vv - uu + 1.0f) / 2.0f;
        closest[0] = Point(x0 + cellX - s * cellX, h11 + s * (h01 - h11) + w * (h10 - h11), z0 + cellZ - w * cellZ);
    }
    return 1;
}

bool cellRange(float lo, float hi, int cells, int* first, int* last)
{
    // Truncation toward zero lets a span ending within a cell before the grid reach cell 0.
    if (!(hi > -1.0f) || !(lo < float(cells)) || !(lo <= hi))
        return false;
    *first = lo > 0.0f ? int(lo) : 0;
    *last = hi < float(cells - 1) ? int(hi) : cells - 1;
    return *first <= *last;
}

} // namespace kvr::heightfield
