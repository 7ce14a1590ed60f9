#pragma once

#include "kvr_item.h"

#include <cstdint>

namespace kvr {

class BoundedEntity;
class Element;

/// Keeps two things from interacting: no volatile interaction is made between two elements that
/// an inserted block covers. A side is an element, a bounded entity, or an entity type (the
/// non-zero `Entity::getType` of every entity of that type). Inserting a block of two elements
/// or bounded entities also destroys the interactions that already exist between the sides; a
/// block that names a type acts when proximity detection next examines a pair.
///
/// The sides are not owned and are not told when the block goes. A side deleted while the block
/// is in an engine (or in one that its side has left) is forgotten: the block is taken out of the
/// engine's table, blocks nothing from then on, and its deleted side reads null. So is a side
/// deleted after the engine that held the block was deleted with the block still inserted: the
/// block may then be deleted, or inserted into another engine, which refuses it.
class KVR_API InteractionBlock : public Item {
    KVR_ITEM(InteractionBlock, Item)
    KVR_SERIALIZED

public:
    /// The kinds of block, by what their two sides are.
    enum Type : unsigned int {
        kElementElement = 0,
        kElementEntity = 1,
        kElementType = 2,
        kEntityEntity = 3,
        kEntityType = 4,
        kTypeType = 5,
    };

    /// One side: an element, a bounded entity or an entity type, held in a pointer-sized word so
    /// that blocks compare and hash the same way whatever they hold.
    class Feature {
    public:
        Feature() = default;
        static Feature of(const Element* element) { return Feature(reinterpret_cast<std::uintptr_t>(element)); }
        static Feature of(const BoundedEntity* entity) { return Feature(reinterpret_cast<std::uintptr_t>(entity)); }
        static Feature ofType(unsigned int type) { return Feature(type); }

        Element* getElement() const { return reinterpret_cast<Element*>(m_value); }
        BoundedEntity* getBoundedEntity() const { return reinterpret_cast<BoundedEntity*>(m_value); }
        unsigned int getType() const { return static_cast<unsigned int>(m_value); }
        std::uintptr_t getValue() const { return m_value; }
        bool isNull() const { return m_value == 0; }
        bool operator==(const Feature& other) const { return m_value == other.m_value; }

    private:
        explicit Feature(std::uintptr_t value)
            : m_value(value)
        {
        }
        std::uintptr_t m_value = 0;
    };

    /// A type-type block with both types 0: the blank that reading fills.
    InteractionBlock();
    /// The two sides may come in either order: blocks of two elements, two entities or two types
    /// keep the lower one first, so a block equals the key made from its sides in any order.
    InteractionBlock(Element* element1, Element* element2);
    InteractionBlock(Element* element, BoundedEntity* entity);
    InteractionBlock(Element* element, unsigned int type);
    InteractionBlock(BoundedEntity* entity1, BoundedEntity* entity2);
    InteractionBlock(BoundedEntity* entity, unsigned int type);
    /// A type of 0 is reported (it names no entity); the block is made all the same.
    InteractionBlock(unsigned int type1, unsigned int type2);
    InteractionBlock(const InteractionBlock& other);
    InteractionBlock& operator=(const InteractionBlock& other);
    /// Deleted while inserted, the block leaves its engine first and blocks nothing more.
    ~InteractionBlock() override;

    unsigned int getType() const { return m_type; }
    const Feature* getFeature1() const { return &m_feature1; }
    const Feature* getFeature2() const { return &m_feature2; }
    /// Same type and the same two sides.
    bool equals(const InteractionBlock* other) const
    {
        return m_type == other->m_type && m_feature1 == other->m_feature1 && m_feature2 == other->m_feature2;
    }
    /// The sum of the two sides; the type is not part of it.
    unsigned int getHashCode() const
    {
        // The upper half of a 64-bit sum is folded in, so that addresses that differ only high
        // up still spread over the buckets.
        const std::uint64_t sum = std::uint64_t(m_feature1.getValue() + m_feature2.getValue());
        return static_cast<unsigned int>(sum) ^ static_cast<unsigned int>(sum >> kWordBits);
    }
    /// True when a side that names an object is null or the type is unknown, as a block read
    /// from damaged data can be; the engine refuses such a block.
    bool hasNullSide() const;

protected:
    void serializeElement(const Feature& feature, SerializeOutputAdapter* out);
    Element* serializeElement(SerializeInputAdapter* in);

private:
    friend class Engine;
    friend class InteractionBlockTable;

    /// Makes this block the key of a lookup.
    void setKey(Type type, Feature side1, Feature side2)
    {
        m_type = type;
        m_feature1 = side1;
        m_feature2 = side2;
        if (type == kElementElement || type == kEntityEntity || type == kTypeType)
            orderFeatures();
    }
    /// Puts the two sides of an unordered block (two elements, entities or types) in order.
    void orderFeatures();
    /// Whether side 1 or side 2 names an element or a bounded entity (not a type).
    bool sideNamesObject(int side) const
    {
        return side == 1 ? m_type <= kEntityType : m_type <= kElementEntity || m_type == kEntityEntity;
    }
    void announceBlock();

    static constexpr unsigned int kWordBits = 32;

    unsigned int m_type = kTypeType;
    Feature m_feature1;
    Feature m_feature2;
    /// Links in the engines' list of blocks left behind by a deleted engine, whose sides no
    /// longer count them (`Engine::leaveBehind`); neither is copied.
    InteractionBlock* m_nextLeftBehind = nullptr;
    InteractionBlock* m_previousLeftBehind = nullptr;
    bool m_leftBehind = false;
};

} // namespace kvr
