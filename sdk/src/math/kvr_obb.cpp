#include "kvr_obb.h"

#include "kvr_array.h"
#include "kvr_debug.h"

#include <cmath>
#include <initializer_list>

namespace kvr {

namespace {

// Added to every |R(i, j)| of the overlap test: the cross-product axes of nearly parallel edges
// are almost zero, and the rounding of their projected distance would otherwise separate boxes
// that overlap.
constexpr float kParallelAxisSlack = 1e-6f;

// QL steps allowed per eigenvalue before the solve gives up.
constexpr int kMaxEigenIterations = 8;

} // namespace

// A box carried either way becomes an oriented box. The base of a box in the parent is M·B, which
// the matrix product spells B * M (B applied first).
OBB Frame::transformToParent(const AABB& box) const
{
    return OBB(getBase(), transformToParent(box.getOrigin()), box.getExtent());
}

OBB Frame::transformToLocal(const AABB& box) const
{
    return OBB(getBase().transpose(), transformToLocal(box.getOrigin()), box.getExtent());
}

OBB Frame::transformToParent(const OBB& box) const
{
    return OBB(box.getBase() * getBase(), transformToParent(box.getOrigin()), box.getExtent());
}

OBB Frame::transformToLocal(const OBB& box) const
{
    return OBB(box.getBase() * getBase().transpose(), transformToLocal(box.getOrigin()), box.getExtent());
}

bool OBB::contains(const OBB& b) const
{
    // b's centre and axes in this box's frame; its corners are c + M·(±e).
    const Vector c = m_base.transformTransposed(m_origin.getVectorTo(b.m_origin));
    const Vector axis0 = m_base.transformTransposed(b.m_base.getColumnVector(0)).scale(b.m_extent.getX());
    const Vector axis1 = m_base.transformTransposed(b.m_base.getColumnVector(1)).scale(b.m_extent.getY());
    const Vector axis2 = m_base.transformTransposed(b.m_base.getColumnVector(2)).scale(b.m_extent.getZ());
    for (const Vector& a0 : {axis0, -axis0}) {
        for (const Vector& a1 : {axis1, -axis1}) {
            for (const Vector& a2 : {axis2, -axis2}) {
                if (!containsLocal(c + a0 + a1 + a2))
                    return false;
            }
        }
    }
    return true;
}

bool OBB::intersects(const OBB& b) const
{
    // R(i, j) = A_i·B_j is b's base in a's frame and t the centre offset there; the boxes are
    // separated on an axis when the projected offset exceeds the sum of the projected radii.
    float R[3][3], absR[3][3];
    for (int i = 0; i < 3; ++i) {
        const Vector ai = m_base.getColumnVector(i);
        for (int j = 0; j < 3; ++j) {
            R[i][j] = ai.dot(b.m_base.getColumnVector(j));
            absR[i][j] = std::fabs(R[i][j]) + kParallelAxisSlack;
        }
    }
    const Vector offset = m_base.transformTransposed(m_origin.getVectorTo(b.m_origin));
    const float t[3] = {offset.getX(), offset.getY(), offset.getZ()};
    const float ea[3] = {m_extent.getX(), m_extent.getY(), m_extent.getZ()};
    const float eb[3] = {b.m_extent.getX(), b.m_extent.getY(), b.m_extent.getZ()};

    for (int i = 0; i < 3; ++i) {
        const float rb = eb[0] * absR[i][0] + eb[1] * absR[i][1] + eb[2] * absR[i][2];
        if (std::fabs(t[i]) > ea[i] + rb)
            return false;
    }
    for (int j = 0; j < 3; ++j) {
        const float d = std::fabs(t[0] * R[0][j] + t[1] * R[1][j] + t[2] * R[2][j]);
        const float ra = ea[0] * absR[0][j] + ea[1] * absR[1][j] + ea[2] * absR[2][j];
        if (d > ra + eb[j])
            return false;
    }
    // A_i × B_j, with (i, i1, i2) and (j, j1, j2) in cyclic order.
    for (int j = 0; j < 3; ++j) {
        const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
        for (int i = 0; i < 3; ++i) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
            const float d = std::fabs(t[i2] * R[i1][j] - t[i1] * R[i2][j]);
            const float ra = ea[i1] * absR[i2][j] + ea[i2] * absR[i1][j];
            const float rb = eb[j1] * absR[i][j2] + eb[j2] * absR[i][j1];
            if (d > ra + rb)
                return false;
        }
    }
    return true;
}

