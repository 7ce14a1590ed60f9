#pragma once

#include "kvr_hashtable.h"
#include "kvr_interactionblock.h"

namespace kvr {

/// The engine's inserted interaction blocks, spread over buckets by their hash code, and the one
/// key block through which it asks whether two sides are blocked: looking a pair up builds no
/// item of its own.
class InteractionBlockTable : public HashTable<InteractionBlock*> {
    KVR_ALLOCATION_OPERATORS("InteractionBlockTable")

public:
    InteractionBlockTable() = default;
    InteractionBlockTable(const InteractionBlockTable&) = delete;
    InteractionBlockTable& operator=(const InteractionBlockTable&) = delete;

    unsigned int getBucket(InteractionBlock* block) const override { return bucketOfCode(block->getHashCode()); }

    /// True when an inserted block of `type` names these two sides, in either order.
    bool contains(InteractionBlock::Type type, InteractionBlock::Feature side1, InteractionBlock::Feature side2)
    {
        m_key.setKey(type, side1, side2);
        return find(&m_key) != nullptr;
    }

private:
    InteractionBlock m_key;
};

} // namespace kvr
