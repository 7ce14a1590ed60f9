#pragma once

#include "kvr_hashtable.h"
#include "kvr_memorymanager.h"

#include <cstdint>

namespace kvr {

class RBMaterial;

/// The values that an application stored for one pair of materials, in place of what the
/// module's combining operations would make of them. Names its materials without owning them.
struct MaterialInteraction {
    KVR_ALLOCATION_OPERATORS("MaterialInteraction")

    MaterialInteraction(const RBMaterial* first, const RBMaterial* second)
        : material1(first)
        , material2(second)
    {
    }

    /// The same unordered pair: (a, b) and (b, a) are one.
    bool equals(const MaterialInteraction* key) const
    {
        return (material1 == key->material1 && material2 == key->material2)
            || (material1 == key->material2 && material2 == key->material1);
    }

    const RBMaterial* material1;
    const RBMaterial* material2;
    float dynamicFriction = 0.0f;
    float staticFriction = 0.0f;
    float restitution = 0.0f;
};

/// The module's records, keyed by the unordered pair of materials: both orders of a pair fall
/// into the bucket of the sum of the two addresses. Owns the records it holds.
class MaterialInteractionTable : public HashTable<MaterialInteraction*> {
    KVR_ALLOCATION_OPERATORS("MaterialInteractionTable")

public:
    MaterialInteractionTable() = default;
    ~MaterialInteractionTable() override;

    unsigned int getBucket(MaterialInteraction* record) const override
    {
        return bucketOfCode(std::uint64_t(reinterpret_cast<std::uintptr_t>(record->material1))
            + std::uint64_t(reinterpret_cast<std::uintptr_t>(record->material2)));
    }

    /// The record of the pair in either order, or null.
    MaterialInteraction* findPair(const RBMaterial* m1, const RBMaterial* m2) const
    {
        MaterialInteraction key(m1, m2);
        return find(&key);
    }
};

} // namespace kvr
