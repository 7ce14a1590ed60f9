#include "kvr_itemcontainer.h"

#include "kvr_debug.h"
#include "kvr_remotedebug.h"

namespace kvr {

namespace {
constexpr char kSeparator = '/';
constexpr const char* kRoot = "/";
} // namespace

ItemContainer::ItemContainer()
    : m_rootDirectory(kRoot)
    , m_directoryStack(0)
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kPlainObject, "ItemContainer");
}

ItemContainer::~ItemContainer()
{
    for (unsigned int i = 0; i < m_fullNames.getSize(); ++i)
        delete *m_fullNames.getValue(i);
    for (unsigned int i = 0; i < m_directoryStack.getSize(); ++i)
        delete m_directoryStack[i];
    RemoteDebug::removeObject(this, RemoteDebug::kObjectMask);
}

void ItemContainer::insert(Item* item) { takeIn(item); }

bool ItemContainer::takeIn(Item* item)
{
    // The entry and the place in the list are made together or not at all (for want of memory,
    // reported by the container that could not grow), so that no item is half inserted. The
    // insertion itself finds an item held already, so the table is searched once.
    const unsigned int index = m_items.getSize();
    if (!m_indices.insert(item, index)) {
        if (m_indices.find(item))
            KVR_ERROR("Item has already been inserted into this container");
        return false;
    }
    m_items.add(item);
    if (m_items.getSize() == index) {
        m_indices.remove(item);
        return false;
    }
    if (!item->isManaged())
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, item, RemoteDebug::kObjectMask));
    return true;
}

bool ItemContainer::remove(Item* item)
{
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, item, RemoteDebug::kObjectMask));
    const unsigned int* place = m_indices.find(item);
    if (!place)
        return false;
    forgetName(item);
    // The last item moves into the place this one leaves.
    const unsigned int index = *place;
    m_items.removeIndex(index);
    m_indices.remove(item);
    if (index < m_items.getSize())
        *m_indices.find(m_items[index]) = index;
    if (index < m_lowestVacatedIndex)
        m_lowestVacatedIndex = index;
    return true;
}

void ItemContainer::forgetName(Item* item)
{
    String** kept = m_fullNames.find(item);
    if (!kept)
        return;
    String* fullName = *kept;
    m_fullNames.remove(item);
    // A name that another item holds stays with that item.
    Item** holder = m_itemByName.find(*fullName);
    if (holder && *holder == item)
        m_itemByName.remove(*fullName);
    delete fullName;
}

bool ItemContainer::keepName(Item* item, const String& fullName)
{
    String* copy = KVR_NEW String(fullName);
    if (copy && m_fullNames.insert(item, copy))
        return true;
    delete copy;
    KVR_ERROR("Out of memory for an item's name");
    // The name must not find an item that does not know it.
    Item** named = m_itemByName.find(fullName);
    if (named && *named == item)
        m_itemByName.remove(fullName);
    return false;
}

void ItemContainer::destroyAll()
{
    // Every item here is deleted, managed ones too, so each becomes the container's alone before
    // any goes: an owner deleted first leaves the parts it holds that are not marked managed (a
    // character its bones, a bone its body) to be deleted here, once.
    for (Item* item : m_items)
        if (item->isManaged())
            item->setManaged(false);
    while (!m_items.isEmpty())
        destroy(m_items[0]);
}

void ItemContainer::removeAll()
{
    while (!m_items.isEmpty())
        remove(m_items[0]);
}

String ItemContainer::makeFullName(const char* name) const
{
    if (name[0] == kSeparator)
        return String(name);
    return *m_currentDirectory + name;
}

