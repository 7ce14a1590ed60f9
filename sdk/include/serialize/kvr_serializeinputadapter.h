#pragma once

#include "serialize/kvr_serializeadapter.h"

namespace kvr {

class EventHandler;
class Frame;
class GrowableMemoryBuffer;
class InputStream;
class Item;
class ItemContainer;
class Matrix;
class OBB;
class Plane;
class Point;
class SerializedItem;
class String;
class Vector;

/// The typed reading interface that every item's `serialize(SerializeInputAdapter*)` reads its
/// fields back through, exactly as they were written.
///
/// Reading is safe on any bytes: a read that the stream cannot satisfy yields 0 (or an empty
/// value) and marks the adapter failed, and after a failure every read yields 0 without
/// touching the stream. A string's length, and every count an item reads with `readCount`,
/// is bounded by the bytes that the stream still holds. An item's `serialize` checks what it
/// reads with `readCount`, `checkIndex` and `readReferenceTo`, and needs no checks of its own.
class KVR_API SerializeInputAdapter : public SerializeAdapter {
    KVR_ALLOCATION_OPERATORS("SerializeInputAdapter")

public:
    /// How the binary reader finds the item a reference names (values fixed by the format).
    enum SerializeItemInputScheme : int {
        kShareByIdentifier = 0,
        /// A reference without a name yields null.
        kShareByName = 1,
        /// By name when the reference has one, else by identifier.
        kShareByNameOrIdentifier = 2,
        /// Every reference yields null.
        kShareNothing = 3,
    };
    static constexpr unsigned int kInitialStringCapacity = 128;

    /// Forgets the stream (set to null); the stream is neither closed nor deleted.
    void close() override;
    virtual void setItemSharingScheme(SerializeItemInputScheme scheme) { m_scheme = scheme; }
    virtual SerializeItemInputScheme getItemSharingScheme() { return m_scheme; }
    virtual Item* readItem(unsigned int identifier, ItemContainer* target) = 0;
    virtual Item* readItem(const String& name, ItemContainer* target) = 0;
    virtual void readAllItems(ItemContainer* target) = 0;
    /// The item a reference names, or null when it cannot be resolved; the caller checks its
    /// class (`readReferenceTo` does both).
    virtual Item* readReference() = 0;
    /// Reads inline data into an existing item.
    virtual void readReferenceInline(Item* target) = 0;
    /// Makes the item that inline data describes and lets it read itself; null when none can
    /// be made or the item failed to read (it is then reported and deleted).
    virtual Item* readReferenceInline() = 0;
    ~SerializeInputAdapter() override;

    Item* readItem(const char* name, ItemContainer* target);

    InputStream* getStream() const { return m_stream; }
    /// Receives a `SerializeInputEvent` for every item the adapter creates; not owned.
    void setEventHandler(EventHandler* handler) { m_eventHandler = handler; }
    EventHandler* getEventHandler() const { return m_eventHandler; }
    /// Receives the `UserDataEvent`s of user data stored as text; not owned.
    void setUserDataEventHandler(EventHandler* handler) { m_userDataEventHandler = handler; }
    EventHandler* getUserDataEventHandler() const { return m_userDataEventHandler; }
    /// Room of the scratch buffer that strings are read into.
    unsigned int getStringBufferCapacity() const { return m_stringCapacity; }
    /// Reals in the stream are eight-byte doubles (older files); set from the file header.
    bool areRealsDoubles() const { return m_doubles; }
    virtual unsigned short getFileVersion() = 0;

