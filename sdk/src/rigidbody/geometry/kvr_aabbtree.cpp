/*
 * Builds a binary tree of bounding boxes over a mesh's valid triangles and walks it depth first.
 * Build gathers the valid indices in one array; each node then computes its box, partitions its
 * run of that array in place and gives the two parts to children taken from a preallocated pool.
 * The tree object is itself the root and owns both blocks, so node pointers die with the next
 * Build or the destructor.
 */
#include "rigidbody/kvr_aabbtree.h"

#include "kvr_mathutil.h"

#include <new>

namespace kvr {

namespace {

// Recursion is safe: the build halves every run below a fixed depth.
unsigned int walkNode(const AABBTreeNode* node, unsigned int depth, AABBTree::NodeVisitor visitor, void* userData)
{
    unsigned int deepest = depth;
    // A false from the visitor prunes the subtree, yet this node's depth still counts; a null
    // visitor just measures depth.
    if (visitor && !visitor(node, depth, userData))
        return deepest;
    if (node->isLeafNode())
        return deepest;
    deepest = max(deepest, walkNode(node->getLeft(), depth + 1, visitor, userData));
    return max(deepest, walkNode(node->getRight(), depth + 1, visitor, userData));
}

} // namespace

void AABBTreeNode::buildHierarchy(BuildSettings& settings, unsigned int depth)
{
    // The box comes first because the split test, axis and split value read it. Children recurse
    // after the partition, since they reorder their own parts of the same run.
    settings.provider->getAABB(m_primitives, m_primitivesCount, m_box);
    Subdivide(settings, depth);
    if (m_left)
        m_left->buildHierarchy(settings, depth + 1);
    if (m_right)
        m_right->buildHierarchy(settings, depth + 1);
}

bool AABBTreeNode::Subdivide(BuildSettings& settings, unsigned int depth)
{
    if (!settings.provider)
        return false;
    if (m_primitivesCount <= 1 || !settings.provider->shouldSubdivide(m_primitives, m_primitivesCount, m_box))
        return true;

    // The longest axis; ties go to x before z and to z before y.
    const Vector& extent = m_box.getExtent();
    unsigned int axis = 0;
    if (extent.getY() > extent.getX() && extent.getY() > extent.getZ())
        axis = 1;
    else if (extent.getZ() > extent.getX())
        axis = 2;

    unsigned int firstCount = depth < kDepthBeforeHalving ? Split(axis, settings) : 0;
    // Catches forced halving and a split that left one side empty: a run of 5 becomes 2 and 3, so
    // neither child is empty.
    if (firstCount == 0 || firstCount == m_primitivesCount)
        firstCount = m_primitivesCount / 2;

    m_left = &settings.pool[settings.nextFree];
    m_right = &settings.pool[settings.nextFree + 1];
    settings.nextFree += 2;
    m_left->m_primitives = m_primitives;
    m_left->m_primitivesCount = firstCount;
    m_right->m_primitives = m_primitives + firstCount;
    m_right->m_primitivesCount = m_primitivesCount - firstCount;
    return true;
}

// Swaps values above the split to the front, where they become the left child; order is not kept.
// Values 1, 5, 2, 7 split at 4 end as 5, 7, 2, 1 and return 2.
unsigned int AABBTreeNode::Split(unsigned int axis, BuildSettings& settings)
{
    const AABBTreeMeshProvider& provider = *settings.provider;
    const float splitValue = provider.getSplitValue(m_primitives, m_primitivesCount, m_box, axis);
    unsigned int beyond = 0;
    for (unsigned int i = 0; i < m_primitivesCount; ++i) {
        if (provider.getSplitValue(m_primitives[i], axis) > splitValue) {
            const unsigned int moved = m_primitives[i];
            m_primitives[i] = m_primitives[beyond];
            m_primitives[beyond++] = moved;
        }
    }
    return beyond;
}

AABBTree::~AABBTree() { release(); }

bool AABBTree::Build(const AABBTreeMeshProvider* provider)
{
    // A refused build leaves no tree behind: the old one would describe other data.
    release();
    const unsigned int count = provider ? provider->getPolygonCount() : 0;
    // Up to 2 count − 1 nodes, as a block whose size must fit the allocator's word.
    if (count == 0 || count > (0xFFFFFFFFu / sizeof(AABBTreeNode) - 1) / 2)
        return false;

    m_indices = static_cast<unsigned int*>(
        MemoryManager::allocate(count * sizeof(unsigned int), __FILE__, __LINE__, "AABBTreeBuildIndices"));
    if (!m_indices)
        return false;
    unsigned int valid = 0;
    for (unsigned int i = 0; i < count; ++i) {
        if (provider->isTriangleValid(i))
            m_indices[valid++] = i;
    }

    m_nodes = KVR_NEW AABBTreeNode[2 * valid + 1];
    if (!m_nodes) {
        release();
        return false;
    }
    m_primitives = m_indices;
    m_primitivesCount = valid;
    BuildSettings settings;
    settings.provider = provider;
    settings.pool = m_nodes;
    settings.nextFree = 1; // the root is node 0
    buildHierarchy(settings, 1);
    // The root takes no pool slot, so slot 0 stays unused and nextFree equals the node count:
    // three triangles split down to single ones give 1 + 2 + 2 = 5.
    m_nodesCount = settings.nextFree;
    return true;
}

unsigned int AABBTree::Walk(NodeVisitor visitor, void* userData) const
{
    return m_nodesCount == 0 ? 0 : walkNode(this, 1, visitor, userData);
}

// Pointers are nulled after freeing, so repeated calls are harmless; the zero node count makes
// Walk return 0.
void AABBTree::release()
{
    if (m_indices)
        MemoryManager::deallocate(m_indices);
    if (m_nodes)
        delete[] m_nodes;
    m_indices = nullptr;
    m_nodes = nullptr;
    m_nodesCount = 0;
    m_box = AABB();
    m_left = m_right = nullptr;
    m_primitives = nullptr;
    m_primitivesCount = 0;
}

} // namespace kvr