bool OBB::intersects(const Plane& plane) const
{
    const Direction n = plane.getNormal();
    const float radius = std::fabs(m_extent.getX() * n.dot(m_base.getColumnVector(0)))
        + std::fabs(m_extent.getY() * n.dot(m_base.getColumnVector(1)))
        + std::fabs(m_extent.getZ() * n.dot(m_base.getColumnVector(2)));
    return plane.getDistanceTo(m_origin) <= radius;
}

// Householder reduction of the symmetric matrix to tridiagonal form (d on the diagonal, e beside
// it), then QL steps with implicit shifts; Q accumulates the rotations, and its columns end as
// the eigenvectors.
Matrix OBB::solveEigen3(Matrix m)
{
    float d[3], e[3];
    Matrix q;
    if (m.get(0, 2) == 0) {
        d[0] = m.get(0, 0), d[1] = m.get(1, 1), d[2] = m.get(2, 2);
        e[0] = m.get(0, 1), e[1] = m.get(1, 2), e[2] = 0;
    } else {
        // A reflection in the plane of axes 1 and 2 zeroes the corner entry.
        const float length = kvr::sqrt(m.get(0, 1) * m.get(0, 1) + m.get(0, 2) * m.get(0, 2));
        const float inverse = 1 / length;
        const float u = m.get(0, 1) * inverse, v = m.get(0, 2) * inverse;
        const float w = 2 * u * m.get(1, 2) + v * (m.get(2, 2) - m.get(1, 1));
        d[0] = m.get(0, 0), d[1] = m.get(1, 1) + v * w, d[2] = m.get(2, 2) - v * w;
        e[0] = length, e[1] = m.get(1, 2) - u * w, e[2] = 0;
        q = Matrix(1, 0, 0, 0, u, v, 0, v, -u);
    }

    for (int i0 = 0; i0 < 3; ++i0) {
        for (int iteration = 0;; ++iteration) {
            // The first off-diagonal entry too small to change the sum of its neighbours ends
            // the block that this step works on.
            int i2 = i0;
            for (; i2 < 2; ++i2) {
                const float sum = std::fabs(d[i2]) + std::fabs(d[i2 + 1]);
                if (static_cast<float>(std::fabs(e[i2]) + sum) == sum)
                    break;
            }
            if (i2 == i0)
                break;
            if (iteration == kMaxEigenIterations)
                return Matrix();

            float g = (d[i0 + 1] - d[i0]) / (2 * e[i0]);
            float r = kvr::sqrt(g * g + 1);
            g = d[i2] - d[i0] + e[i0] / (g < 0 ? g - r : g + r);
            float s = 1, c = 1, p = 0;
            for (int i3 = i2 - 1; i3 >= i0; --i3) {
                float f = s * e[i3];
                const float b = c * e[i3];
                if (std::fabs(f) >= std::fabs(g)) {
                    c = g / f;
                    r = kvr::sqrt(c * c + 1);
                    e[i3 + 1] = f * r;
                    s = 1 / r;
                    c *= s;
                } else {
                    s = f / g;
                    r = kvr::sqrt(s * s + 1);
                    e[i3 + 1] = g * r;
                    c = 1 / r;
                    s *= c;
                }
                g = d[i3 + 1] - p;
                r = (d[i3] - g) * s + 2 * b * c;
                p = s * r;
                d[i3 + 1] = g + p;
                g = c * r - b;
                for (int k = 0; k < 3; ++k) {
                    f = q.get(k, i3 + 1);
                    q.set(k, i3 + 1, s * q.get(k, i3) + c * f);
                    q.set(k, i3, c * q.get(k, i3) - s * f);
                }
            }
            d[i0] -= p;
            e[i0] = g;
            e[i2] = 0;
        }
    }
    q.setColumnVector(0, -q.getColumnVector(0));
    return q;
}

