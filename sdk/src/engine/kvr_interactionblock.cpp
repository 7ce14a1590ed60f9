/*
 * Builds blocks that name two sides, each an element, a bounded entity or a type number, with
 * `m_type` telling which kinds the two features hold. Sides of the same kind are put in order of
 * value, so a pair comes out the same whichever way round it was given. In mixed kinds the first
 * constructor argument stays the first side, and code that reads the features relies on that.
 */
#include "kvr_interactionblock.h"

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_remotedebug.h"

namespace kvr {

InteractionBlock::InteractionBlock() { announceBlock(); }

InteractionBlock::InteractionBlock(Element* element1, Element* element2)
    : m_type(kElementElement)
    , m_feature1(Feature::of(element1))
    , m_feature2(Feature::of(element2))
{
    orderFeatures();
    announceBlock();
}

InteractionBlock::InteractionBlock(Element* element, BoundedEntity* entity)
    : m_type(kElementEntity)
    , m_feature1(Feature::of(element))
    , m_feature2(Feature::of(entity))
{
    announceBlock();
}

InteractionBlock::InteractionBlock(Element* element, unsigned int type)
    : m_type(kElementType)
    , m_feature1(Feature::of(element))
    , m_feature2(Feature::ofType(type))
{
    announceBlock();
}

InteractionBlock::InteractionBlock(BoundedEntity* entity1, BoundedEntity* entity2)
    : m_type(kEntityEntity)
    , m_feature1(Feature::of(entity1))
    , m_feature2(Feature::of(entity2))
{
    orderFeatures();
    announceBlock();
}

InteractionBlock::InteractionBlock(BoundedEntity* entity, unsigned int type)
    : m_type(kEntityType)
    , m_feature1(Feature::of(entity))
    , m_feature2(Feature::ofType(type))
{
    announceBlock();
}

InteractionBlock::InteractionBlock(unsigned int type1, unsigned int type2)
    : m_type(kTypeType)
    , m_feature1(Feature::ofType(type1))
    , m_feature2(Feature::ofType(type2))
{
    // A type of 0 is reported, but the block is still built with it.
    if (type1 == 0)
        KVR_ERROR("Cannot create interaction block with type 0");
    if (type2 == 0)
        KVR_ERROR("Cannot create interaction block with type 0");
    orderFeatures();
    announceBlock();
}

InteractionBlock::~InteractionBlock()
{
    // Called while the type and the features still exist; by the time Item's destructor calls it
    // again, only the Item part is left.
    leaveEngines();
    Engine::takeBack(this);
}

InteractionBlock::InteractionBlock(const InteractionBlock& other)
    : Item(other)
    , m_type(other.m_type)
    , m_feature1(other.m_feature1)
    , m_feature2(other.m_feature2)
{
}

InteractionBlock& InteractionBlock::operator=(const InteractionBlock& other)
{
    Item::operator=(other);
    m_type = other.m_type;
    m_feature1 = other.m_feature1;
    m_feature2 = other.m_feature2;
    return *this;
}

void InteractionBlock::announceBlock() { announce(RemoteDebug::kPlainObject, "InteractionBlock"); }

void InteractionBlock::orderFeatures()
{
    // Values 7 and 3 are swapped to 3 and 7; equal values stay put.
    if (m_feature2.getValue() < m_feature1.getValue()) {
        const Feature lower = m_feature2;
        m_feature2 = m_feature1;
        m_feature1 = lower;
    }
}

bool InteractionBlock::hasNullSide() const
{
    switch (m_type) {
    case kElementElement:
    case kElementEntity:
    case kEntityEntity:
        return m_feature1.isNull() || m_feature2.isNull();
    // The second side is a type number here, so only the first can be null.
    case kElementType:
    case kEntityType:
        return m_feature1.isNull();
    case kTypeType:
        return false;
    // A type outside the enumeration, which reading from a stream can leave behind, counts as
    // incomplete.
    default:
        return true;
    }
}

} // namespace kvr
