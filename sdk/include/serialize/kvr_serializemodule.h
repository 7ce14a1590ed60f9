#pragma once

#include "kvr_array.h"
#include "kvr_module.h"
#include "serialize/kvr_serializeclassids.h"

namespace kvr {

class ItemContainer;
class SerializedItem;
class SerializeInputAdapter;
class SerializeOutputAdapter;
class String;

/// Where content files that are written or read together meet. Every adapter made with the
/// module registers with it, so that an item already written by one output adapter is only
/// referred to by the others, and a reference that one file cannot resolve is looked up in the
/// other files being read. Share containers (the engine, say) hold items that files refer to by
/// name instead of holding them. Inserted into an engine, the module also gives the binary
/// reader the engine that creates the items it reads.
///
/// Neither adapters nor containers are owned; every adapter made with the module is destroyed
/// before it. Lookups follow the order of registration.
class KVR_API SerializeModule : public Module {
    KVR_ITEM(SerializeModule, Module)

public:
    SerializeModule();
    SerializeModule(const SerializeModule&) = delete;
    SerializeModule& operator=(const SerializeModule&) = delete;
    ~SerializeModule() override;

    /// Lists a container once.
    void addShareContainer(ItemContainer* container);
    void removeShareContainer(ItemContainer* container);
    void removeAllShareContainers();

    /// The record of the item in the first other output adapter that has written it; null when
    /// none has. An entry that an adapter listed without writing the item does not count.
    const SerializedItem* getSerializedItem(Item* item, SerializeOutputAdapter* asking);
    /// The entry with the identifier of the first other input adapter that holds the item's
    /// data; with `read` that adapter reads the item first when it has not yet.
    const SerializedItem* readItem(unsigned int identifier, SerializeInputAdapter* asking, bool read);
    const SerializedItem* readItem(const String& name, SerializeInputAdapter* asking, bool read);
    /// The first name a share container gives the item, or null; valid until that container's
    /// names next change.
    const char* getItemNameFromContainers(Item* item);
    /// The first item that a share container holds under the name, or null.
    Item* readItemFromContainers(const String& name);

    const Array<ItemContainer*>& getShareContainers() const { return m_shareContainers; }

protected:
    friend class SerializeInputAdapter;
    friend class SerializeOutputAdapter;

    void addOutputAdapter(SerializeOutputAdapter* adapter);
    void addInputAdapter(SerializeInputAdapter* adapter);
    void removeOutputAdapter(SerializeOutputAdapter* adapter);
    void removeInputAdapter(SerializeInputAdapter* adapter);

private:
    Array<SerializeOutputAdapter*> m_outputAdapters;
    Array<SerializeInputAdapter*> m_inputAdapters;
    Array<ItemContainer*> m_shareContainers;
};

} // namespace kvr