void ItemContainer::insertNamedItem(Item* item, const char* name)
{
    if (!name) {
        KVR_ERROR("Item name was NULL");
        return;
    }
    if (name[0] == 0) {
        insert(item);
        return;
    }
    if (m_indices.find(item)) {
        // Reported by `insert`; the item keeps the name it has.
        insert(item);
        return;
    }
    const String fullName = makeFullName(name);
    m_itemByName.insert(fullName, item);
    insert(item);
    if (!m_indices.find(item)) {
        // Not taken in: the name must not find it.
        Item** named = m_itemByName.find(fullName);
        if (named && *named == item)
            m_itemByName.remove(fullName);
        return;
    }
    if (keepName(item, fullName))
        KVR_REMOTE_PUBLISH(item, "Name", fullName.getArray());
}

bool ItemContainer::removeNamedItem(const char* name)
{
    Item* item = find(name);
    return item && remove(item);
}

Item* ItemContainer::find(const char* name) const
{
    if (!name || name[0] == 0)
        return nullptr;
    Item* const* item = m_itemByName.find(makeFullName(name));
    return item ? *item : nullptr;
}

const char* ItemContainer::getFullName(Item* item) const
{
    String* const* fullName = m_fullNames.find(item);
    return fullName ? (*fullName)->getArray() : nullptr;
}

const char* ItemContainer::getName(Item* item) const
{
    const char* fullName = getFullName(item);
    if (!fullName)
        return nullptr;
    const String& directory = *m_currentDirectory;
    const String& full = **m_fullNames.find(item);
    return full.beginsWith(directory) ? fullName + directory.getLength() : fullName;
}

void ItemContainer::setName(Item* item, const char* name)
{
    if (!name || name[0] == 0)
        return;
    if (!m_indices.find(item))
        return;
    forgetName(item);
    const String fullName = makeFullName(name);
    m_itemByName.insert(fullName, item);
    keepName(item, fullName);
}

void ItemContainer::rename(const char* oldName, const char* newName)
{
    const bool oldMissing = !oldName || oldName[0] == 0;
    const bool newMissing = !newName || newName[0] == 0;
    if (oldMissing)
        KVR_ERROR("oldName!=NULL && oldName[0]!='");
    if (newMissing)
        KVR_ERROR("newName!=NULL && newName[0]!='");
    if (oldMissing || newMissing)
        return;
    Item* item = find(oldName);
    if (!item) {
        KVR_ERROR("item!=NULL");
        return;
    }
    setName(item, newName);
}

void ItemContainer::setDirectory(const char* directory)
{
    if (!directory)
        return;
    if (directory[0] == kSeparator)
        *m_currentDirectory = directory;
    else
        *m_currentDirectory += directory;
    if (!m_currentDirectory->endsWith(kRoot))
        *m_currentDirectory += kSeparator;
}

void ItemContainer::pushDirectory()
{
    // A push that memory can't be had for (reported) leaves the directory where it is, and the
    // pop that matches it then goes one further.
    String* saved = KVR_NEW String(*m_currentDirectory);
    if (!saved) {
        KVR_ERROR("Out of memory for a pushed directory");
        return;
    }
    const unsigned int depth = m_directoryStack.getSize();
    m_directoryStack.add(saved);
    if (m_directoryStack.getSize() == depth) {
        delete saved;
        return;
    }
    m_currentDirectory = saved;
}

void ItemContainer::popDirectory()
{
    if (m_directoryStack.isEmpty())
        return;
    delete m_directoryStack.removeIndex(m_directoryStack.getSize() - 1);
    m_currentDirectory = m_directoryStack.isEmpty() ? &m_rootDirectory : m_directoryStack.getLast();
}

bool ItemContainer::destroy(Item* item)
{
    if (!item) {
        KVR_ERROR("Cannot destroy NULL item");
        return false;
    }
    const bool removed = remove(item);
    if (removed)
        delete item;
    return removed;
}

bool ItemContainer::destroy(const char* name)
{
    if (!name) {
        KVR_ERROR("NULL name");
        return false;
    }
    Item* item = find(name);
    return item && destroy(item);
}

} // namespace kvr