// The fit over any sequence of points, the i-th given by point(i).
template <class PointAt> OBB OBB::fitPoints(unsigned int count, PointAt point)
{
    const float inverseCount = static_cast<float>(1.0 / count);
    Vector sum;
    for (unsigned int i = 0; i < count; ++i)
        sum += Point().getVectorTo(point(i));
    const Point mean = Point() + sum.scale(inverseCount);

    // The scatter matrix, not divided by the count.
    float xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
    for (unsigned int i = 0; i < count; ++i) {
        const Vector d = mean.getVectorTo(point(i));
        xx += d.getX() * d.getX(), xy += d.getX() * d.getY(), xz += d.getX() * d.getZ();
        yy += d.getY() * d.getY(), yz += d.getY() * d.getZ(), zz += d.getZ() * d.getZ();
    }
    const Matrix eigenvectors = solveEigen3(Matrix(xx, xy, xz, xy, yy, yz, xz, yz, zz));

    // Unit axes, right-handed whatever the solver gave.
    Matrix base = eigenvectors;
    base.setColumnVector(0, eigenvectors.getColumnVector(0).normalize());
    base.setColumnVector(1, eigenvectors.getColumnVector(1).normalize());
    base.setColumnVector(2, base.getColumnVector(0).cross(base.getColumnVector(1)).normalize());
    Frame frame(base, mean);

    Point localMin(kFloatMax, kFloatMax, kFloatMax), localMax(-kFloatMax, -kFloatMax, -kFloatMax);
    Point worldMin = localMin, worldMax = localMax;
    const auto widen = [](Point& low, Point& high, const Point& p) {
        for (int axis = 0; axis < 3; ++axis) {
            if (p.get(axis) < low.get(axis))
                low.set(axis, p.get(axis));
            if (p.get(axis) > high.get(axis))
                high.set(axis, p.get(axis));
        }
    };
    for (unsigned int i = 0; i < count; ++i) {
        widen(localMin, localMax, frame.transformToLocal(point(i)));
        widen(worldMin, worldMax, point(i));
    }

    const auto volume = [](const Point& low, const Point& high) {
        const Vector size = high.getVectorTo(low);
        return std::fabs(size.getX() * size.getY() * size.getZ());
    };
    if (volume(worldMin, worldMax) < volume(localMin, localMax)) {
        const Vector half = worldMin.getVectorTo(worldMax).scale(0.5f);
        frame = Frame(worldMin + half);
        localMin = Point() - half;
        localMax = Point() + half;
    }

    const Vector extent = localMax.getVectorTo(localMin).scale(0.5f).abs();
    const Vector centre = (Point().getVectorTo(localMax) + Point().getVectorTo(localMin)).scale(0.5f);
    return OBB(frame.getBase(), frame.getOrigin() + frame.transformToParent(centre), extent);
}

OBB OBB::findOBB(const Point* points, unsigned int pointCount)
{
    if (pointCount == 0)
        KVR_ERROR("findOBB called with a too low pointCount");
    if (!points)
        KVR_ERROR("findOBB called with a NULL array");
    if (pointCount == 0 || !points)
        return OBB();
    return fitPoints(pointCount, [points](unsigned int i) { return points[i]; });
}

OBB OBB::findOBB(const Array<Point*>& points)
{
    if (points.getSize() == 0) {
        KVR_ERROR("findOBB called with a too low pointCount");
        return OBB();
    }
    return fitPoints(points.getSize(), [&points](unsigned int i) { return *points[i]; });
}

} // namespace kvr
