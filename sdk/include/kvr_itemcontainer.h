#pragma once

#include "kvr_array.h"
#include "kvr_hashmap.h"
#include "kvr_item.h"
#include "kvr_string.h"

namespace kvr {

/// Items under path names in a tree of directories: /car/wheel1 is the item named wheel1 in the
/// directory /car/. A name that starts with "/" is a full name; any other is taken relative to
/// the current directory at the moment of the call. Names are compared as whole strings, and
/// nothing in them is interpreted. The container does not own its items; it deletes one only
/// when asked to destroy it.
///
/// The engine is an item container: the non-virtual operations reach `insert` and `remove`
/// through their virtual slots, so that an engine handles them as its own.
class KVR_API ItemContainer {
    KVR_ALLOCATION_OPERATORS("ItemContainer")

public:
    ItemContainer();
    ItemContainer(const ItemContainer&) = delete;
    ItemContainer& operator=(const ItemContainer&) = delete;
    /// Neither removes nor deletes the items.
    virtual ~ItemContainer();

    /// Adds an unnamed item. An item that is in the container already is reported and left as
    /// it is.
    virtual void insert(Item* item);
    /// True when the item was in the container. The last item moves into the place it leaves.
    virtual bool remove(Item* item);
    /// Deletes every item, managed ones too, first item first, and each once: the items are
    /// marked not managed before any is deleted, so an owner deleted before its parts (a character
    /// and its bones) leaves them to the container.
    virtual void destroyAll();
    /// Removes every item, first item first.
    virtual void removeAll();

    /// An empty name inserts the item unnamed. A name that another item holds stays with that
    /// item: the new one is inserted, and `find` goes on answering the first.
    void insertNamedItem(Item* item, const char* name);
    /// False when no item has the name.
    bool removeNamedItem(const char* name);
    /// Null when no item has the name.
    Item* find(const char* name) const;
    /// The name relative to the current directory when the full name lies inside it, else the
    /// full name; null for an unnamed item or a stranger. The text lives until the next change of
    /// names or of the current directory.
    const char* getName(Item* item) const;
    const char* getFullName(Item* item) const;
    /// Names or renames an item of the container; does not insert it.
    void setName(Item* item, const char* name);
    void rename(const char* oldName, const char* newName);

    /// A directory that starts with "/" replaces the current one, any other is appended to it; a
    /// final "/" is added when missing. The change is lost at the next `popDirectory`.
    void setDirectory(const char* directory);
    const char* getDirectory() const { return m_currentDirectory->getArray(); }
    /// Saves the current directory; `popDirectory` brings it back (and does nothing when nothing
    /// is saved).
    void pushDirectory();
    void popDirectory();

    /// Removes the item and, when it was in the container, deletes it.
    bool destroy(Item* item);
    bool destroy(const char* name);

    const Array<Item*>& getItems() const { return m_items; }
    bool contains(Item* item) const { return m_indices.find(item) != nullptr; }

protected:
    /// What `insert` does; true when the item was taken in now, false when it was held already
    /// (reported) or memory for it was refused.
    bool takeIn(Item* item);

    /// The lowest position that a removal emptied since the caller last set it; lets the engine's
    /// `destroyAll` resume its scans where the container changed instead of at the start.
    unsigned int m_lowestVacatedIndex = 0;

private:
    String makeFullName(const char* name) const;
    void forgetName(Item* item);
    /// Keeps a copy of the name for the item; false, with the name taken back from the item, when
    /// memory for it is refused.
    bool keepName(Item* item, const String& fullName);

    Array<Item*> m_items;
    HashMap<String, Item*> m_itemByName;
    /// Each item's place in `m_items`.
    HashMap<Item*, unsigned int> m_indices;
    /// The full names, owned, of the items that have one. They lie apart from the places, since a
    /// large world's items are mostly unnamed and a name kept beside every place would take more
    /// room than the places.
    HashMap<Item*, String*> m_fullNames;
    /// The directory at the bottom of the stack, held here so that a container is made without
    /// asking for memory; `m_directoryStack` owns the directories pushed above it.
    String m_rootDirectory;
    Array<String*> m_directoryStack;
    String* m_currentDirectory = &m_rootDirectory;
};

} // namespace kvr
