/*
 * Fits a plane to points and carries planes between a frame and its parent. The fit builds the
 * covariance of the points about their centroid, and takes as normal the eigenvector with the
 * smallest eigenvalue. The solver shows failure only by leaving the eigenvalues unwritten, so the
 * caller must hand them in as zero. The coefficients satisfy a·x + b·y + c·z + d = 0.
 */
#include "kvr_plane.h"

#include "kvr_frame.h"

#include <utility>

namespace kvr {

namespace {
/// Sweeps allowed for each eigenvalue before the solver gives up.
constexpr int kMaxSweeps = 8;
} // namespace

Plane::Plane(const Point* points, int count)
{
    if (!points || count < 3) {
        setInvalid();
        return;
    }
    const float share = 1.0f / static_cast<float>(count);
    Vector sum;
    for (int i = 0; i < count; ++i)
        sum += Vector(points[i]);
    const Point centroid = sum.scale(share);

    float xx = 0, yy = 0, zz = 0, xy = 0, xz = 0, yz = 0;
    for (int i = 0; i < count; ++i) {
        const Vector d = centroid.getVectorTo(points[i]);
        xx += d.getX() * d.getX();
        yy += d.getY() * d.getY();
        zz += d.getZ() * d.getZ();
        xy += d.getX() * d.getY();
        xz += d.getX() * d.getZ();
        yz += d.getY() * d.getZ();
    }
    // Divided by the count these are variances, so the eigenvalue threshold below does not depend
    // on how many points there are.
    xx *= share, yy *= share, zz *= share, xy *= share, xz *= share, yz *= share;

    Point eigenvalues;
    const Matrix eigenvectors = solveEigen3(Matrix(xx, xy, xz, xy, yy, yz, xz, yz, zz), eigenvalues);
    // No spread at all (or no convergence, which leaves the eigenvalues at zero): no plane.
    if (!(Vector(eigenvalues).getLength() > kFloatEpsilon)) {
        setInvalid();
        return;
    }
    // Column 2 is the direction of least spread. The points (±1, 0, 0) and (0, ±1, 0) have
    // variances 0.5, 0.5 and 0, which gives the normal (0, 0, 1).
    const Vector normal = eigenvectors.getColumnVector(2);
    setCoefficients(normal, -normal.dot(centroid));
    normalize();
}

Matrix Plane::solveEigen3(Matrix m, Point& eigenvalues)
{
    // The matrix must be symmetric, since only its diagonal and upper triangle are read.
    const float m00 = m.get(0, 0), m01 = m.get(0, 1), m02 = m.get(0, 2);
    const float m11 = m.get(1, 1), m12 = m.get(1, 2), m22 = m.get(2, 2);

    // Householder reduction to the tridiagonal form diag / off, with V collecting the reflection.
    float diag[3], off[3], v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (m02 == 0.0f) {
        diag[0] = m00, diag[1] = m11, diag[2] = m22;
        off[0] = m01, off[1] = m12, off[2] = 0;
    } else {
        // With m01 = 3 and m02 = 4, length is 5, u = 0.6 and w = 0.8: the reflection turns (3, 4)
        // into (5, 0), which clears the corner entry.
        const float length = kvr::sqrt(m01 * m01 + m02 * m02);
        const float u = m01 / length, w = m02 / length;
        const float q = 2 * u * m12 + w * (m22 - m11);
        diag[0] = m00, diag[1] = m11 + w * q, diag[2] = m22 - w * q;
        off[0] = length, off[1] = m12 - u * q, off[2] = 0;
        v[1][1] = u, v[1][2] = w, v[2][1] = w, v[2][2] = -u;
    }

    // QL with implicit shifts: each eigenvalue in turn until its off-diagonal neighbour vanishes
    // against it in single precision.
    for (int i0 = 0; i0 < 3; ++i0) {
        bool converged = false;
        for (int sweep = 0; sweep < kMaxSweeps && !converged; ++sweep) {
            // The block i0..i2 ends at the first negligible off-diagonal entry. For i0 = 2 the
            // loop does not run, so the last eigenvalue converges at once.
            int i2 = i0;
            for (; i2 <= 1; ++i2) {
                const float s = std::fabs(diag[i2]) + std::fabs(diag[i2 + 1]);
                if (std::fabs(off[i2]) + s == s)
                    break;
            }
            if (i2 == i0) {
                converged = true;
                break;
            }
            // The divisor is not zero here: a zero off[i0] would have ended the search at i2 ==
            // i0.
            float g = (diag[i0 + 1] - diag[i0]) / (2 * off[i0]);
            float r = kvr::sqrt(g * g + 1);
            // Giving r the sign of g adds their magnitudes, so the divisor is at least 1 in size
            // and nothing cancels.
            g = diag[i2] - diag[i0] + off[i0] / (g >= 0 ? g + r : g - r);
            float sine = 1, cosine = 1, p = 0;
            for (int i3 = i2 - 1; i3 >= i0; --i3) {
                float f = sine * off[i3];
                const float b = cosine * off[i3];
                // Dividing the smaller by the larger keeps the ratio within ±1, so its square
                // cannot overflow.
                if (std::fabs(f) >= std::fabs(g)) {
                    cosine = g / f;
                    r = kvr::sqrt(cosine * cosine + 1);
                    off[i3 + 1] = f * r;
                    sine = 1 / r;
                    cosine *= sine;
                } else {
                    sine = f / g;
                    r = kvr::sqrt(sine * sine + 1);
                    off[i3 + 1] = g * r;
                    cosine = 1 / r;
                    sine *= cosine;
                }
                g = diag[i3 + 1] - p;
                r = (diag[i3] - g) * sine + 2 * b * cosine;
                p = sine * r;
                diag[i3 + 1] = g + p;
                g = cosine * r - b;
                for (auto& row : v) {
                    f = row[i3 + 1];
                    row[i3 + 1] = sine * row[i3] + cosine * f;
                    row[i3] = cosine * row[i3] - sine * f;
                }
            }
            diag[i0] -= p;
            off[i0] = g;
            // The first rotation wrote past the end of the block; zeroing that entry detaches the
            // block again.
            off[i2] = 0;
        }
        if (!converged)
            return Matrix();
    }

    // Largest eigenvalue first, each with its eigenvector column.
    for (int i = 0; i < 2; ++i) {
        // Columns move with their eigenvalues: (1, 5, 3) becomes (5, 1, 3), then (5, 3, 1). The
        // fit relies on this order when it reads column 2.
        int largest = i;
        for (int j = i + 1; j < 3; ++j)
            if (diag[j] > diag[largest])
                largest = j;
        if (largest == i)
            continue;
        std::swap(diag[i], diag[largest]);
        for (auto& row : v)
            std::swap(row[i], row[largest]);
    }
    eigenvalues.set(diag[0], diag[1], diag[2]);
    return Matrix(v[0][0], v[0][1], v[0][2], v[1][0], v[1][1], v[1][2], v[2][0], v[2][1], v[2][2]);
}

// A plane is carried by its normal, as a vector, and by the offset that keeps the moved origin on
// the same side; the coefficients are not normalized again.
Plane Frame::transformToParent(const Plane& plane) const
{
    const Vector normal = transformToParent(Vector(plane.m_a, plane.m_b, plane.m_c));
    Plane mapped;
    // With an unrotated frame at (0, 0, 2), the plane z = 0 gets d = 0 − 2 = −2, which is z = 2.
    mapped.setCoefficients(normal, plane.m_d - normal.dot(Vector(m_origin)));
    return mapped;
}

Plane Frame::transformToLocal(const Plane& plane) const
{
    const Vector normal(plane.m_a, plane.m_b, plane.m_c);
    Plane mapped;
    // The offset uses the normal before it is turned, because m_origin is given in parent
    // coordinates too.
    mapped.setCoefficients(transformToLocal(normal), plane.m_d + normal.dot(Vector(m_origin)));
    return mapped;
}

} // namespace kvr
