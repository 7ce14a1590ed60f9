/*
 * Connects the adapters that share a module, so that one adapter can find an item another one has
 * already stored or read. Adapters add themselves when constructed and withdraw when destroyed;
 * the module keeps plain pointers to them and to the share containers. A lookup asks the
 * registered adapters in order, leaves out the one that is asking, and takes the first answer. The
 * share containers are searched by item or by name in the same first-match way.
 */
#include "serialize/kvr_serializemodule.h"

#include "kvr_itemcontainer.h"
#include "kvr_remotedebug.h"
#include "serialize/kvr_serializeditem.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

namespace kvr {

namespace {

// Null and duplicates are ignored, so registering twice does not make a lookup ask the same object
// twice.
template <class T> void addOnce(Array<T*>& list, T* element)
{
    if (element && list.indexOf(element) < 0)
        list.add(element);
}

// Removal keeps the order of the rest, since lookups follow the order of registration.
template <class T> void removeEvery(Array<T*>& list, T* element)
{
    // Moves the kept elements forward over the removed ones. Removing A from [A, B, A, C] gives
    // [B, C, A, C] with kept = 2, and the two leftovers are then cut from the end.
    unsigned int kept = 0;
    for (unsigned int i = 0; i < list.getSize(); ++i)
        if (list[i] != element)
            list[kept++] = list[i];
    while (list.getSize() > kept)
        list.removeIndex(list.getSize() - 1);
}

} // namespace

SerializeModule::SerializeModule()
{
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask,
        createObject(this, RemoteDebug::kPlainObject, "SerializeModule", RemoteDebug::kObjectMask));
}

SerializeModule::~SerializeModule()
{
    // Done first, while the lists of this class still exist.
    leaveEngines();
    // Adapters should go first; one that outlives the module must not reach back to it.
    for (SerializeOutputAdapter* adapter : m_outputAdapters)
        adapter->detachModule();
    for (SerializeInputAdapter* adapter : m_inputAdapters)
        adapter->detachModule();
}

void SerializeModule::addOutputAdapter(SerializeOutputAdapter* adapter) { addOnce(m_outputAdapters, adapter); }

void SerializeModule::addInputAdapter(SerializeInputAdapter* adapter) { addOnce(m_inputAdapters, adapter); }

void SerializeModule::removeOutputAdapter(SerializeOutputAdapter* adapter) { removeEvery(m_outputAdapters, adapter); }

void SerializeModule::removeInputAdapter(SerializeInputAdapter* adapter) { removeEvery(m_inputAdapters, adapter); }

void SerializeModule::addShareContainer(ItemContainer* container) { addOnce(m_shareContainers, container); }

void SerializeModule::removeShareContainer(ItemContainer* container) { removeEvery(m_shareContainers, container); }

void SerializeModule::removeAllShareContainers() { m_shareContainers.clear(); }

// Finds the record another output adapter holds for the item, or null. Skipping the asking adapter
// keeps the search from coming back to the one that started it.
const SerializedItem* SerializeModule::getSerializedItem(Item* item, SerializeOutputAdapter* asking)
{
    for (SerializeOutputAdapter* adapter : m_outputAdapters) {
        if (adapter == asking)
            continue;
        if (const SerializedItem* record = adapter->getSerializedItem(item))
            return record;
    }
    return nullptr;
}

// The read flag goes unchanged to getItem() of the adapters asked.
const SerializedItem* SerializeModule::readItem(unsigned int identifier, SerializeInputAdapter* asking, bool read)
{
    for (SerializeInputAdapter* adapter : m_inputAdapters) {
        if (adapter == asking)
            continue;
        if (const SerializedItem* record = adapter->getItem(identifier, read))
            return record;
    }
    return nullptr;
}

const SerializedItem* SerializeModule::readItem(const String& name, SerializeInputAdapter* asking, bool read)
{
    for (SerializeInputAdapter* adapter : m_inputAdapters) {
        if (adapter == asking)
            continue;
        if (const SerializedItem* record = adapter->getItem(name, read))
            return record;
    }
    return nullptr;
}

// The writing side of sharing: an item that has a name in a share container can be stored by that
// name, and readItemFromContainers() turns the name back into an item.
const char* SerializeModule::getItemNameFromContainers(Item* item)
{
    for (ItemContainer* container : m_shareContainers)
        if (const char* name = container->getName(item))
            return name;
    return nullptr;
}

Item* SerializeModule::readItemFromContainers(const String& name)
{
    for (ItemContainer* container : m_shareContainers)
        if (Item* item = container->find(name.getArray()))
            return item;
    return nullptr;
}

} // namespace kvr
