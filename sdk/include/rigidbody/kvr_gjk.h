#pragma once

// The distance query and the ray cast between two convex shapes that are known only by their
// support mappings: the Gilbert-Johnson-Keerthi iteration on the Minkowski difference B - A, with
// Johnson's sub-algorithm for the closest point of a simplex of up to four points.
//
// Every convex query of the library (polyhedron detectors, mesh detectors, the polyhedron's
// closest point, characters, sensors, shape casts) instantiates this template for its pair of
// shape types.

#include "kvr_debug.h"
#include "kvr_frame.h"
#include "kvr_precisevector.h"
#include "kvr_set.h"

#include <type_traits>

namespace kvr {

namespace gjk {

/// The hint type of a support-mapped shape: `Shape::SupportHint` when the shape declares one,
/// otherwise `Point`.
template <class Shape, class = void> struct SupportHintOf {
    using Type = Point;
};
template <class Shape> struct SupportHintOf<Shape, std::void_t<typename Shape::SupportHint>> {
    using Type = typename Shape::SupportHint;
};

/// The messages of the template, out of line so that no instantiation carries them.
struct KVR_API Report {
    KVR_COLD static void iterationLimit();
    KVR_COLD static void zeroDenominator();
    KVR_COLD static void nestedQuery();
    KVR_COLD static void supportSetNotEmpty();
};

/// Johnson's sub-algorithm on a simplex of up to four points (slots 0 to 3, a set of them a bit
/// set), shared by every instantiation: the tables are the query's, the code is compiled once for
/// each set and new slot.
struct KVR_API Johnson {
    static constexpr unsigned int kSlots = 4;
    static constexpr unsigned int kFullSimplex = 15;

