#include "rigidbody/kvr_gjk.h"

#include <array>
#include <cstddef>
#include <utility>

namespace kvr::gjk {

void Report::iterationLimit() { KVR_WARNING("gjk reached maximum number of iterations"); }

void Report::zeroDenominator() { KVR_WARNING("Zero denominator!"); }

void Report::nestedQuery()
{
    KVR_ERROR("GJK query started inside another query of the same shape pair; it runs on tables of its own");
}

void Report::supportSetNotEmpty() { KVR_ERROR("set.getCartdinality()==0"); }

// Johnson's sub-algorithm, compiled once for every pair of a set and a new slot: with both known
// at compile time every test of a slot, every loop and every table index folds away, and what is
// left is the arithmetic itself. Each weight is formed by the same operations on the same operands
// in the same order as in the loops of `weightsFor` below, so the answers are the same to the bit.

namespace {

using Dots = double[Johnson::kSlots][Johnson::kSlots];
using Weights = double[Johnson::kFullSimplex + 1][Johnson::kSlots];

constexpr unsigned int kTableSize = (Johnson::kFullSimplex + 1) * Johnson::kSlots;

constexpr bool has(unsigned int set, unsigned int slot) { return (set >> slot) & 1u; }

/// The weights of set + {k} for any set and slot, in loops: what a set that already holds k
/// (which no query gives) is answered with.
void weightsFor(const PreciseVector* points, Dots& dp, Weights& det, unsigned int set, unsigned int k)
{
    const unsigned int bitK = 1u << k;
    dp[k][k] = points[k].lengthSquared();
    for (unsigned int i = 0; i < Johnson::kSlots; ++i)
        if (has(set, i))
            dp[i][k] = dp[k][i] = points[i].dot(points[k]);

    det[bitK][k] = 1.0;
    for (unsigned int j = 0; j < Johnson::kSlots; ++j) {
        if (!has(set, j))
            continue;
        const unsigned int pair = (1u << j) | bitK;
        det[pair][j] = dp[k][k] - dp[k][j];
        det[pair][k] = dp[j][j] - dp[j][k];
    }
    for (unsigned int m = 1; m < Johnson::kSlots; ++m) {
        if (!has(set, m))
            continue;
        for (unsigned int j = 0; j < m; ++j) {
            if (!has(set, j))
                continue;
            const unsigned int bitJ = 1u << j;
            const unsigned int bitM = 1u << m;
            const unsigned int triple = bitJ | bitM | bitK;
            det[triple][k] = det[bitJ | bitM][j] * (dp[j][m] - dp[j][k]) + det[bitJ | bitM][m] * (dp[m][m] - dp[m][k]);
            det[triple][m] = det[bitJ | bitK][j] * (dp[j][k] - dp[j][m]) + det[bitJ | bitK][k] * (dp[k][k] - dp[k][m]);
            det[triple][j] = det[bitM | bitK][m] * (dp[m][k] - dp[m][j]) + det[bitM | bitK][k] * (dp[k][k] - dp[k][j]);
        }
    }
    if ((set | bitK) != Johnson::kFullSimplex)
        return;
    for (unsigned int i = 0; i < Johnson::kSlots; ++i) {
        const unsigned int others = Johnson::kFullSimplex & ~(1u << i);
        const unsigned int reference = i == 0 ? 1 : 0;
        double weight = 0.0;
        for (unsigned int j = 0; j < Johnson::kSlots; ++j)
            if (j != i)
                weight += det[others][j] * (dp[j][reference] - dp[j][i]);
        det[Johnson::kFullSimplex][i] = weight;
    }
}

/// The same for one set and one slot fixed at compile time.
template <unsigned int Set, unsigned int K> struct FixedWeights {
    static constexpr unsigned int kBitK = 1u << K;

    template <unsigned int I> static void dot(const PreciseVector* points, Dots& dp)
    {
        if constexpr (has(Set, I))
            dp[I][K] = dp[K][I] = points[I].dot(points[K]);
    }
    template <unsigned int J> static void pair(Dots& dp, Weights& det)
    {
        if constexpr (has(Set, J)) {
            constexpr unsigned int kPair = (1u << J) | kBitK;
            det[kPair][J] = dp[K][K] - dp[K][J];
            det[kPair][K] = dp[J][J] - dp[J][K];
        }
    }
    template <unsigned int J, unsigned int M> static void triple(Dots& dp, Weights& det)
    {
        if constexpr (J < M && has(Set, J) && has(Set, M)) {
            constexpr unsigned int kBitJ = 1u << J;
            constexpr unsigned int kBitM = 1u << M;
            constexpr unsigned int kTriple = kBitJ | kBitM | kBitK;
            det[kTriple][K]
                = det[kBitJ | kBitM][J] * (dp[J][M] - dp[J][K]) + det[kBitJ | kBitM][M] * (dp[M][M] - dp[M][K]);
            det[kTriple][M]
                = det[kBitJ | kBitK][J] * (dp[J][K] - dp[J][M]) + det[kBitJ | kBitK][K] * (dp[K][K] - dp[K][M]);
            det[kTriple][J]
                = det[kBitM | kBitK][M] * (dp[M][K] - dp[M][J]) + det[kBitM | kBitK][K] * (dp[K][K] - dp[K][J]);
        }
    }
    /// The weight of point I in the full simplex, from the triangle of the other three.
    template <unsigned int I> static void full(Dots& dp, Weights& det)
    {
        constexpr unsigned int kOthers = Johnson::kFullSimplex & ~(1u << I);
        constexpr unsigned int kReference = I == 0 ? 1 : 0;
        double weight = 0.0;
        if constexpr (I != 0)
            weight += det[kOthers][0] * (dp[0][kReference] - dp[0][I]);
        if constexpr (I != 1)
            weight += det[kOthers][1] * (dp[1][kReference] - dp[1][I]);
        if constexpr (I != 2)
            weight += det[kOthers][2] * (dp[2][kReference] - dp[2][I]);
        if constexpr (I != 3)
            weight += det[kOthers][3] * (dp[3][kReference] - dp[3][I]);
        det[Johnson::kFullSimplex][I] = weight;
    }

    static void run(const PreciseVector* points, Dots& dp, Weights& det)
    {
        dp[K][K] = points[K].lengthSquared();
        dot<0>(points, dp);
        dot<1>(points, dp);
        dot<2>(points, dp);
        dot<3>(points, dp);
        det[kBitK][K] = 1.0;
        pair<0>(dp, det);
        pair<1>(dp, det);
        pair<2>(dp, det);
        pair<3>(dp, det);
        triple<0, 1>(dp, det);
        triple<0, 2>(dp, det);
        triple<1, 2>(dp, det);
        triple<0, 3>(dp, det);
        triple<1, 3>(dp, det);
        triple<2, 3>(dp, det);
        if constexpr ((Set | kBitK) == Johnson::kFullSimplex) {
            full<0>(dp, det);
            full<1>(dp, det);
            full<2>(dp, det);
            full<3>(dp, det);
        }
    }
};

/// The smallest subset of set + {k} holding k whose closest point is that of the whole, larger
/// candidates first, in loops: for a set that already holds k.
unsigned int closestSubsetFor(const Weights& det, unsigned int set, unsigned int k)
{
    const unsigned int bitK = 1u << k;
    const unsigned int all = set | bitK;
    for (unsigned int subset = set;; subset = (subset - 1) & set) {
        const unsigned int candidate = subset | bitK;
        bool accepted = true;
        for (unsigned int i = 0; i < Johnson::kSlots && accepted; ++i) {
            if (!has(all, i))
                continue;
            if (has(candidate, i))
                accepted = det[candidate][i] > 0.0;
            else
                accepted = !(det[candidate | (1u << i)][i] > 0.0);
        }
        if (accepted)
            return candidate;
        if (subset == 0)
            return 0;
    }
}

/// Whether slot I speaks for candidate X among the points All: a member with a positive weight,
/// or an outsider that would not get one.
template <unsigned int X, unsigned int All, unsigned int I> bool slotAccepts(const Weights& det)
{
    if constexpr (!has(All, I))
        return true;
    else if constexpr (has(X, I))
        return det[X][I] > 0.0;
    else
        return !(det[X | (1u << I)][I] > 0.0);
}

template <unsigned int Set, unsigned int K, unsigned int Subset> unsigned int closestSubsetFrom(const Weights& det)
{
    constexpr unsigned int kCandidate = Subset | (1u << K);
    constexpr unsigned int kAll = Set | (1u << K);
    if (slotAccepts<kCandidate, kAll, 0>(det) && slotAccepts<kCandidate, kAll, 1>(det)
        && slotAccepts<kCandidate, kAll, 2>(det) && slotAccepts<kCandidate, kAll, 3>(det))
        return kCandidate;
    if constexpr (Subset == 0)
        return 0;
    else
        return closestSubsetFrom<Set, K, (Subset - 1) & Set>(det);
}

template <unsigned int Set, unsigned int K> unsigned int fixedClosestSubset(const Weights& det)
{
    return closestSubsetFrom<Set, K, Set>(det);
}

/// v = sum det[X][i] p_i / sum det[X][i] over the slots of X, X fixed.
template <unsigned int X> struct FixedClosestPoint {
    template <unsigned int I>
    static void add(const PreciseVector* points, const Weights& det, PreciseVector& sum, double& weights)
    {
        if constexpr (has(X, I)) {
            const double weight = det[X][I];
            sum = sum + points[I] * weight;
            weights += weight;
        }
    }
    static PreciseVector run(const PreciseVector* points, const Weights& det)
    {
        PreciseVector sum;
        double weights = 0.0;
        add<0>(points, det, sum, weights);
        add<1>(points, det, sum, weights);
        add<2>(points, det, sum, weights);
        add<3>(points, det, sum, weights);
        if (KVR_UNLIKELY(weights == 0.0)) {
            Report::zeroDenominator();
            return sum;
        }
        return sum * (1.0 / weights);
    }
};

/// The compiled weights and subset searches, each kind in a table of one entry per set and new
/// slot; a set that already holds the slot has none.
struct WeightsKind {
    using Entry = void (*)(const PreciseVector*, Dots&, Weights&);
    template <unsigned int Set, unsigned int K> static constexpr Entry entry() { return &FixedWeights<Set, K>::run; }
};
struct SubsetKind {
    using Entry = unsigned int (*)(const Weights&);
    template <unsigned int Set, unsigned int K> static constexpr Entry entry() { return &fixedClosestSubset<Set, K>; }
};

template <class Kind, unsigned int Index> constexpr typename Kind::Entry entryOf()
{
    constexpr unsigned int kSet = Index / Johnson::kSlots;
    constexpr unsigned int kK = Index % Johnson::kSlots;
    if constexpr (has(kSet, kK))
        return nullptr;
    else
        return Kind::template entry<kSet, kK>();
}

template <class Kind, std::size_t... I> constexpr auto tableOf(std::index_sequence<I...>)
{
    return std::array<typename Kind::Entry, sizeof...(I)> {entryOf<Kind, I>()...};
}

using PointEntry = PreciseVector (*)(const PreciseVector*, const Weights&);
template <std::size_t... I> constexpr auto pointTable(std::index_sequence<I...>)
{
    return std::array<PointEntry, sizeof...(I)> {&FixedClosestPoint<I>::run...};
}

constexpr auto kWeights = tableOf<WeightsKind>(std::make_index_sequence<kTableSize>());
constexpr auto kSubsets = tableOf<SubsetKind>(std::make_index_sequence<kTableSize>());
constexpr auto kPoints = pointTable(std::make_index_sequence<Johnson::kFullSimplex + 1>());

} // namespace

void Johnson::addPoint(const PreciseVector* points, Dots& dp, Weights& det, unsigned int set, unsigned int k)
{
    const WeightsKind::Entry entry = set <= kFullSimplex && k < kSlots ? kWeights[set * kSlots + k] : nullptr;
    if (KVR_LIKELY(entry != nullptr))
        entry(points, dp, det);
    else
        weightsFor(points, dp, det, set & kFullSimplex, k & (kSlots - 1));
}

unsigned int Johnson::closestSubset(const Weights& det, unsigned int set, unsigned int k)
{
    const SubsetKind::Entry entry = set <= kFullSimplex && k < kSlots ? kSubsets[set * kSlots + k] : nullptr;
    if (KVR_LIKELY(entry != nullptr))
        return entry(det);
    return closestSubsetFor(det, set & kFullSimplex, k & (kSlots - 1));
}

PreciseVector Johnson::closestPoint(const PreciseVector* points, const Weights& det, unsigned int set)
{
    return kPoints[set & kFullSimplex](points, det);
}

} // namespace kvr::gjk
