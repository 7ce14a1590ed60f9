#pragma once

#include "kvr_aabb.h"
#include "kvr_config.h"
#include "kvr_mathutil.h"
#include "kvr_memorymanager.h"

#include <cmath>

namespace kvr {

class AABBTree;
class OBB;
class SerializeInputAdapter;
class SerializeOutputAdapter;
template <class T> class Array;

/// A node of the query tree, eight 16-bit words: the box quantized against the tree's factors,
/// then two child words. A child word holds a flag in bit 0 and an index above it: flag 1
/// names a primitive (the child is a leaf), flag 0 another node of the same tree.
class KVR_API AABBOptimizedNode {
public:
    bool isLeftLeaf() const { return (m_left & 1u) != 0; }
    bool isRightLeaf() const { return (m_right & 1u) != 0; }
    /// The left child's primitive, or its node index when it is not a leaf.
    unsigned int getPrimitive1() const { return m_left >> 1; }
    unsigned int getPrimitive2() const { return m_right >> 1; }

    short m_origin[3] = {0, 0, 0};
    unsigned short m_extent[3] = {0, 0, 0};
    unsigned short m_left = 0;
    unsigned short m_right = 0;
};

/// The tree kept for queries: the build-time tree re-encoded as compact nodes whose leaves are
/// the primitives themselves, so n primitives take n − 1 nodes, numbered depth first with the
/// root at 0. Primitive and node indices stay below 32768.
///
/// Every dequantized box encloses the box it was made from: the half extents are widened by
/// what the origin lost to quantization. Every query is safe on an empty tree and finds nothing
/// there; no query allocates.
class KVR_API AABBOptimizedTree {
    KVR_ALLOCATION_OPERATORS("AABBOptimizedTree")

public:
    /// Primitive and node indices travel in 15 bits.
    static constexpr unsigned int kMaxPrimitives = 32768;
    /// Levels of nodes a tree may have; the build stays well within it, and a stored tree that
    /// does not is refused.
    static constexpr unsigned int kMaxDepth = 64;

    using NodeVisitor = bool (*)(const AABBOptimizedNode* node, void* userData);

    AABBOptimizedTree() = default;
    /// The copy owns a copy of the nodes; when memory is refused it is empty.
    AABBOptimizedTree(const AABBOptimizedTree& other);
    AABBOptimizedTree& operator=(const AABBOptimizedTree& other);
    ~AABBOptimizedTree() { clear(); }

    /// Re-encodes a built tree whose leaves each hold one primitive. A null source, one with
    /// fewer than two primitives or with more than `kMaxPrimitives`, or leaves of several
    /// primitives give false and leave this tree empty: it never keeps nodes over other data.
    bool Build(const AABBTree* source);
    void clear();
    bool isEmpty() const { return m_nodesCount == 0; }
    const AABBOptimizedNode* getNodes() const { return m_nodes; }
    unsigned int getNodesCount() const { return m_nodesCount; }

    AABB dequantizeAABB(const AABBOptimizedNode* node) const
    {
        return AABB(Point(node->m_origin[0] * m_dequantizeOrigin[0], node->m_origin[1] * m_dequantizeOrigin[1],
                        node->m_origin[2] * m_dequantizeOrigin[2]),
            Vector(node->m_extent[0] * m_dequantizeExtent[0], node->m_extent[1] * m_dequantizeExtent[1],
                node->m_extent[2] * m_dequantizeExtent[2]));
    }

    /// Appends the primitives of every leaf whose node boxes all overlap the box, depth first,
    /// left before right, and answers the array's size. The hint is not used.
    unsigned int Collide(const AABB& box, Array<unsigned int>& primitives, int* hint) const;
    unsigned int Collide(const OBB& box, Array<unsigned int>& primitives, int* hint) const;
    /// The same for the leaves whose node boxes the segment from p0 to p1 all crosses (the
    /// exact test): the candidates of every crossing.
    unsigned int collideSegment(const Point& p0, const Point& p1, Array<unsigned int>& primitives) const;

    /// The nearest hit along the segment start + t·delta, 0 ≤ t ≤ 1. `hitTest(primitive, start,
    /// along)` answers the fraction of `along` at which the segment start + s·along meets the
    /// primitive, or a negative number for none; `along` shrinks to each nearer hit, so boxes
    /// beyond it are pruned. Answers the primitive hit first along the segment, or −1, and the
    /// fraction of `delta` where it lies.
    template <class HitTest>
    int castSegment(const Point& start, const Vector& delta, HitTest& hitTest, float* fraction) const;

    /// The primitive nearest to a point, closer than √maxSquaredDistance: `measure(primitive)`
    /// answers its squared distance. Nearer boxes are searched first and boxes no nearer than
    /// the best so far are skipped; of equally near primitives the first one met wins.
    /// Answers −1 when none is closer, and then leaves `squaredDistance` alone.
    template <class Measure>
    int findNearest(const Point& point, float maxSquaredDistance, Measure& measure, float* squaredDistance) const;

