/*
 * Squeezes a finished binary box tree into an array of small nodes with integer boxes, answers
 * overlap queries on it, and stores and reloads it. Build measures the source twice, first for the
 * largest origins and then for the largest half extents, and only then lets the Encoder write the
 * nodes. Only inner nodes are kept; a leaf survives as a primitive index inside its parent's link
 * word. The node array, its count and the four scale vectors belong together: Build, read and
 * assignment empty all of them first, so a failure leaves an empty tree. Boxes may grow in the
 * conversion but are meant never to shrink, so a query can report extra primitives.
 */
#include "rigidbody/kvr_aabboptimizedtree.h"

#include "kvr_array.h"
#include "kvr_mathutil.h"
#include "kvr_obb.h"
#include "rigidbody/kvr_aabbtree.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

#include <cmath>
#include <cstring>
#include <new>

namespace kvr {

namespace {

// Origins and half extents each get 15 bits of their 16-bit words.
constexpr float kQuantizedRange = 32767.0f;
// The range is symmetric, so -32768 is never produced. The limit also keeps the float within what
// a short can hold before the cast, which would otherwise be undefined.
constexpr float kLargestOriginWord = 32767.0f;
// The widest box scales to about 32767 and the padding takes it to about 32769, which is past the
// signed range; extent words are therefore unsigned.
constexpr float kLargestExtentWord = 65535.0f;
// Extent words carry two units more than the truncated value, covering its truncation and
// the rounding of the products that dequantize it.
constexpr float kExtentPadding = 2.0f;
// The dequantized origin and half extent are rounded products, and the box's faces their
// rounded sum or difference: a few float epsilons of the larger of the two cover it.
constexpr float kRoundingShare = 4 * kFloatEpsilon;
// Bytes a stored node takes: 3 Int16 and 5 UInt16.
constexpr unsigned int kStoredNodeBytes = 16;
// A binary tree with n leaves has n - 1 inner nodes, and only those are stored.
constexpr unsigned int kMaxNodes = AABBOptimizedTree::kMaxPrimitives - 1;

// A zero factor stands for an axis whose values are too small to scale. Every origin word on it is
// then 0, and widenedExtent makes up the whole offset through the half extent.
float quantizeFactor(float greatest) { return greatest > kFloatEpsilon ? kQuantizedRange / greatest : 0.0f; }
float inverseFactor(float factor) { return factor > kFloatEpsilon ? 1.0f / factor : 0.0f; }

// The origin word of a coordinate: truncated toward zero, within the word's range.
short originWord(float coordinate, float quantize)
{
    // With a greatest origin of 10 the factor is 3276.7, so 2.5 gives 8191.75 and is stored as
    // 8191.
    return static_cast<short>(clamp(coordinate * quantize, -kLargestOriginWord, kLargestOriginWord));
}

// The half extent that a box stored with the given origin word needs to reach both faces of
// the box it stands for.
float widenedExtent(float origin, float extent, short word, float dequantize)
{
    // Continuing with 8191 at a factor of 3276.7, the stored origin is about 2.49977. A half
    // extent of 1 must then grow by about 0.00023 to still reach the far face, plus the small
    // share for rounding.
    const float stored = word * dequantize;
    return extent + std::fabs(origin - stored) + (std::fabs(stored) + extent) * kRoundingShare;
}

// Filled in two steps, since the extent factors depend on how far the origin factors shift each
// box. Build copies them into the tree only once encoding has succeeded.
struct Factors {
    float quantizeOrigin[3];
    float dequantizeOrigin[3];
    float quantizeExtent[3];
    float dequantizeExtent[3];
};

// The greatest origin component over all nodes, per axis.
struct OriginRange {
    // Starting above zero keeps the range positive even if every origin is zero; quantizeFactor
    // then turns so small a value into a zero factor.
    float greatest[3] = {kFloatMinNormal, kFloatMinNormal, kFloatMinNormal};

