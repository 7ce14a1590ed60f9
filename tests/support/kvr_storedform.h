#pragma once

// Stored forms in memory: an item (or anything that writes itself to an adapter) written to a
// buffer and read back from it, with no file and no other items around it.

#include "kvr_item.h"
#include "kvr_string.h"
#include "serialize/kvr_memorystream.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvr::test {

using Bytes = std::vector<unsigned char>;

/// Writes to a memory stream and knows no other items. With a table, a reference is the 1-based
/// position of the item in it (0 for null), written as a UInt32; without one, references are
/// left out. Inline items are left out; a test that needs them overrides the two calls.
class MemoryOut : public SerializeOutputAdapter {
public:
    MemoryOut(OutputStream* stream, std::vector<Item*>* table)
        : SerializeOutputAdapter(stream, nullptr)
        , m_table(table)
    {
    }
    unsigned int writeItem(Item*, bool, const String&) override { return 0; }
    int writeAllItems(const ItemContainer*, bool) override { return 0; }
    unsigned int writeReference(Item* item) override
    {
        if (!m_table)
            return 0;
        unsigned int position = 0;
        if (item) {
            m_table->push_back(item);
            position = unsigned(m_table->size());
        }
        writeUInt32(position);
        return position;
    }
    void writeReferenceInline(Item*) override { }

protected:
    const SerializedItem* getSerializedItem(const Item*) override { return nullptr; }

private:
    std::vector<Item*>* m_table;
};

/// Reads what `MemoryOut` wrote, with the same table or the same lack of one.
class MemoryIn : public SerializeInputAdapter {
public:
    MemoryIn(InputStream* stream, const std::vector<Item*>* table)
        : SerializeInputAdapter(stream, nullptr)
        , m_table(table)
    {
    }
    Item* readItem(unsigned int, ItemContainer*) override { return nullptr; }
    Item* readItem(const String&, ItemContainer*) override { return nullptr; }
    void readAllItems(ItemContainer*) override { }
    Item* readReference() override
    {
        if (!m_table)
            return nullptr;
        const unsigned int position = readUInt32();
        return position > 0 && position <= m_table->size() ? (*m_table)[position - 1] : nullptr;
    }
    void readReferenceInline(Item*) override { }
    Item* readReferenceInline() override { return nullptr; }
    unsigned short getFileVersion() override { return 0; }

protected:
    const SerializedItem* getItem(const String&, bool) override { return nullptr; }
    const SerializedItem* getItem(unsigned int, bool) override { return nullptr; }

private:
    const std::vector<Item*>* m_table;
};

/// One buffer that is written and then read from its start. `write` and `read` hand their
/// adapter to a callable, which sets its modes and serializes; the adapters are `Out` and `In`.
template <class Out, class In> class BasicStoredForm {
public:
    /// With `table`, references are kept as positions in it (the caller owns it); without one
    /// they are left out.
    explicit BasicStoredForm(std::vector<Item*>* table = nullptr)
        : m_table(table)
    {
    }
    BasicStoredForm(const BasicStoredForm&) = delete;
    BasicStoredForm& operator=(const BasicStoredForm&) = delete;

    /// Writes at the buffer's position, expects the adapter not to fail and answers all bytes.
    template <class Body> Bytes write(Body&& body)
    {
        MemoryOutputStream stream(&m_buffer);
        Out out(&stream, m_table);
        body(out);
        EXPECT_FALSE(out.hasFailed());
        return bytes();
    }
    /// Adds bytes at the buffer's position, as a stored form written by hand.
    void put(const Bytes& bytes)
    {
        if (bytes.empty())
            return;
        MemoryOutputStream stream(&m_buffer);
        stream.write(bytes.data(), unsigned(bytes.size()));
    }
    /// Reads from the start; answers whether the adapter stayed sound.
    template <class Body> bool read(Body&& body)
    {
        m_buffer.seek(0);
        MemoryInputStream stream(&m_buffer);
        In in(&stream, m_table);
        body(in);
        m_unread = stream.getAvailable();
        return !in.hasFailed();
    }

    Bytes bytes() const { return Bytes(m_buffer.getData(), m_buffer.getData() + m_buffer.getSize()); }
    /// Bytes the last `read` left behind.
    unsigned int unread() const { return m_unread; }

private:
    GrowableMemoryBuffer m_buffer;
    std::vector<Item*>* m_table;
    unsigned int m_unread = 0;
};

using StoredForm = BasicStoredForm<MemoryOut, MemoryIn>;

/// An item that refers to no others, stored with references left out; event handlers go as
/// `mode` says on both sides.
class PlainItemForm {
public:
    Bytes write(Item* item, SerializeAdapter::EventHandlerMode mode = SerializeAdapter::kEventHandlersOmitted)
    {
        return m_form.write([&](SerializeOutputAdapter& out) {
            out.setEventHandlerMode(mode);
            item->serialize(&out);
        });
    }
    /// True when the item read exactly what was written.
    bool read(Item* item, SerializeAdapter::EventHandlerMode mode = SerializeAdapter::kEventHandlersOmitted)
    {
        const bool sound = m_form.read([&](SerializeInputAdapter& in) {
            in.setEventHandlerMode(mode);
            item->serialize(&in);
        });
        return sound && m_form.unread() == 0;
    }

private:
    StoredForm m_form;
};

} // namespace kvr::test
