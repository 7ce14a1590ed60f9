#pragma once

#include "serialize/kvr_serializeadapter.h"

namespace kvr {

class EventHandler;
class Frame;
class Item;
class ItemContainer;
class Matrix;
class OBB;
class OutputStream;
class Plane;
class Point;
class SerializeFilter;
class SerializedItem;
class String;
class Tuple;
class Vector;

/// The typed writing interface that every item's `serialize(SerializeOutputAdapter*)` writes its
/// fields through, in a fixed order. Integers are big-endian; a Real is the IEEE single,
/// big-endian, or in quick mode the machine's own four bytes. What a reference becomes is the
/// business of the concrete adapter (a file entry, or an address in a copy).
///
/// Every typed write goes to the stream at its current position and has no other effect; when
/// the stream fails, or there is none, the adapter remembers the failure (`hasFailed`).
class KVR_API SerializeOutputAdapter : public SerializeAdapter {
    KVR_ALLOCATION_OPERATORS("SerializeOutputAdapter")

public:
    /// Passed as the filter, makes the adapter create a default filter of its own.
    static SerializeFilter* defaultFilter() { return reinterpret_cast<SerializeFilter*>(~std::size_t(0)); }

    /// Forgets the stream (set to null); the stream is neither closed nor deleted.
    void close() override;
    /// Writes a whole item as an entry of its own and answers its identifier.
    virtual unsigned int writeItem(Item* item, bool recursive, const String& name) = 0;
    /// Writes every item of the container that the filter accepts; answers how many it passed on.
    virtual int writeAllItems(const ItemContainer* container, bool recursive) = 0;
    /// Writes a reference to an item that exists on its own; answers the identifier written.
    virtual unsigned int writeReference(Item* item) = 0;
    /// Writes the item itself at this place, as a part of the referring item: a class id or
    /// the item's address in front, then the item's own `serialize`.
    virtual void writeReferenceInline(Item* item) = 0;
    /// Does not close or delete the stream.
    ~SerializeOutputAdapter() override;

    OutputStream* getStream() const { return m_stream; }
    SerializeFilter* getFilter() const { return m_filter; }
    /// Installs a filter and hands the previous one, and its ownership, back. `defaultFilter()`
    /// and null both install a new default filter.
    SerializeFilter* setFilter(SerializeFilter* filter);

    void writeInt8(const char& value);
    void writeUInt8(const unsigned char& value);
    void writeInt16(const short& value);
    void writeUInt16(const unsigned short& value);
    void writeInt32(const int& value);
    void writeUInt32(const unsigned int& value);
    /// One byte, 1 or 0.
    void writeBool(const bool& value);
    void writeReal(const float& value);
    /// A UInt32 length n, then, when n > 0, the n characters and a zero byte.
    void writeString(const String& value);
    void writeTuple(const Tuple& value);
    void writePoint(const Point& value);
    void writeVector(const Vector& value);
    /// a, b, c, d of the plane a x + b y + c z + d = 0.
    void writePlane(const Plane& value);
    /// Nine Reals, row by row.
    void writeMatrix(const Matrix& value);
    /// The origin, then the rotation: twelve Reals.
    void writeFrame(const Frame& value);
    /// The base, the extent, the origin: fifteen Reals.
    void writeOBB(const OBB& value);
    /// The bytes as they are, without a length.
    void writeData(const unsigned char* data, unsigned int count);
    void writeSerializedItemIdentifier(unsigned int identifier);
    /// A class id.
    void writeObjectCapability(unsigned int classId);
    /// A whole address in the machine's own form: meaningful only inside the writing process,
    /// so only the clone adapters carry it. A file carries a 32-bit token instead.
    void writeAddress(const void* address);
    /// An event handler's identity word. A file holds a UInt32: the handler's process-wide
    /// token when the adapter stores event handlers (`storesEventHandlers`), else 0; only the
    /// writing process can resolve it. A clone adapter carries the whole pointer. Read it back
    /// with `SerializeInputAdapter::readEventHandler`.
    void writeEventHandler(const EventHandler* handler);

protected:
    /// Takes ownership of the filter; `defaultFilter()` (and null) make a default filter.
    SerializeOutputAdapter(OutputStream* stream, SerializeModule* module, SerializeFilter* filter = defaultFilter(),
        bool quickMode = false, bool cloning = false);

    /// The adapter's record of an item it has written or listed, or null.
    virtual const SerializedItem* getSerializedItem(const Item* item) = 0;

    void writeBytes(const unsigned char* data, unsigned int count);
    /// The process-wide token of an address: non-zero for a non-null address and the same for
    /// as long as the address is known, so files written side by side agree on it.
    static unsigned int tokenOf(const void* address);

    friend class SerializeModule;

private:
    OutputStream* m_stream;
    SerializeFilter* m_filter = nullptr;
};

} // namespace kvr