    // The walk takes a plain function, so the running maxima travel through userData.
    static bool visit(const AABBTreeNode* node, unsigned int, void* userData)
    {
        OriginRange& range = *static_cast<OriginRange*>(userData);
        for (int c = 0; c < 3; ++c)
            range.greatest[c] = max(range.greatest[c], std::fabs(node->getAABB()->getOrigin().get(c)));
        return true;
    }
};

// The greatest widened half extent over the nodes that will be stored (the inner ones).
void findGreatestExtent(const AABBTreeNode* node, const Factors& factors, float* greatest)
{
    // Leaf boxes are never stored, so letting them count would only coarsen the scale.
    if (node->isLeafNode())
        return;
    const AABB& box = *node->getAABB();
    for (int c = 0; c < 3; ++c) {
        const float origin = box.getOrigin().get(c);
        const short word = originWord(origin, factors.quantizeOrigin[c]);
        // This must be the same calculation as in Encoder::encode. If the two differed, an encoded
        // extent could exceed the maximum found here and be cut off by the clamp.
        const float needed = widenedExtent(origin, box.getExtent().get(c), word, factors.dequantizeOrigin[c]);
        greatest[c] = max(greatest[c], needed);
    }
    findGreatestExtent(node->getLeft(), factors, greatest);
    findGreatestExtent(node->getRight(), factors, greatest);
}

// Stores an inner node of the source as node `index`, its inner children in pre-order after
// it. False for a leaf that is not one primitive below the limit, or a tree too deep.
class Encoder {
public:
    Encoder(const Factors& factors, AABBOptimizedNode* nodes, unsigned int count)
        : m_factors(factors)
        , m_nodes(nodes)
        , m_count(count)
    {
    }

    // The root has depth 1. Failure can come halfway through, with some nodes already written, so
    // the caller has to discard the whole array.
    bool encode(const AABBTreeNode* source, unsigned int index, unsigned int depth)
    {
        if (depth > AABBOptimizedTree::kMaxDepth)
            return false;
        AABBOptimizedNode& node = m_nodes[index];
        const AABB& box = *source->getAABB();
        for (int c = 0; c < 3; ++c) {
            const float origin = box.getOrigin().get(c);
            node.m_origin[c] = originWord(origin, m_factors.quantizeOrigin[c]);
            const float needed
                = widenedExtent(origin, box.getExtent().get(c), node.m_origin[c], m_factors.dequantizeOrigin[c]);
            // If the greatest widened extent is 4, the factor is 8191.75. A needed extent of
            // 1.00023 scales to about 8193.6, is cut to 8193 and padded to 8195, which reads back
            // as about 1.0004 and so still covers the box.
            const float word = std::trunc(needed * m_factors.quantizeExtent[c]) + kExtentPadding;
            node.m_extent[c] = static_cast<unsigned short>(clamp(word, 0.0f, kLargestExtentWord));
        }
        return encodeChild(source->getLeft(), node.m_left, depth)
            && encodeChild(source->getRight(), node.m_right, depth);
    }

private:
    bool encodeChild(const AABBTreeNode* child, unsigned short& word, unsigned int depth)
    {
        // The low bit of a link word tells the two kinds apart: primitive 5 becomes 11, while node
        // 5 becomes 10. The remaining 15 bits hold the index, hence the limit on primitives.
        if (child->isLeafNode()) {
            if (child->getPrimitivesSize() != 1 || child->getPrimitives()[0] >= AABBOptimizedTree::kMaxPrimitives)
                return false;
            word = static_cast<unsigned short>(child->getPrimitives()[0] << 1 | 1u);
            return true;
        }
        if (m_nextFree >= m_count)
            return false;
        // The slot is taken before descending, so a child's index is always greater than its
        // parent's. isWellFormed relies on that order when a stored tree is read back.
        const unsigned int index = m_nextFree++;
        word = static_cast<unsigned short>(index << 1);
        return encode(child, index, depth + 1);
    }