    /// The weights for the points of `set` joined by the new point `k` (not in `set`): the dot
    /// products of k with itself and with the points of the set, and the weights of every subset
    /// that holds k. All other entries keep what earlier calls wrote, which is what lets the loop
    /// fall back to the previous set. Each weight of a set X + {j} is
    /// sum over i in X of weight_i(X) (y_i . y_r - y_i . y_j), r any fixed member of X.
    static void addPoint(const PreciseVector* points, double (&dp)[kSlots][kSlots],
        double (&det)[kFullSimplex + 1][kSlots], unsigned int set, unsigned int k);
    /// The smallest subset of set + {k} that holds k and whose closest point is the closest point
    /// of the whole: every member has a positive weight and adding any other point would not.
    /// Larger candidates are tried first; 0 when rounding leaves none.
    static unsigned int closestSubset(const double (&det)[kFullSimplex + 1][kSlots], unsigned int set, unsigned int k);
    /// v = sum det[X][i] p_i / sum det[X][i] over the slots of X; the unscaled sum, reported, when
    /// the weights add up to exactly 0.
    static PreciseVector closestPoint(
        const PreciseVector* points, const double (&det)[kFullSimplex + 1][kSlots], unsigned int set);
};

} // namespace gjk

/// A query between convex shape A, placed by frame A, and convex shape B, placed by frame B; both
/// frames are given in one common parent frame ("world" below).
///
/// **What a shape must offer.** A shape type S is support-mapped when it has
///
///     Hint S::support(const Vector& direction, const Hint& hint) const;
///
/// returning the point of the shape farthest along `direction`, both in the shape's own frame. The
/// direction is never normalised and may be the zero vector; any point of the shape is then a
/// valid answer. `Hint` is `Point` unless S declares `using SupportHint = ...;`, a small value
/// (say a vertex index or reference) that converts to the support point with
/// `static_cast<Point>(hint)`, is copyable by bytes and default-constructible without running
/// code; `getSupportSet` also needs `operator<`, `operator>` and `operator==` on it. The search may
/// start from the hint (a polyhedron climbing from its last vertex) or ignore it. A hint is only
/// ever a value: the template keeps none from one query to the next, so a caller that carries a
/// hint across steps owns it and must drop it when the shape changes.
///
/// **Capsules** have two mappings: `GJKCoreSegment` below, for the detectors that add the radius
/// themselves, and the capsule's own full support, for casts.
///
/// **Lifetime and state.** A context is built on the stack; the constructor runs the distance
/// query when asked, and the answers stay in the context. The working tables (simplex, dot
/// products, weights) are static per instantiation, so nothing is allocated or cleared per query;
/// queries of one instantiation therefore run one at a time, on one thread. A query started from
/// inside another of the same instantiation (from a support mapping) is reported and runs on
/// tables of its own, leaving the outer query sound.
///
/// **Precision.** Support points are floats from the shapes; every difference, dot product, weight
/// and weighted sum is formed in double, so deep and wide shapes (a cube sunk 0.02 into a slab 400
/// wide) are told apart correctly.
template <class A, class B> class GJK {
public:
    using HintA = typename gjk::SupportHintOf<A>::Type;
    using HintB = typename gjk::SupportHintOf<B>::Type;

    /// Distance queries stop when |v|^2 - v.w falls to this (100 float epsilons, absolute) and
    /// w proves the shapes apart; ray casts count as touching once the ray point is this close
    /// (squared) to B - A: a gap below 0.0035.
    static constexpr double kTolerance = 100.0 * kFloatEpsilon;
    /// A closest point this close to the origin, relative to the squared size of its simplex,
    /// lies on the origin: the shapes touch or overlap, and count as overlapping.
    static constexpr double kTouchingRatio = 1e-12;

    /// Stores both frames, shapes and start hints and, when `run` is true, runs the distance
    /// query. The shapes are not owned; they are read only during the constructor and `rayCast`.
    /// The iteration limit bounds the passes of either query; the distance query reports reaching
    /// it on the warning stream and answers with the set of its last pass.
    GJK(const Frame& frameA, const Frame& frameB, const A* shapeA, const B* shapeB, const HintA& hintA,
        const HintB& hintB, unsigned int iterationLimit, bool run);
    /// The same with frame A in B's coordinates given, `frameB.transformToLocal(frameA)`: for a
    /// caller that runs many queries between the same two frames and works it out once.
    GJK(const Frame& frameA, const Frame& frameB, const Frame& frameAInB, const A* shapeA, const B* shapeB,
        const HintA& hintA, const HintB& hintB, unsigned int iterationLimit, bool run);
    GJK(const GJK&) = delete;
    GJK& operator=(const GJK&) = delete;

    /// True when the shapes overlap or touch (for a point shape: the point lies inside or on the
    /// other shape). False for a context built without running.
    bool intersects() const { return m_overlap; }
    /// World vector from the closest point of A to the closest point of B: its length is the
    /// distance. The zero vector when the shapes intersect.
    Vector getClosestVector() const { return m_frameB.transformToParent(m_closestVector); }
    /// The closest points, onA in A's own frame and onB in B's own frame; map them with the frames
    /// given to the constructor. Meaningful only when the shapes do not intersect.
    void getClosestPoints(Point& onA, Point& onB) const
    {
        onA = m_onA;
        onB = m_onB;
    }
    /// Where the last support searches ended, for the caller to pass to its next query.
    const HintA& getSupportA() const { return m_hintA; }
    const HintB& getSupportB() const { return m_hintB; }
    /// Inserts into an empty set the hints of A that span the closest feature of A: one, two or
    /// three of them for a vertex, an edge or a face. A set that is not empty is reported and
    /// the hints are inserted all the same.
    void getSupportSet(Set<HintA>& set) const;

    /// Moves A from its frame along the unit world `direction` and finds the travel at which it
    /// first touches B. On a hit it writes, through each pointer that is not null: the travel
    /// (world units); the point of A that touches B, in world coordinates, with A moved; the
    /// contact normal in world coordinates, pointing from B towards A and not normalised (the zero
    /// vector when A touches or overlaps B where it starts).
    ///
    /// A miss writes nothing: when B lies behind, when the travel would pass `lambdaLimit` (a
    /// travel equal to it goes on), and when the iteration limit ends the cast before the ray
    /// point came within the tolerance of B - A; see `kRayCastIterations`. The travel is never
    /// beyond the first contact.
    bool rayCast(const Vector& direction, float* lambda, Point* point, Vector* normal, float lambdaLimit);

private:
    static constexpr unsigned int kSlots = gjk::Johnson::kSlots;
    static constexpr unsigned int kFullSimplex = gjk::Johnson::kFullSimplex;

    /// The tables of one query. det[s][i] is the unnormalised barycentric weight of point i in
    /// the closest point of the sub-simplex s (a bit set over the slots); only entries whose bit
    /// i lies in s mean anything.
    struct Workspace {
        PreciseVector points[kSlots];
        PreciseVector rayPoints[kSlots];
        HintA supportsA[kSlots];
        HintB supportsB[kSlots];
        double dp[kSlots][kSlots];
        double det[kFullSimplex + 1][kSlots];
    };

    /// Counts the queries of this instantiation under way, so that a nested one is noticed.
    class ActiveQuery {
    public:
        ActiveQuery() { ++s_activeQueries; }
        ~ActiveQuery() { --s_activeQueries; }
        ActiveQuery(const ActiveQuery&) = delete;
        ActiveQuery& operator=(const ActiveQuery&) = delete;
    };

    static bool contains(unsigned int set, unsigned int slot) { return (set >> slot) & 1u; }
    static unsigned int lowestFreeSlot(unsigned int set)
    {
        unsigned int slot = 0;
        while (contains(set, slot))
            ++slot;
        return slot;
    }
    static Vector toVector(const PreciseVector& v)
    {
        return Vector(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
    }

    void runDistance();
    KVR_COLD void runDistanceNested();
    unsigned int distanceLoop(PreciseVector& closestPoint, bool& closestPointKnown);
    void keepAnswer(unsigned int set, const PreciseVector& closestPoint, bool closestPointKnown);
    void runDistanceOn(Workspace& workspace);
    bool castLoop(const PreciseVector& ray, double lambdaLimit, double& lambda, PreciseVector& x, PreciseVector& n);
    KVR_COLD bool castLoopNested(
        const PreciseVector& ray, double lambdaLimit, double& lambda, PreciseVector& x, PreciseVector& n);

    PreciseVector supportDifference() const;
    PreciseVector computeSupport(const PreciseVector& v);
    void computeDeterminants(const PreciseVector* points, unsigned int set, unsigned int k);
    void recomputeDeterminants(const PreciseVector* points, unsigned int set);
    unsigned int findClosestSubset(unsigned int set, unsigned int k) const;
    unsigned int backupProcedure(const PreciseVector* points, unsigned int set, unsigned int k) const;
    bool isValidSubset(unsigned int set) const;
    PreciseVector computeClosestPoint(const PreciseVector* points, unsigned int set) const;
    void computeClosestPoints(unsigned int set, Point& onA, Point& onB) const;

    static inline Workspace s_workspace {};
    static inline int s_activeQueries = 0;

    const A* m_shapeA;
    const B* m_shapeB;
    Frame m_frameA;
    Frame m_frameB;
    /// Frame A in B's coordinates, kept in double: the rows of its base and its origin.
    PreciseVector m_rowsAInB[3];
    PreciseVector m_originAInB;
    unsigned int m_maxIterations;
    Workspace* m_workspace = nullptr;

    HintA m_hintA;
    HintB m_hintB;
    bool m_overlap = false;
    /// The final simplex of the distance query and the hints of A that made it.
    unsigned int m_supportCount = 0;
    HintA m_supportSetA[kSlots];
    /// In B's frame.
    Vector m_closestVector;
    Point m_onA;
    Point m_onB;
};

/// A ray-cast iteration limit with room to spare. Spheres shot past and into a box at random need
/// up to about 20 passes near grazing: with a limit of 10, one cast in 25 runs out (and misses),
/// with 20 and more none did.
constexpr unsigned int kRayCastIterations = 32;

/// The core segment of a capsule as a support-mapped shape: the segment from -extent to +extent
/// around its frame's origin, the radius left to the caller. Of two equal ends it gives +extent.
struct GJKCoreSegment {
    Vector extent;

    Point support(const Vector& direction, const Point&) const
    {
        return direction.dot(extent) >= 0.0f ? Point(extent) : Point(-extent);
    }
};

/// A single point as a support-mapped shape (a sphere's centre, a query point).
struct GJKPoint {
    Point point;

    Point support(const Vector&, const Point&) const { return point; }
};

// ------------------------------------------------------------------------------------------------

template <class A, class B>
GJK<A, B>::GJK(const Frame& frameA, const Frame& frameB, const A* shapeA, const B* shapeB, const HintA& hintA,
    const HintB& hintB, unsigned int iterationLimit, bool run)
    : GJK(frameA, frameB, frameB.transformToLocal(frameA), shapeA, shapeB, hintA, hintB, iterationLimit, run)
{
}

template <class A, class B>
GJK<A, B>::GJK(const Frame& frameA, const Frame& frameB, const Frame& aInB, const A* shapeA, const B* shapeB,
    const HintA& hintA, const HintB& hintB, unsigned int iterationLimit, bool run)
    : m_shapeA(shapeA)
    , m_shapeB(shapeB)
    , m_frameA(frameA)
    , m_frameB(frameB)
    , m_maxIterations(iterationLimit)
    , m_hintA(hintA)
    , m_hintB(hintB)
{
    const Matrix& base = aInB.getBase();
    for (int row = 0; row < 3; ++row)
        m_rowsAInB[row] = PreciseVector(base.get(row, 0), base.get(row, 1), base.get(row, 2));
    m_originAInB = PreciseVector(aInB.getOrigin());
    if (run)
        runDistance();
}

/// y = pB - (frame A in B)(pA): the point of B - A made by the two current hints, in B's frame.
template <class A, class B> PreciseVector GJK<A, B>::supportDifference() const
{
    const PreciseVector pA(static_cast<Point>(m_hintA));
    const PreciseVector pB(static_cast<Point>(m_hintB));
    const PreciseVector pAInB(m_rowsAInB[0].dot(pA), m_rowsAInB[1].dot(pA), m_rowsAInB[2].dot(pA));
    return pB - pAInB - m_originAInB;
}

/// The point of B - A farthest along -v (v in B's frame); the hints move to the two supports.
template <class A, class B> PreciseVector GJK<A, B>::computeSupport(const PreciseVector& v)
{
    // v in A's frame is the transposed base times v: a sum of the rows.
    const PreciseVector vInA = m_rowsAInB[0] * v[0] + m_rowsAInB[1] * v[1] + m_rowsAInB[2] * v[2];
    m_hintA = m_shapeA->support(toVector(vInA), m_hintA);
    m_hintB = m_shapeB->support(-toVector(v), m_hintB);
    return supportDifference();
}

template <class A, class B> void GJK<A, B>::runDistance()
{
    if (KVR_UNLIKELY(s_activeQueries > 0)) {
        runDistanceNested();
        return;
    }
    runDistanceOn(s_workspace);
}

template <class A, class B> void GJK<A, B>::runDistanceNested()
{
    gjk::Report::nestedQuery();
    Workspace own {};
    runDistanceOn(own);
}

template <class A, class B> void GJK<A, B>::runDistanceOn(Workspace& workspace)
{
    ActiveQuery active;
    m_workspace = &workspace;
    PreciseVector closestPoint;
    bool closestPointKnown = false;
    const unsigned int set = distanceLoop(closestPoint, closestPointKnown);
    keepAnswer(set, closestPoint, closestPointKnown);
    m_workspace = nullptr;
}

/// The distance loop; returns the final set, 15 for overlap. When the set is the one whose
/// closest point the last pass worked out (and not empty), that point is handed back as well.
template <class A, class B> unsigned int GJK<A, B>::distanceLoop(PreciseVector& closestPoint, bool& closestPointKnown)
{
    Workspace& ws = *m_workspace;
    double smallestSoFar = kFloatMax;
    PreciseVector v = supportDifference();
    PreciseVector w = computeSupport(v);
    unsigned int set = 0;
    unsigned int k = 0;
    unsigned int iterations = 0;
    unsigned int closest = 0;
    double distanceSquared = kFloatMax;
    for (;;) {
        ws.points[k] = w;
        ws.supportsA[k] = m_hintA;
        ws.supportsB[k] = m_hintB;
        computeDeterminants(ws.points, set, k);
        closest = findClosestSubset(set, k);
        if (closest == 0)
            closest = backupProcedure(ws.points, set, k);
        v = computeClosestPoint(ws.points, closest);
        distanceSquared = v.lengthSquared();
        w = computeSupport(v);

        // The supporting plane through w bounds the distance from below by v.w / |v|: once that
        // is positive and within the tolerance of |v|^2 the shapes are apart by |v|. Without a
        // positive bound nothing proves them apart, however small v is.
        const double vw = v.dot(w);
        closestPoint = v;
        closestPointKnown = closest != 0;
        if (distanceSquared - vw <= kTolerance && vw > 0.0)
            return closest;
        if (closest == kFullSimplex || (iterations > 0 && smallestSoFar <= distanceSquared))
            break;
        smallestSoFar = distanceSquared < smallestSoFar ? distanceSquared : smallestSoFar;
        set = closest;
        k = lowestFreeSlot(set);
        if (++iterations >= m_maxIterations) {
            gjk::Report::iterationLimit();
            return closest;
        }
    }
    // Without progress the previous set stands: this pass wrote only slot k, outside it.
    if (closest == kFullSimplex && distanceSquared < smallestSoFar)
        return kFullSimplex;
    closestPointKnown = false;
    return set;
}

/// Keeps the answers of a finished distance query in the context.
template <class A, class B>
void GJK<A, B>::keepAnswer(unsigned int set, const PreciseVector& closestPoint, bool closestPointKnown)
{
    const Workspace& ws = *m_workspace;
    const PreciseVector v = closestPointKnown ? closestPoint : computeClosestPoint(ws.points, set);
    double largestSquared = 0.0;
    m_supportCount = 0;
    for (unsigned int i = 0; i < kSlots; ++i) {
        if (!contains(set, i))
            continue;
        const double lengthSquared = ws.points[i].lengthSquared();
        largestSquared = lengthSquared > largestSquared ? lengthSquared : largestSquared;
        m_supportSetA[m_supportCount++] = ws.supportsA[i];
    }
    // The origin on an edge or a face of the simplex (aligned boxes, a point on a face or at a
    // centre) leaves v zero up to rounding: the shapes touch or overlap, they are not apart.
    m_overlap = set == kFullSimplex || v.lengthSquared() <= kTouchingRatio * largestSquared;
    if (m_overlap) {
        m_closestVector = Vector();
        m_onA = Point();
        m_onB = Point();
        return;
    }
    m_closestVector = toVector(v);
    computeClosestPoints(set, m_onA, m_onB);
}

template <class A, class B> void GJK<A, B>::getSupportSet(Set<HintA>& set) const
{
    if (KVR_UNLIKELY(!set.isEmpty()))
        gjk::Report::supportSetNotEmpty();
    for (unsigned int i = 0; i < m_supportCount; ++i)
        set.insert(m_supportSetA[i]);
}

template <class A, class B>
void GJK<A, B>::computeDeterminants(const PreciseVector* points, unsigned int set, unsigned int k)
{
    gjk::Johnson::addPoint(points, m_workspace->dp, m_workspace->det, set, k);
}

/// Rebuilds the weights of every subset of `set` from its points, one point at a time.
template <class A, class B> void GJK<A, B>::recomputeDeterminants(const PreciseVector* points, unsigned int set)
{
    unsigned int built = 0;
    for (unsigned int i = 0; i < kSlots; ++i) {
        if (!contains(set, i))
            continue;
        computeDeterminants(points, built, i);
        built |= 1u << i;
    }
}

template <class A, class B> unsigned int GJK<A, B>::findClosestSubset(unsigned int set, unsigned int k) const
{
    return gjk::Johnson::closestSubset(m_workspace->det, set, k);
}

/// When rounding defeats the exact test: of the subsets holding k whose weights are all positive,
/// the one whose closest point is nearest the origin. The new point alone always qualifies.
template <class A, class B>
unsigned int GJK<A, B>::backupProcedure(const PreciseVector* points, unsigned int set, unsigned int k) const
{
    const unsigned int bitK = 1u << k;
    double best = kFloatMax;
    unsigned int kept = 0;
    for (unsigned int subset = set;; subset = (subset - 1) & set) {
        const unsigned int candidate = subset | bitK;
        if (isValidSubset(candidate)) {
            const double distanceSquared = computeClosestPoint(points, candidate).lengthSquared();
            if (distanceSquared < best) {
                best = distanceSquared;
                kept = candidate;
            }
        }
        if (subset == 0)
            return kept;
    }
}

template <class A, class B> bool GJK<A, B>::isValidSubset(unsigned int set) const
{
    for (unsigned int i = 0; i < kSlots; ++i)
        if (contains(set, i) && !(m_workspace->det[set][i] > 0.0))
            return false;
    return true;
}

template <class A, class B>
PreciseVector GJK<A, B>::computeClosestPoint(const PreciseVector* points, unsigned int set) const
{
    return gjk::Johnson::closestPoint(points, m_workspace->det, set);
}

/// The same weights applied to the support points of each shape, each in its own frame.
template <class A, class B> void GJK<A, B>::computeClosestPoints(unsigned int set, Point& onA, Point& onB) const
{
    const Workspace& ws = *m_workspace;
    PreciseVector sumA;
    PreciseVector sumB;
    double weights = 0.0;
    for (unsigned int i = 0; i < kSlots; ++i) {
        if (!contains(set, i))
            continue;
        const double weight = ws.det[set][i];
        sumA = sumA + PreciseVector(static_cast<Point>(ws.supportsA[i])) * weight;
        sumB = sumB + PreciseVector(static_cast<Point>(ws.supportsB[i])) * weight;
        weights += weight;
    }
    if (weights != 0.0) {
        sumA = sumA * (1.0 / weights);
        sumB = sumB * (1.0 / weights);
    }
    onA = Point(toVector(sumA));
    onB = Point(toVector(sumB));
}

template <class A, class B>
bool GJK<A, B>::rayCast(
    const Vector& direction, float* lambdaOut, Point* pointOut, Vector* normalOut, float lambdaLimit)
{
    const PreciseVector ray(m_frameB.transformToLocal(direction));
    double lambda = 0.0;
    PreciseVector x;
    PreciseVector normal;
    bool hit;
    if (KVR_UNLIKELY(s_activeQueries > 0)) {
        hit = castLoopNested(ray, lambdaLimit, lambda, x, normal);
    } else {
        ActiveQuery active;
        m_workspace = &s_workspace;
        hit = castLoop(ray, lambdaLimit, lambda, x, normal);
        m_workspace = nullptr;
    }
    if (!hit)
        return false;
    if (lambdaOut)
        *lambdaOut = static_cast<float>(lambda);
    if (pointOut)
        *pointOut = m_frameA.transformToParent(m_onA) + m_frameB.transformToParent(toVector(x));
    if (normalOut)
        *normalOut = m_frameB.transformToParent(toVector(normal));
    return true;
}

template <class A, class B>
bool GJK<A, B>::castLoopNested(
    const PreciseVector& ray, double lambdaLimit, double& lambda, PreciseVector& x, PreciseVector& n)
{
    gjk::Report::nestedQuery();
    Workspace own {};
    ActiveQuery active;
    m_workspace = &own;
    const bool hit = castLoop(ray, lambdaLimit, lambda, x, n);
    m_workspace = nullptr;
    return hit;
}

/// The ray cast: GJK's closest-point iteration between the ray point x = lambda r and B - A, whose
/// simplex points are kept relative to x. Whenever a new support point shows a supporting plane of
/// B - A between x and the set, x advances along r onto that plane; so lambda only grows and never
/// passes the first contact. On a hit, m_onA receives A's touching point in A's frame (unmoved).
template <class A, class B>
bool GJK<A, B>::castLoop(
    const PreciseVector& ray, double lambdaLimit, double& lambda, PreciseVector& x, PreciseVector& n)
{
    Workspace& ws = *m_workspace;
    PreciseVector v = supportDifference();
    unsigned int set = 0;
    unsigned int iterations = 0;
    while (v.lengthSquared() > kTolerance) {
        if (iterations >= m_maxIterations)
            return false; // stopped short: the target may still lie clear of the path
        if (set == kFullSimplex)
            set = 0; // rounding kept x outside a full simplex: start a new one from v
        const unsigned int slot = lowestFreeSlot(set);
        const PreciseVector w = computeSupport(v);
        ws.points[slot] = w;
        ws.supportsA[slot] = m_hintA;
        ws.supportsB[slot] = m_hintB;
        const double vw = v.dot(w - x);
        if (vw > 0.0) {
            const double vr = v.dot(ray);
            if (vr <= 0.0)
                return false;
            lambda += vw / vr;
            if (lambda > lambdaLimit)
                return false;
            x = ray * lambda;
            n = -v;
            for (unsigned int i = 0; i < kSlots; ++i)
                if (contains(set, i))
                    ws.rayPoints[i] = ws.points[i] - x;
            recomputeDeterminants(ws.rayPoints, set);
        }
        ws.rayPoints[slot] = w - x;
        computeDeterminants(ws.rayPoints, set, slot);
        unsigned int closest = findClosestSubset(set, slot);
        if (closest == 0)
            closest = backupProcedure(ws.rayPoints, set, slot);
        v = computeClosestPoint(ws.rayPoints, closest);
        set = closest;
        ++iterations;
    }
    if (set == 0)
        m_onA = static_cast<Point>(m_hintA); // the start hints already touch: nothing was searched
    else
        computeClosestPoints(set, m_onA, m_onB);
    return true;
}

} // namespace kvr
