#include "kvr_aabb.h"

#include "kvr_precisevector.h"

#include <cmath>

namespace kvr {

namespace {

// The line p + t·d against the box [−e, e], after every axis with d < 0 has been mirrored, so
// that d ≥ 0 throughout. The routines move q (the box point being sought, starting at p) onto
// the box point closest to the line and set t to the line parameter closest to it; the
// distance is measured between the two points at the end. Each case decides with products
// and divides only once it is known.
class LineBoxQuery {
public:
    LineBoxQuery(const PreciseVector& p, const PreciseVector& d, const PreciseVector& e)
        : m_p(p)
        , m_d(d)
        , m_e(e)
        , m_q(p)
    {
    }

    void solve()
    {
        const bool zero[3] = {m_d[0] == 0, m_d[1] == 0, m_d[2] == 0};
        const int zeroCount = zero[0] + zero[1] + zero[2];
        if (zeroCount == 0)
            solveNoZeros();
        else if (zeroCount == 1)
            zero[2] ? solveOneZero(0, 1, 2) : (zero[1] ? solveOneZero(0, 2, 1) : solveOneZero(1, 2, 0));
        else if (zeroCount == 2)
            !zero[0] ? solveTwoZeros(0, 1, 2) : (!zero[1] ? solveTwoZeros(1, 0, 2) : solveTwoZeros(2, 0, 1));
        else
            solveThreeZeros();
    }

    const PreciseVector& closestBoxPoint() const { return m_q; }
    double lineParameter() const { return m_t; }
    double squaredDistance() const { return (m_p + m_d * m_t - m_q).lengthSquared(); }

private:
    double pm(int i) const { return m_p[i] - m_e[i]; }
    double pp(int i) const { return m_p[i] + m_e[i]; }

    // The line parameter closest to the box point q, once q is settled on an edge or a corner.
    void settleOnFeature() { m_t = (m_q - m_p).dot(m_d) / m_d.lengthSquared(); }

    void clampAxis(int i)
    {
        if (m_q[i] < -m_e[i])
            m_q[i] = -m_e[i];
        else if (m_q[i] > m_e[i])
            m_q[i] = m_e[i];
    }

    // A point: the box point nearest p.
    void solveThreeZeros()
    {
        m_t = 0;
        clampAxis(0), clampAxis(1), clampAxis(2);
    }

    // The line runs along i0 alone; of its equally near points, the one on the upper face.
    void solveTwoZeros(int i0, int i1, int i2)
    {
        m_t = (m_e[i0] - m_p[i0]) / m_d[i0];
        m_q[i0] = m_e[i0];
        clampAxis(i1), clampAxis(i2);
    }

    // The line lies in a plane of constant i2. Seen in that plane it rises along both axes, so
    // it either crosses the face q[i0] = e[i0] or the face q[i1] = e[i1], or passes beyond the
    // corner below the one face or beside the other.
    void solveOneZero(int i0, int i1, int i2)
    {
        const double a = m_d[i1] * pm(i0);
        const double b = m_d[i0] * pm(i1);
        if (a >= b) {
            m_q[i0] = m_e[i0];
            if (a - m_d[i0] * pp(i1) >= 0) {
                m_q[i1] = -m_e[i1];
                settleOnFeature();
            } else {
                m_t = -pm(i0) / m_d[i0];
                m_q[i1] = m_p[i1] - a / m_d[i0];
            }
        } else {
            m_q[i1] = m_e[i1];
            if (b - m_d[i1] * pp(i0) >= 0) {
                m_q[i0] = -m_e[i0];
                settleOnFeature();
            } else {
                m_t = -pm(i1) / m_d[i1];
                m_q[i0] = m_p[i0] - b / m_d[i1];
            }
        }
        clampAxis(i2);
    }

    // The face through which the line leaves the box's upper slabs first: the axis with the
    // smallest parameter −pm[i] / d[i], compared by cross products, ties to the lower index.
    void solveNoZeros()
    {
        if (m_d[1] * pm(0) >= m_d[0] * pm(1)) {
            m_d[2] * pm(0) >= m_d[0] * pm(2) ? solveFace(0, 1, 2) : solveFace(2, 0, 1);
        } else {
            m_d[2] * pm(1) >= m_d[1] * pm(2) ? solveFace(1, 2, 0) : solveFace(2, 0, 1);
        }
    }