    const Factors& m_factors;
    AABBOptimizedNode* m_nodes;
    unsigned int m_count;
    // Slot 0 is the root's, which Build encodes directly.
    unsigned int m_nextFree = 1;
};

// Zero is accepted because inverseFactor and an empty tree both produce it.
bool isUsableFactor(float f) { return std::isfinite(f) && f >= 0; }

} // namespace

// Assignment begins with clear(), which reads m_nodes, so that member must already be null when
// this body runs.
AABBOptimizedTree::AABBOptimizedTree(const AABBOptimizedTree& other) { *this = other; }

AABBOptimizedTree& AABBOptimizedTree::operator=(const AABBOptimizedTree& other)
{
    // Without this test clear() would free the nodes about to be copied.
    if (this == &other)
        return *this;
    clear();
    // If memory runs out the copy stays empty, and nothing reports it; a caller who cares must
    // compare the contents.
    if (other.m_nodesCount == 0 || !allocateNodes(other.m_nodesCount))
        return *this;
    // Links are indices and not pointers, so they stay valid in the new block. The count was set
    // by allocateNodes.
    std::memcpy(m_nodes, other.m_nodes, sizeof(AABBOptimizedNode) * m_nodesCount);
    for (int c = 0; c < 3; ++c) {
        m_dequantizeOrigin[c] = other.m_dequantizeOrigin[c];
        m_dequantizeExtent[c] = other.m_dequantizeExtent[c];
        m_quantizeOrigin[c] = other.m_quantizeOrigin[c];
        m_quantizeExtent[c] = other.m_quantizeExtent[c];
    }
    return *this;
}

bool AABBOptimizedTree::Build(const AABBTree* source)
{
    // A refused build leaves no tree behind: the old one would describe other data.
    clear();
    if (!source)
        return false;
    const unsigned int primitives = source->getPrimitivesSize();
    // One primitive per leaf means exactly 2n - 1 source nodes: 5 primitives need 9 nodes, of
    // which 4 are stored. A single primitive has no inner node to store and is refused.
    if (primitives < 2 || primitives > kMaxPrimitives || source->getNodesCount() != 2 * primitives - 1)
        return false;

    Factors factors;
    OriginRange origins;
    source->Walk(&OriginRange::visit, &origins);
    float greatestExtent[3] = {kFloatMinNormal, kFloatMinNormal, kFloatMinNormal};
    for (int c = 0; c < 3; ++c) {
        factors.quantizeOrigin[c] = quantizeFactor(origins.greatest[c]);
        factors.dequantizeOrigin[c] = inverseFactor(factors.quantizeOrigin[c]);
    }
    // Extents are scaled to the widest box once each is widened by its origin's truncation.
    findGreatestExtent(source, factors, greatestExtent);
    for (int c = 0; c < 3; ++c) {
        factors.quantizeExtent[c] = quantizeFactor(greatestExtent[c]);
        factors.dequantizeExtent[c] = inverseFactor(factors.quantizeExtent[c]);
    }

    if (!allocateNodes(primitives - 1))
        return false;
    Encoder encoder(factors, m_nodes, m_nodesCount);
    if (!encoder.encode(source, 0, 1)) {
        clear();
        return false;
    }
    for (int c = 0; c < 3; ++c) {
        m_quantizeOrigin[c] = factors.quantizeOrigin[c];
        m_dequantizeOrigin[c] = factors.dequantizeOrigin[c];
        m_quantizeExtent[c] = factors.quantizeExtent[c];
        m_dequantizeExtent[c] = factors.dequantizeExtent[c];
    }
    return true;
}

void AABBOptimizedTree::clear()
{
    if (m_nodes)
        MemoryManager::deallocate(m_nodes);
    m_nodes = nullptr;
    m_nodesCount = 0;
    for (int c = 0; c < 3; ++c)
        m_dequantizeOrigin[c] = m_dequantizeExtent[c] = m_quantizeOrigin[c] = m_quantizeExtent[c] = 0;
}

// Overwrites m_nodes without freeing it, so callers must clear() first. On failure the members are
// left as they were.
bool AABBOptimizedTree::allocateNodes(unsigned int count)
{
    void* block = MemoryManager::allocate(count * sizeof(AABBOptimizedNode), __FILE__, __LINE__, "AABBOptimizedNode");
    if (!block)
        return false;
    m_nodes = static_cast<AABBOptimizedNode*>(block);
    for (unsigned int i = 0; i < count; ++i)
        new (&m_nodes[i]) AABBOptimizedNode();
    m_nodesCount = count;
    return true;
}

// Hits are added to whatever the array already holds, and the result is the array's total size,
// not the number of new hits. Leaves have no box of their own here, so the primitives are
// candidates for an exact test.
unsigned int AABBOptimizedTree::Collide(const AABB& box, Array<unsigned int>& primitives, int*) const
{
    auto append = [&](unsigned int primitive) { primitives.add(primitive); };
    search([&](const AABB& node) { return node.intersects(box); }, append);
    return primitives.getSize();
}

unsigned int AABBOptimizedTree::Collide(const OBB& box, Array<unsigned int>& primitives, int*) const
{
    auto append = [&](unsigned int primitive) { primitives.add(primitive); };
    search([&](const AABB& node) { return box.intersects(node); }, append);
    return primitives.getSize();
}

unsigned int AABBOptimizedTree::collideSegment(const Point& p0, const Point& p1, Array<unsigned int>& primitives) const
{
    // The segment is passed on as a start and a full-length delta, not as a unit direction.
    const Vector delta = p1 - p0;
    auto append = [&](unsigned int primitive) { primitives.add(primitive); };
    search([&](const AABB& node) { return node.intersectsSegment(p0, delta); }, append);
    return primitives.getSize();
}

bool AABBOptimizedTree::Walk(NodeVisitor visitor, void* userData) const
{
    if (!visitor)
        return false;
    if (m_nodesCount == 0)
        return true;
    unsigned short pending[kStackSize];
    unsigned int top = 0;
    pending[top++] = 0;
    while (top > 0) {
        const AABBOptimizedNode& node = m_nodes[pending[--top]];
        // A visitor's false skips the nodes below this one; the walk goes on with the rest and
        // still returns true.
        if (!visitor(&node, userData))
            continue;
        // The right child is pushed first so that the left is visited first. Each level leaves at
        // most one sibling waiting, so the depth limit also bounds the stack. For an inner child
        // the value fetched is a node index.
        if (!node.isRightLeaf())
            pending[top++] = static_cast<unsigned short>(node.getPrimitive2());
        if (!node.isLeftLeaf())
            pending[top++] = static_cast<unsigned short>(node.getPrimitive1());
    }
    return true;
}

void AABBOptimizedTree::write(SerializeOutputAdapter* out) const
{
    // read() takes the four groups in this same order, then the count and the nodes; a change here
    // needs the same change there. An empty tree is written as zero factors and a zero count.
    for (const float* factors : {m_dequantizeOrigin, m_dequantizeExtent, m_quantizeOrigin, m_quantizeExtent}) {
        for (int c = 0; c < 3; ++c)
            out->writeReal(factors[c]);
    }
    out->writeUInt32(m_nodesCount);
    for (unsigned int i = 0; i < m_nodesCount; ++i) {
        const AABBOptimizedNode& node = m_nodes[i];
        for (const short& word : node.m_origin)
            out->writeInt16(word);
        for (const unsigned short& word : node.m_extent)
            out->writeUInt16(word);
        out->writeUInt16(node.m_left);
        out->writeUInt16(node.m_right);
    }
}

bool AABBOptimizedTree::read(SerializeInputAdapter* in, unsigned int primitiveCount)
{
    clear();
    float factors[4][3];
    bool usable = true;
    for (auto& group : factors) {
        for (float& factor : group) {
            factor = in->readReal();
            // Judged only after all twelve factors and the count are read, so that a failure of
            // the input itself is noticed first.
            usable = usable && isUsableFactor(factor);
        }
    }
    const unsigned int count = in->readCount(kStoredNodeBytes);
    if (in->hasFailed())
        return false;
    if (!usable) {
        in->fail("a box tree with a scale factor that is negative or not a number");
        return false;
    }
    if (count > kMaxNodes) {
        in->fail("a box tree with more nodes than 15-bit indices can name");
        return false;
    }
    if (count == 0)
        return true;
    if (!allocateNodes(count)) {
        in->fail("out of memory for a box tree");
        return false;
    }
    for (unsigned int i = 0; i < count; ++i) {
        AABBOptimizedNode& node = m_nodes[i];
        for (short& word : node.m_origin)
            word = in->readInt16();
        for (unsigned short& word : node.m_extent)
            word = in->readUInt16();
        node.m_left = in->readUInt16();
        node.m_right = in->readUInt16();
    }
    // The nodes are checked before any query can follow their links, as a bad index would lead
    // outside the array.
    if (in->hasFailed() || !isWellFormed(primitiveCount)) {
        in->fail("a box tree whose nodes do not form a tree over the primitives");
        clear();
        return false;
    }
    for (int c = 0; c < 3; ++c) {
        m_dequantizeOrigin[c] = factors[0][c];
        m_dequantizeExtent[c] = factors[1][c];
        m_quantizeOrigin[c] = factors[2][c];
        m_quantizeExtent[c] = factors[3][c];
    }
    return true;
}

bool AABBOptimizedTree::isWellFormed(unsigned int primitiveCount) const
{
    // Every node but the root must be named exactly once, by a node before it: then the nodes
    // form one tree, without cycles, and a search ends. Depths follow in the same pass, since a
    // parent comes before its children.
    unsigned char* depth = static_cast<unsigned char*>(
        MemoryManager::allocate(m_nodesCount, __FILE__, __LINE__, "AABBOptimizedTree/Check"));
    // Running out of memory counts as not well formed, so read() refuses the tree.
    if (!depth)
        return false;
    std::memset(depth, 0, m_nodesCount);
    depth[0] = 1;
    bool wellFormed = true;
    for (unsigned int i = 0; i < m_nodesCount && wellFormed; ++i) {
        for (const unsigned short word : {m_nodes[i].m_left, m_nodes[i].m_right}) {
            const unsigned int index = word >> 1u;
            if (word & 1u) {
                wellFormed = wellFormed && index < primitiveCount;
                continue;
            }
            // The order of the tests matters: index is compared with the count before it is used
            // to look into depth. A depth of 0 means that no node has named this one yet, so a
            // second parent is refused.
            wellFormed = wellFormed && index > i && index < m_nodesCount && depth[index] == 0 && depth[i] < kMaxDepth;
            // The value never exceeds kMaxDepth, which must therefore fit in a byte.
            if (wellFormed)
                depth[index] = static_cast<unsigned char>(depth[i] + 1);
        }
    }
    MemoryManager::deallocate(depth);
    return wellFormed;
}

} // namespace kvr
