#pragma once

// Small item classes that the serialization tests store and copy, the module that lets an
// engine make them by class id, and a world that holds an engine with that module and a
// serialize module.

#include "kvr_aabb.h"
#include "kvr_boundedentity.h"
#include "kvr_engine.h"
#include "kvr_eventhandler.h"
#include "kvr_module.h"
#include "kvr_string.h"
#include "serialize/kvr_memorystream.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializemodule.h"
#include "serialize/kvr_serializeoutputadapter.h"
#include "serialize/kvr_serializeutils.h"

#include <vector>

namespace kvr::ClassId {

// Outside every range of the library.
constexpr unsigned int kNode = 90001;
constexpr unsigned int kLeaf = 90002;
constexpr unsigned int kBlock = 90003;
constexpr unsigned int kSlab = 90004;
constexpr unsigned int kLink = 90005;
/// Known to no module.
constexpr unsigned int kStranger = 90006;

} // namespace kvr::ClassId

namespace kvr::test {

/// A value, a real, references to other items, an owned inline child and an event handler.
/// Stored form: the item's, Int32 value, Real real, UInt32 count and that many references, the
/// inline child, the handler word.
class Node : public Item {
    KVR_ITEM(Node, Item)

public:
    Node() = default;
    explicit Node(int value, float real = 0.0f)
        : value(value)
        , real(real)
    {
    }
    ~Node() override { delete child; }

    void serialize(SerializeOutputAdapter* out) override
    {
        Item::serialize(out);
        out->writeInt32(value);
        out->writeReal(real);
        out->writeUInt32(static_cast<unsigned int>(references.size()));
        for (Item* item : references)
            out->writeReference(item);
        out->writeReferenceInline(child);
        out->writeEventHandler(handler);
    }
    void serialize(SerializeInputAdapter* in) override
    {
        Item::serialize(in);
        value = in->readInt32();
        real = in->readReal();
        // The least a reference takes: its identifier and an empty name.
        const unsigned int count = in->readCount(kReferenceBytes);
        references.clear();
        for (unsigned int i = 0; i < count; ++i)
            references.push_back(in->readReference());
        delete child;
        child = in->readReferenceInline();
        in->readEventHandler(handler);
    }

    static constexpr unsigned int kReferenceBytes = 8;

    int value = 0;
    float real = 0.0f;
    std::vector<Item*> references;
    Item* child = nullptr;
    EventHandler* handler = nullptr;
};

/// A label. Stored form: the item's, then the String.
class Leaf : public Item {
    KVR_ITEM(Leaf, Item)

public:
    Leaf() = default;
    explicit Leaf(const char* label)
        : label(label)
    {
    }
    void serialize(SerializeOutputAdapter* out) override
    {
        Item::serialize(out);
        out->writeString(label);
    }
    void serialize(SerializeInputAdapter* in) override
    {
        Item::serialize(in);
        label = in->readString();
    }

    String label;
};

/// An item that makes no new instance of itself, as an abstract class would not.
class Stranger : public Item {
    KVR_ABSTRACT_ITEM(Stranger, Item)

public:
    Stranger() = default;
};

/// An element with a box of its own.
class Block : public Element {
    KVR_ITEM(Block, Element)

public:
    unsigned int getElementId() const override { return ElementId::kBox; }

protected:
    void computeBounds(AABB& bounds) override { bounds = AABB(Vector(0.5f, 0.5f, 0.5f)); }
};

/// A bounded entity of blocks, as the engine core stores it.
class Slab : public BoundedEntity {
    KVR_ITEM(Slab, BoundedEntity)

public:
    static Slab* withBlocks(int count)
    {
        Slab* slab = new Slab();
        for (int i = 0; i < count; ++i)
            slab->insertElement(new Block());
        return slab;
    }
};

/// Refers to an element through its entity.
class Link : public Item {
    KVR_ITEM(Link, Item)

public:
    void serialize(SerializeOutputAdapter* out) override
    {
        Item::serialize(out);
        SerializeUtils::writeElementReference(out, element);
    }
    void serialize(SerializeInputAdapter* in) override
    {
        Item::serialize(in);
        element = SerializeUtils::readElementReference(in);
    }

    Element* element = nullptr;
};

/// Makes the test classes by class id.
class TestModule : public Module {
public:
    Item* createInstanceOf(unsigned int classId) override
    {
        switch (classId) {
        case ClassId::kNode:
            return new Node();
        case ClassId::kLeaf:
            return new Leaf();
        case ClassId::kBlock:
            return new Block();
        case ClassId::kSlab:
            return new Slab();
        case ClassId::kLink:
            return new Link();
        default:
            return nullptr;
        }
    }
};

/// An engine that can make the test classes, with a serialize module inserted.
class World {
public:
    World()
    {
        engine.insert(&classes);
        engine.insert(&serializer);
    }
    ~World()
    {
        engine.remove(&serializer);
        engine.remove(&classes);
    }

    Engine engine {nullptr};
    TestModule classes;
    SerializeModule serializer;
};

/// Bytes in a memory buffer, with streams of both directions on it.
class Memory {
public:
    Memory() = default;
    explicit Memory(const std::vector<unsigned char>& bytes) { assign(bytes); }

    void assign(const std::vector<unsigned char>& bytes)
    {
        buffer.releaseAndAllocate(GrowableMemoryBuffer::kDefaultCapacity);
        if (!bytes.empty())
            buffer.write(bytes.data(), static_cast<unsigned int>(bytes.size()));
        buffer.seek(0);
    }
    std::vector<unsigned char> bytes() const
    {
        return std::vector<unsigned char>(buffer.getData(), buffer.getData() + buffer.getSize());
    }

    GrowableMemoryBuffer buffer;
    MemoryOutputStream output {&buffer};
    MemoryInputStream input {&buffer};
};

/// Deletes the items of a container that the test made or read.
inline void destroyEvery(std::vector<Item*> items)
{
    for (Item* item : items)
        delete item;
}

/// Big-endian words of hand-written files.
inline void appendWord(std::vector<unsigned char>& bytes, unsigned int word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<unsigned char>(word >> shift));
}

inline unsigned int wordAt(const std::vector<unsigned char>& bytes, std::size_t at)
{
    return (unsigned(bytes[at]) << 24) | (unsigned(bytes[at + 1]) << 16) | (unsigned(bytes[at + 2]) << 8)
        | unsigned(bytes[at + 3]);
}

} // namespace kvr::test
