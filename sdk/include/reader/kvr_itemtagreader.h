#pragma once

#include "reader/kvr_tagreader.h"

namespace kvr {

class Item;

/// Base of the readers that build a named item. It takes the attribute "name" (the item's name
/// in the output container, relative to its current directory unless it begins with "/") and
/// any number of "userdata" children, whose texts add up in document order.
///
/// A concrete reader builds its item, inserts it with `insertItem` (or hands it to its parent)
/// and, at its element's end, calls `ItemTagReader::onEnd`, which gives the collected user data
/// to the reader module's user-data handler as a `UserDataEvent` carrying `getItem()`. Derived
/// readers call the overloads of this class after their own handling.
///
/// Ownership on failure: an item the reader built and still holds (`holdItem`) is deleted with
/// the reader unless it was inserted or a parent took it over with `releaseItem`, so a document
/// that fails half-way leaks nothing.
class KVR_API ItemTagReader : public TagReader {
public:
    ItemTagReader() = default;
    /// The copy holds no item.
    ItemTagReader(const ItemTagReader& other);
    ItemTagReader& operator=(const ItemTagReader& other);
    /// Deletes an item still held.
    ~ItemTagReader() override;

    /// Takes "name"; then the base's.
    void onAttribute(String name, String value) override;
    using TagReader::onAttribute;
    /// Adds the text of a "userdata" child to the collected user data; then the base's.
    void onChildEnd(String name, TagReader* child) override;
    /// Hands the collected user data to the user-data handler: when both exist, the text is
    /// stripped of leading and trailing blanks and delivered at once with `getItem()`, which may
    /// be null. Then the base's.
    void onEnd() override;
    /// A path ending in "/userdata" gets a user-data reader; any other the base's.
    TagReader* getTagReader(String path) override;

    /// The item the reader built; null before it exists or when nothing could be built.
    virtual Item* getItem() = 0;

    /// Ends the reader's hold on its item: the caller, which puts the item into an object of its
    /// own, becomes its owner. Answers the item held, or null.
    Item* releaseItem();

    const String& getName() const { return m_name; }
    const String& getUserData() const { return m_userData; }

protected:
    /// The reader owns `item` until it is inserted or released; a previous hold is released.
    void holdItem(Item* item) { m_heldItem = item; }
    /// Inserts `item` into the reader module's output container under the reader's name (an
    /// empty name inserts it unnamed) and ends the hold on it. Without an output container the
    /// item stays held, and so is deleted with the reader. Null does nothing.
    void insertItem(Item* item);

private:
    String m_name;
    String m_userData;
    Item* m_heldItem = nullptr;
    /// The user-data reader this reader made last, recognised again at its `onChildEnd`.
    TagReader* m_userDataReader = nullptr;
};

} // namespace kvr