    // The line meets the plane q[i0] = e[i0] at or below the upper bound of the other two axes;
    // whether it passes below their lower bounds decides between the face, an edge of it that
    // runs along the other axis, and the corner where those edges meet.
    void solveFace(int i0, int i1, int i2)
    {
        const bool belowOnI1 = m_d[i1] * pm(i0) > m_d[i0] * pp(i1);
        const bool belowOnI2 = m_d[i2] * pm(i0) > m_d[i0] * pp(i2);
        if (!belowOnI1 && !belowOnI2) {
            m_t = -pm(i0) / m_d[i0];
            m_q[i0] = m_e[i0];
            m_q[i1] = m_p[i1] + m_d[i1] * m_t;
            m_q[i2] = m_p[i2] + m_d[i2] * m_t;
        } else if (!belowOnI1) {
            solveEdge(i0, i1, i2, false);
        } else if (!belowOnI2) {
            solveEdge(i0, i2, i1, false);
        } else if (!solveEdge(i0, i1, i2, true) && !solveEdge(i0, i2, i1, true)) {
            m_q[i0] = m_e[i0], m_q[i1] = -m_e[i1], m_q[i2] = -m_e[i2];
            settleOnFeature();
        }
    }

    // The edge q[i0] = e[i0], q[lowAxis] = −e[lowAxis], which runs along `along`. m / L is the
    // position along it, from its lower end, of its point closest to the line; beyond the upper
    // end the corner there is closest. With `requireReached`, a point before the lower end
    // rejects the edge (the caller tries the next candidate) and the result is false.
    bool solveEdge(int i0, int along, int lowAxis, bool requireReached)
    {
        const double planeLength = m_d[i0] * m_d[i0] + m_d[lowAxis] * m_d[lowAxis];
        const double m = planeLength * pp(along) - m_d[along] * (m_d[i0] * pm(i0) + m_d[lowAxis] * pp(lowAxis));
        if (requireReached && m < 0)
            return false;
        m_q[i0] = m_e[i0];
        m_q[lowAxis] = -m_e[lowAxis];
        m_q[along] = m <= 2 * planeLength * m_e[along] ? m / planeLength - m_e[along] : m_e[along];
        settleOnFeature();
        return true;
    }

    PreciseVector m_p, m_d, m_e, m_q;
    double m_t = 0;
};

} // namespace

float AABB::getDistanceTo(const Point& p) const
{
    float squared = 0;
    for (int i = 0; i < 3; ++i) {
        const float below = lower(i) - p.get(i);
        const float above = p.get(i) - upper(i);
        if (below > 0)
            squared += below * below;
        else if (above > 0)
            squared += above * above;
    }
    return squared > 0 ? std::sqrt(squared) : 0;
}

bool AABB::intersects(const Point& start, const Vector& direction) const
{
    // The parameter at which the ray enters each slab that the start lies outside of.
    bool inside = true;
    float entry[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i) {
        float face;
        if (start.get(i) < lower(i))
            face = lower(i);
        else if (start.get(i) > upper(i))
            face = upper(i);
        else
            continue;
        inside = false;
        if (direction.get(i) != 0)
            entry[i] = (face - start.get(i)) / direction.get(i);
    }
    return inside || entry[0] >= 0 || entry[1] >= 0 || entry[2] >= 0;
}

float AABB::getSquaredLineDistance(
    const Point& p, const Vector& d, const Point& e, float* t, float* x, float* y, float* z)
{
    // Mirroring an axis changes neither the distance nor the line parameter.
    PreciseVector start(p), direction(d);
    bool mirrored[3];
    for (int i = 0; i < 3; ++i) {
        mirrored[i] = direction[i] < 0;
        if (mirrored[i])
            start[i] = -start[i], direction[i] = -direction[i];
    }

    LineBoxQuery query(start, direction, PreciseVector(e));
    query.solve();

    PreciseVector closest = query.closestBoxPoint();
    for (int i = 0; i < 3; ++i) {
        if (mirrored[i])
            closest[i] = -closest[i];
    }
    if (t)
        *t = static_cast<float>(query.lineParameter());
    if (x)
        *x = static_cast<float>(closest[0]);
    if (y)
        *y = static_cast<float>(closest[1]);
    if (z)
        *z = static_cast<float>(closest[2]);
    return static_cast<float>(query.squaredDistance());
}

} // namespace kvr
