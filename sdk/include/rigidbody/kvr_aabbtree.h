#pragma once

#include "kvr_aabb.h"
#include "kvr_config.h"
#include "kvr_memorymanager.h"

namespace kvr {

/// What a box tree needs to know of the primitives it indexes, numbered 0 to count − 1. A
/// triangle mesh implements it; the trees know nothing of triangles.
class KVR_API AABBTreeMeshProvider {
public:
    virtual unsigned int getPolygonCount() const = 0;
    /// The box around the listed primitives; left as it is for no primitives.
    virtual void getAABB(const unsigned int* indices, unsigned int count, AABB& box) const = 0;
    /// A primitive's position along an axis (0 x, 1 y, 2 z).
    virtual float getSplitValue(unsigned int index, unsigned int axis) const = 0;
    /// Where to split the listed primitives along the axis: those beyond it go to the first child.
    virtual float getSplitValue(
        const unsigned int* indices, unsigned int count, const AABB& box, unsigned int axis) const = 0;
    virtual bool shouldSubdivide(const unsigned int* indices, unsigned int count, const AABB& box) const = 0;
    /// Whether the primitive enters the tree at all.
    virtual bool isTriangleValid(unsigned int index) const = 0;

protected:
    ~AABBTreeMeshProvider() = default;
};

/// A node of the build-time tree: the box of its primitives and, unless it is a leaf, two
/// children. Nodes belong to their tree.
class KVR_API AABBTreeNode {
    KVR_ALLOCATION_OPERATORS("AABBTreeNode")

public:
    /// What the build hands down the tree.
    struct BuildSettings {
        const AABBTreeMeshProvider* provider = nullptr;
        AABBTreeNode* pool = nullptr;
        unsigned int nextFree = 0;
    };

    /// Below this depth a node splits where the provider says; from it on, at the middle of
    /// its run, so that no tree grows deeper than this plus log2 of its primitive count, however
    /// unevenly the primitives lie.
    static constexpr unsigned int kDepthBeforeHalving = 40;

    const AABB* getAABB() const { return &m_box; }
    const AABBTreeNode* getLeft() const { return m_left; }
    const AABBTreeNode* getRight() const { return m_right; }
    /// The node's run of the tree's index array.
    const unsigned int* getPrimitives() const { return m_primitives; }
    unsigned int getPrimitivesSize() const { return m_primitivesCount; }
    bool isLeafNode() const { return m_left == nullptr; }
    static unsigned int getNodeSize() { return 4; }

protected:
    void buildHierarchy(BuildSettings& settings, unsigned int depth);
    /// False only without a provider.
    bool Subdivide(BuildSettings& settings, unsigned int depth);
    /// Moves the primitives beyond the provider's split value to the front of the run and
    /// answers their number.
    unsigned int Split(unsigned int axis, BuildSettings& settings);

    AABB m_box;
    AABBTreeNode* m_left = nullptr;
    AABBTreeNode* m_right = nullptr;
    unsigned int* m_primitives = nullptr;
    unsigned int m_primitivesCount = 0;
};

/// The build-time tree over a provider's valid primitives: split top-down at the mean of the
/// centroids along the longest axis of each node's box, down to one primitive per leaf when the
/// provider always agrees to subdivide. The tree object is the root.
class KVR_API AABBTree : public AABBTreeNode {
    KVR_ALLOCATION_OPERATORS("AABBTree")

public:
    /// Visits a node at a depth (the root's is 1); false skips the node's children.
    using NodeVisitor = bool (*)(const AABBTreeNode* node, unsigned int depth, void* userData);

    AABBTree() = default;
    ~AABBTree();
    AABBTree(const AABBTree&) = delete;
    AABBTree& operator=(const AABBTree&) = delete;

    /// Replaces the tree. Without a provider or primitives, or when memory is refused, the tree
    /// is left empty and false is answered.
    bool Build(const AABBTreeMeshProvider* provider);
    /// Depth first, a node before its children, left before right; answers the greatest depth
    /// reached. A null visitor visits everything.
    unsigned int Walk(NodeVisitor visitor, void* userData) const;

    /// The valid primitives, reordered by the build.
    const unsigned int* getIndices() const { return m_indices; }
    /// Nodes including the root; 0 for an empty tree.
    unsigned int getNodesCount() const { return m_nodesCount; }

private:
    void release();

    unsigned int* m_indices = nullptr;
    unsigned int m_nodesCount = 0;
    AABBTreeNode* m_nodes = nullptr;
};

} // namespace kvr
