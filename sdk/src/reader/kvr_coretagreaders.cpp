/*
 * Turns the core XML elements into effects on the loading ReaderModule: an include runs a nested
 * load, a directory moves the item containers into another directory, a frame changes the output
 * frame, and an interactionblock builds and inserts an item. The module keeps a prototype of each
 * reader and clones it for a matching element. Attributes are gathered first, and onEnd then
 * applies or undoes the result. Nested elements share the module's frame and containers, so a
 * reader has to restore what it changed.
 */
#include "reader/kvr_directorytagreader.h"
#include "reader/kvr_frametagreader.h"
#include "reader/kvr_includetagreader.h"
#include "reader/kvr_interactionblocktagreader.h"
#include "reader/kvr_kvrtagreader.h"
#include "reader/kvr_readermodule.h"

#include "kvr_boundedentity.h"
#include "kvr_element.h"
#include "kvr_interactionblock.h"
#include "kvr_itemcontainer.h"

namespace kvr {

namespace {

/// "origin" and "rotation" read three numbers.
constexpr int kVectorLength = 3;

} // namespace

// --- kvr ---------------------------------------------------------------------------------------

KvrTagReader::~KvrTagReader() = default;

// Gives a fresh reader that carries over no state from the prototype; the module clones once to
// register the reader and again for each element it matches.
TagReader* KvrTagReader::clone() const { return KVR_NEW KvrTagReader; }

void KvrTagReader::onAttribute(String name, float value) { TagReader::onAttribute(name, value); }

// --- include -----------------------------------------------------------------------------------

IncludeTagReader::~IncludeTagReader() = default;

TagReader* IncludeTagReader::clone() const { return KVR_NEW IncludeTagReader; }

// The nested load runs to its end inside this call, so the included elements start from the output
// frame and directories in force at this point.
void IncludeTagReader::onAttribute(String name, String value)
{
    // The module records a failure for the including load, which still reads on.
    if (name == "url" && getReaderModule())
        getReaderModule()->loadXMLFromFile(value.getArray());
}

// --- directory ---------------------------------------------------------------------------------

DirectoryTagReader::DirectoryTagReader(const DirectoryTagReader& other)
    : TagReader(other)
{
}

// Leaves m_input and m_output alone: they record pushes that this reader itself has to pop, and
// copying them would pop a directory twice.
DirectoryTagReader& DirectoryTagReader::operator=(const DirectoryTagReader& other)
{
    TagReader::operator=(other);
    return *this;
}

DirectoryTagReader::~DirectoryTagReader() { leave(); }

TagReader* DirectoryTagReader::clone() const { return KVR_NEW DirectoryTagReader; }

void DirectoryTagReader::onBegin()
{
    ReaderModule* module = getReaderModule();
    if (!module || m_input || m_output)
        return;
    m_input = module->getInputItemContainer();
    // When both are the same container, only m_input keeps it; otherwise one element would push
    // and pop that container twice.
    m_output = module->getOutputItemContainer();
    if (m_output == m_input)
        m_output = nullptr;
    if (m_input)
        m_input->pushDirectory();
    if (m_output)
        m_output->pushDirectory();
}

void DirectoryTagReader::onAttribute(String name, String value)
{
    if (name != "name")
        return;
    if (m_input)
        m_input->setDirectory(value.getArray());
    if (m_output)
        m_output->setDirectory(value.getArray());
}

void DirectoryTagReader::onEnd() { leave(); }

// Pops what onBegin pushed and clears the pointers, so the destructor finds nothing to do after
// onEnd, while a reader deleted before its onEnd still restores the directories.
void DirectoryTagReader::leave()
{
    if (m_input)
        m_input->popDirectory();
    if (m_output)
        m_output->popDirectory();
    m_input = nullptr;
    m_output = nullptr;
}

// --- frame -------------------------------------------------------------------------------------

FrameTagReader::~FrameTagReader() = default;

TagReader* FrameTagReader::clone() const { return KVR_NEW FrameTagReader; }

void FrameTagReader::onBegin()
{
    if (getReaderModule())
        m_savedFrame = getReaderModule()->getOutputFrame();
}

void FrameTagReader::onEnd()
{
    if (getReaderModule())
        getReaderModule()->setOutputFrame(m_savedFrame);
}

// Composes from the saved frame each time, not from the current one, so a second child gets the
// same frame as the first instead of the local frame applied twice.
void FrameTagReader::onChildBegin(String name, TagReader* child)
{
    if (getReaderModule())
        getReaderModule()->setOutputFrame(m_savedFrame.transformToParent(m_localFrame));
    TagReader::onChildBegin(name, child);
}

void FrameTagReader::onAttribute(String name, int count, float* values)
{
    if (count < kVectorLength)
        return;
    if (name == "origin")
        m_localFrame.setOrigin(values[0], values[1], values[2]);
    else if (name == "rotation")
        m_localFrame.rotate(values[0], values[1], values[2]);
}

// --- interactionblock --------------------------------------------------------------------------

InteractionBlockTagReader::~InteractionBlockTagReader() = default;

TagReader* InteractionBlockTagReader::clone() const { return KVR_NEW InteractionBlockTagReader; }

// m_given records presence apart from the value, so a type of 0 still counts as given.
void InteractionBlockTagReader::onAttribute(String name, float value)
{
    if (name == "type" || name == "type1") {
        m_type1 = toInt(value);
        m_given |= kFirstType;
    } else if (name == "type2") {
        m_type2 = toInt(value);
        m_given |= kSecondType;
    }
    ItemTagReader::onAttribute(name, value);
}

void InteractionBlockTagReader::onAttribute(String name, String value)
{
    if (name == "object" || name == "object1") {
        m_object1 = value;
        m_given |= kFirstObject;
    } else if (name == "object2") {
        m_object2 = value;
        m_given |= kSecondObject;
    }
    ItemTagReader::onAttribute(name, value);
}

Item* InteractionBlockTagReader::getItem() { return m_block; }

void InteractionBlockTagReader::onEnd()
{
    // The attributes may come in any order, so the kind of block is chosen only here, once they
    // have been gathered.
    m_block = buildBlock();
    if (m_block) {
        // Held until inserted, so that a block with nowhere to go does not leak.
        holdItem(m_block);
        insertItem(m_block);
    }
    ItemTagReader::onEnd();
}

// A missing module or input container is reported like an unknown name, and null comes back;
// buildBlock then builds nothing.
Item* InteractionBlockTagReader::findObject(const String& name) const
{
    ItemContainer* input = getReaderModule() ? getReaderModule()->getInputItemContainer() : nullptr;
    Item* item = input ? input->find(name.getArray()) : nullptr;
    if (!item)
        KVR_ERROR("InteractionBlockTagReader - " << name << " not found!");
    return item;
}

InteractionBlock* InteractionBlockTagReader::buildBlock()
{
    // Types are the unsigned numbers that entities carry; -1 stands for 0xFFFFFFFF.
    const unsigned int type1 = static_cast<unsigned int>(m_type1);
    const unsigned int type2 = static_cast<unsigned int>(m_type2);
    auto isElement = [](const Item* item) { return item->hasCapability(ClassId::kElement); };
    auto isEntity = [](const Item* item) { return item->hasCapability(ClassId::kBoundedEntity); };
    auto asElement = [](Item* item) { return static_cast<Element*>(item); };
    auto asEntity = [](Item* item) { return static_cast<BoundedEntity*>(item); };

    // The attributes given must match a case exactly: object1 with type1 builds a block, while
    // object1 with type2, or object1, object2 and type1 together, ends in the default error.
    switch (m_given) {
    case kFirstObject | kSecondObject: {
        Item* first = findObject(m_object1);
        Item* second = findObject(m_object2);
        if (!first || !second)
            return nullptr;
        if (isElement(first) && isElement(second))
            return KVR_NEW InteractionBlock(asElement(first), asElement(second));
        if (isElement(first) && isEntity(second))
            return KVR_NEW InteractionBlock(asElement(first), asEntity(second));
        // The mixed constructor is called with the element first, so this pair is swapped.
        if (isEntity(first) && isElement(second))
            return KVR_NEW InteractionBlock(asElement(second), asEntity(first));
        if (isEntity(first) && isEntity(second))
            return KVR_NEW InteractionBlock(asEntity(first), asEntity(second));
        return nullptr;
    }
    case kFirstType | kSecondType:
        return KVR_NEW InteractionBlock(type1, type2);
    case kFirstObject | kFirstType: {
        Item* object = findObject(m_object1);
        if (!object)
            return nullptr;
        // An item with both capabilities is treated as an element, since that test comes first.
        if (isElement(object))
            return KVR_NEW InteractionBlock(asElement(object), type1);
        if (isEntity(object))
            return KVR_NEW InteractionBlock(asEntity(object), type1);
        return nullptr;
    }
    default:
        KVR_ERROR("InteractionBlockTagReader - invalid data specification.");
        return nullptr;
    }
}

} // namespace kvr