    char readInt8();
    unsigned char readUInt8();
    short readInt16();
    unsigned short readUInt16();
    int readInt32();
    unsigned int readUInt32();
    /// Any non-zero byte reads as true.
    bool readBool();
    float readReal();
    void readReal(float& value) { value = readReal(); }
    /// A length that the stream cannot hold, or text without its zero byte, fails the adapter
    /// and yields the empty string.
    String readString();
    Point readPoint();
    void readPoint(Point& value);
    Vector readVector();
    void readVector(Vector& value);
    Plane readPlane();
    void readPlane(Plane& value);
    /// Starts from the identity and overwrites all nine entries.
    Matrix readMatrix();
    void readMatrix(Matrix& value);
    Frame readFrame();
    void readFrame(Frame& value);
    /// A negative extent fails the adapter and yields the default box.
    void readOBB(OBB& value);
    /// Answers `count`, or 0 for a short read, which also fails the adapter and zeroes `data`.
    int readData(unsigned char* data, unsigned int count);
    unsigned int readSerializedItemIdentifier();
    void readSerializedItemIdentifier(unsigned int& identifier) { identifier = readSerializedItemIdentifier(); }
    unsigned int readObjectCapability();
    void readObjectCapability(unsigned int& classId) { classId = readObjectCapability(); }
    /// The counterpart of `SerializeOutputAdapter::writeAddress`.
    void* readAddress();
    /// The counterpart of `SerializeOutputAdapter::writeEventHandler`. The word is always read;
    /// `handler` is set from it only when the adapter stores event handlers, and is left alone
    /// otherwise. A token that this process does not know sets it to null.
    void readEventHandler(EventHandler*& handler);
    /// Makes sure that an item that `readReference` returned has read all of its data, for a
    /// caller that looks into it at once (`SerializeUtils::readElementReference`). A reader
    /// may hand out an item whose data follows later, to bound the depth to which one file can
    /// lead it; this reads it now. False when that cannot be done (the adapter then fails).
    virtual bool completeItem(Item* item);

    /// Reads a UInt32 count of elements of which each takes at least `bytesPerElement` bytes in
    /// the stream, and answers it when the stream can hold that many; otherwise fails the
    /// adapter and answers 0. Use it for every count that decides an allocation or a loop.
    unsigned int readCount(unsigned int bytesPerElement);
    /// The same check for a count read some other way (an Int32, a UInt16).
    bool checkCount(unsigned long long count, unsigned int bytesPerElement);
    /// True when 0 <= index < size; otherwise fails the adapter.
    bool checkIndex(long long index, unsigned long long size);
    /// True when the item is null or has the class (`hasCapability`); otherwise fails the adapter.
    bool checkClass(const Item* item, unsigned int classId);
    /// A reference to an item of class `T`, or null: a resolved item of another class fails
    /// the adapter.
    template <class T> T* readReferenceTo()
    {
        Item* item = readReference();
        return checkClass(item, T::classID()) ? static_cast<T*>(item) : nullptr;
    }

protected:
    SerializeInputAdapter(InputStream* stream, SerializeModule* module, bool quickMode = false, bool cloning = false);

    void setRealsAreDoubles(bool doubles) { m_doubles = doubles; }
    virtual const SerializedItem* getItem(const String& name, bool read) = 0;
    virtual const SerializedItem* getItem(unsigned int identifier, bool read) = 0;

    friend class SerializeModule;

    /// Fills `data` with `count` bytes, or with zeros when they did not all come (false).
    bool readBytes(unsigned char* data, unsigned int count);

private:
    bool growStringBuffer(unsigned int needed);
    /// Sets `m_memory` from the stream, once.
    void lookAtStream();
    /// The bytes between the stream's position and its end, or `InputStream::kUnknownAvailable`.
    unsigned long available();

    InputStream* m_stream;
    /// The buffer of a plain `MemoryInputStream`, read directly: most values are a few bytes, and
    /// the stream's virtual read would cost more than the copy. Null for any other stream. The
    /// stream is looked at on the first read, since a derived adapter may hand its own stream
    /// to the constructor before that stream is made.
    GrowableMemoryBuffer* m_memory = nullptr;
    bool m_streamKnown = false;
    SerializeItemInputScheme m_scheme = kShareByNameOrIdentifier;
    unsigned int m_stringCapacity = 0;
    char* m_stringBuffer = nullptr;
    bool m_doubles = false;
    EventHandler* m_eventHandler = nullptr;
    EventHandler* m_userDataEventHandler = nullptr;
};

} // namespace kvr
