#pragma once

#include "reader/kvr_itemtagreader.h"

namespace kvr {

class InteractionBlock;

/// "interactionblock": keeps two objects, an object and an entity type, or two entity types from
/// interacting. Attributes: "name"; "object" or "object1" and "object2", names looked up in the
/// input item container when the element ends (relative to its current directory unless they
/// begin with "/"); "type" or "type1" and "type2", numbers truncated toward zero. Of two names of
/// the same attribute the later value counts.
///
/// Exactly these combinations build a block: two objects (two elements, an element and a bounded
/// entity in either order, or two bounded entities), two types, or the first object and the first
/// type. Any other gives the error "InteractionBlockTagReader - invalid data specification.", a
/// name that finds nothing "InteractionBlockTagReader - <name> not found!"; then no block is made
/// and the document goes on. Objects of other classes build nothing, silently.
class KVR_API InteractionBlockTagReader : public ItemTagReader {
public:
    InteractionBlockTagReader() = default;
    InteractionBlockTagReader(const InteractionBlockTagReader&) = default;
    InteractionBlockTagReader& operator=(const InteractionBlockTagReader&) = default;
    ~InteractionBlockTagReader() override;

    TagReader* clone() const override;
    /// Builds the block and inserts it into the output item container; then the base's.
    void onEnd() override;
    void onAttribute(String name, float value) override;
    void onAttribute(String name, String value) override;
    using ItemTagReader::onAttribute;
    /// The block inserted, or null when none was built. It belongs to the output container.
    Item* getItem() override;

private:
    /// Which attributes were given.
    enum Given : unsigned int {
        kFirstObject = 1,
        kSecondObject = 2,
        kFirstType = 4,
        kSecondType = 8,
    };

    InteractionBlock* buildBlock();
    /// The item of that name in the input container, or null after reporting it.
    Item* findObject(const String& name) const;

    String m_object1;
    String m_object2;
    int m_type1 = 0;
    int m_type2 = 0;
    unsigned int m_given = 0;
    InteractionBlock* m_block = nullptr;
};

} // namespace kvr