    /// Depth first from the root; a false answer skips the node's children. A null visitor
    /// answers false at once.
    bool Walk(NodeVisitor visitor, void* userData) const;

    /// Twelve Reals of factors, a UInt32 node count, then each node's eight words.
    void write(SerializeOutputAdapter* out) const;
    /// Reads what `write` wrote. A tree that is not one (a node referred to twice or before its
    /// parent, a child beyond the count, a leaf at or beyond `primitiveCount`, more than
    /// `kMaxDepth` levels, a factor that is negative or not finite) or a short stream is
    /// reported and leaves the tree empty; false then.
    bool read(SerializeInputAdapter* in, unsigned int primitiveCount = kMaxPrimitives);

private:
    // Enough for a depth-first search of kMaxDepth levels, which leaves at most two words
    // pending on each.
    static constexpr unsigned int kStackSize = 2 * kMaxDepth + 2;

    template <class Enter, class Leaf> void search(const Enter& enter, Leaf& leaf) const;
    float squaredDistanceToNode(const Point& p, unsigned int node) const
    {
        const AABB box = dequantizeAABB(&m_nodes[node]);
        float squared = 0;
        for (int i = 0; i < 3; ++i) {
            const float outside = std::fabs(p.get(i) - box.getOrigin().get(i)) - box.getExtent().get(i);
            if (outside > 0)
                squared += outside * outside;
        }
        return squared;
    }
    bool allocateNodes(unsigned int count);
    bool isWellFormed(unsigned int primitiveCount) const;

    AABBOptimizedNode* m_nodes = nullptr;
    float m_dequantizeOrigin[3] = {0, 0, 0};
    float m_dequantizeExtent[3] = {0, 0, 0};
    float m_quantizeOrigin[3] = {0, 0, 0};
    float m_quantizeExtent[3] = {0, 0, 0};
    unsigned int m_nodesCount = 0;
};

template <class Enter, class Leaf> void AABBOptimizedTree::search(const Enter& enter, Leaf& leaf) const
{
    if (m_nodesCount == 0)
        return;
    unsigned short pending[kStackSize];
    unsigned int top = 0;
    pending[top++] = 0; // the root, an inner node
    while (top > 0) {
        const unsigned short word = pending[--top];
        if (word & 1u) {
            leaf(static_cast<unsigned int>(word >> 1));
            continue;
        }
        const AABBOptimizedNode& node = m_nodes[word >> 1];
        if (!enter(dequantizeAABB(&node)))
            continue;
        pending[top++] = node.m_right;
        pending[top++] = node.m_left;
    }
}

template <class HitTest>
int AABBOptimizedTree::castSegment(const Point& start, const Vector& delta, HitTest& hitTest, float* fraction) const
{
    int best = -1;
    float reach = 1; // of delta, up to the nearest hit so far
    Vector along = delta;
    auto enter = [&](const AABB& box) { return box.intersectsSegment(start, along); };
    auto test = [&](unsigned int primitive) {
        const float f = hitTest(primitive, start, along);
        // Beyond the first hit only a strictly nearer one counts.
        if (f >= 0 && (best < 0 ? f <= 1 : f < 1)) {
            best = static_cast<int>(primitive);
            reach *= f;
            along = delta.scale(reach);
        }
    };
    search(enter, test);
    if (best >= 0 && fraction)
        *fraction = reach;
    return best;
}

template <class Measure>
int AABBOptimizedTree::findNearest(
    const Point& point, float maxSquaredDistance, Measure& measure, float* squaredDistance) const
{
    if (m_nodesCount == 0)
        return -1;
    int best = -1;
    float bestSquared = maxSquaredDistance;
    struct Pending {
        unsigned int node;
        float squared;
    };
    Pending pending[kStackSize];
    unsigned int top = 0;
    pending[top++] = Pending {0, 0};
    while (top > 0) {
        const Pending entry = pending[--top];
        if (!(entry.squared < bestSquared))
            continue;
        const AABBOptimizedNode& node = m_nodes[entry.node];
        // Leaf children are measured at once; inner ones wait with their box distance.
        float childSquared[2] = {kFloatMax, kFloatMax};
        const unsigned short words[2] = {node.m_left, node.m_right};
        for (int side = 0; side < 2; ++side) {
            const unsigned int index = words[side] >> 1;
            if (words[side] & 1u) {
                const float squared = measure(index);
                if (squared < bestSquared) {
                    bestSquared = squared;
                    best = static_cast<int>(index);
                }
            } else {
                childSquared[side] = squaredDistanceToNode(point, index);
            }
        }
        // The nearer child is searched first (ties to the right), so it goes on top.
        const int nearer = childSquared[1] <= childSquared[0] ? 1 : 0;
        for (int side : {1 - nearer, nearer}) {
            if (!(words[side] & 1u))
                pending[top++] = Pending {static_cast<unsigned int>(words[side] >> 1), childSquared[side]};
        }
    }
    if (best >= 0 && squaredDistance)
        *squaredDistance = bestSquared;
    return best;
}

} // namespace kvr
