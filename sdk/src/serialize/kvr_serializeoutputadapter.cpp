/*
 * Writes typed values to a stream in the layout the input adapter reads back. Composite values
 * break down into scalars, and the scalars end in writeBytes(), which is the one place that
 * touches the stream and marks the adapter as failed. The field order in each method is the stored
 * format, so a change here needs the same change in the reader. The adapter owns its filter but
 * not its stream, and it is registered with its module from construction to destruction.
 */
#include "serialize/kvr_serializeoutputadapter.h"

#include "kvr_frame.h"
#include "kvr_matrix.h"
#include "kvr_obb.h"
#include "kvr_plane.h"
#include "kvr_remotedebug.h"
#include "kvr_serializebytes.h"
#include "kvr_string.h"
#include "kvr_tuple.h"
#include "serialize/kvr_outputstream.h"
#include "serialize/kvr_serializefilter.h"
#include "serialize/kvr_serializemodule.h"

namespace kvr {

using namespace serialize;

SerializeOutputAdapter::SerializeOutputAdapter(
    OutputStream* stream, SerializeModule* module, SerializeFilter* filter, bool quickMode, bool cloning)
    : SerializeAdapter(module, quickMode, cloning)
    , m_stream(stream)
{
    // setFilter() hands back the filter it replaces, and whoever calls it has to delete that one.
    SerializeFilter* previous = setFilter(filter);
    delete previous;
    if (module)
        module->addOutputAdapter(this);
}

SerializeOutputAdapter::~SerializeOutputAdapter()
{
    SerializeOutputAdapter::close();
    delete m_filter;
    if (SerializeModule* module = getModule())
        module->removeOutputAdapter(this);
}

void SerializeOutputAdapter::close() { m_stream = nullptr; }

// Takes ownership of the new filter and gives the previous one to the caller.
SerializeFilter* SerializeOutputAdapter::setFilter(SerializeFilter* filter)
{
    SerializeFilter* previous = m_filter;
    // The adapter never calls through a null filter: null means the default, as the marker does.
    if (!filter || filter == defaultFilter()) {
        // A fresh object replaces the marker, so the marker itself never gets into m_filter, which
        // the destructor deletes.
        filter = KVR_NEW SerializeFilter();
        if (!filter)
            fail("out of memory for the default filter");
    }
    m_filter = filter;
    return previous;
}

// Problems are recorded through fail() and not returned, so callers can write a run of values and
// test for failure once.
void SerializeOutputAdapter::writeBytes(const unsigned char* data, unsigned int count)
{
    if (!m_stream) {
        fail("write without a stream");
        return;
    }
    const int written = m_stream->write(data, count);
    // File streams answer the bytes written, memory streams 0; both remember a failure.
    if (written < 0 || m_stream->hasFailed())
        fail("the stream refused a write");
}

void SerializeOutputAdapter::writeInt8(const char& value)
{
    const unsigned char byte = static_cast<unsigned char>(value);
    writeBytes(&byte, 1);
}

void SerializeOutputAdapter::writeUInt8(const unsigned char& value) { writeBytes(&value, 1); }

void SerializeOutputAdapter::writeInt16(const short& value) { writeUInt16(static_cast<unsigned short>(value)); }

void SerializeOutputAdapter::writeUInt16(const unsigned short& value)
{
    unsigned char bytes[2];
    putBigEndian16(bytes, value);
    writeBytes(bytes, sizeof(bytes));
}

void SerializeOutputAdapter::writeInt32(const int& value) { writeUInt32(static_cast<unsigned int>(value)); }

void SerializeOutputAdapter::writeUInt32(const unsigned int& value)
{
    unsigned char bytes[4];
    putBigEndian32(bytes, value);
    writeBytes(bytes, sizeof(bytes));
}

void SerializeOutputAdapter::writeBool(const bool& value)
{
    // One byte of 1 or 0, whatever size and form a bool has on the host.
    const unsigned char byte = value ? 1 : 0;
    writeBytes(&byte, 1);
}

void SerializeOutputAdapter::writeReal(const float& value)
{
    // Quick mode copies the float in host order; otherwise the bits go out big-endian, so 1.0f,
    // which is 0x3F800000, is stored as 3F 80 00 00.
    unsigned char bytes[4];
    if (isQuickMode())
        std::memcpy(bytes, &value, sizeof(bytes));
    else
        putBigEndian32(bytes, bitCast<std::uint32_t>(value));
    writeBytes(bytes, sizeof(bytes));
}

void SerializeOutputAdapter::writeData(const unsigned char* data, unsigned int count) { writeBytes(data, count); }

void SerializeOutputAdapter::writeSerializedItemIdentifier(unsigned int identifier) { writeUInt32(identifier); }

void SerializeOutputAdapter::writeObjectCapability(unsigned int classId) { writeUInt32(classId); }

void SerializeOutputAdapter::writeAddress(const void* address)
{
    // Size and order are those of the host's pointers: 8 bytes on a 64-bit platform.
    unsigned char bytes[sizeof(address)];
    std::memcpy(bytes, &address, sizeof(bytes));
    writeBytes(bytes, sizeof(bytes));
}

// Cloning stays within one process, so the pointer itself is stored. Otherwise a 32-bit key stands
// for it, or 0 when handlers are not stored; the field is written in either case, so the reader
// finds the same layout.
void SerializeOutputAdapter::writeEventHandler(const EventHandler* handler)
{
    if (isCloningAdapter())
        writeAddress(handler);
    else
        writeUInt32(storesEventHandlers() ? tokenOf(handler) : 0u);
}

// The key that readEventHandler() gives to RemoteDebug::findAddress() to get the address back.
unsigned int SerializeOutputAdapter::tokenOf(const void* address) { return RemoteDebug::getKey(address); }

void SerializeOutputAdapter::writeString(const String& value)
{
    const unsigned int length = static_cast<unsigned int>(value.getLength());
    writeUInt32(length);
    // The added one is the terminating zero, which readString() checks. An empty string writes its
    // length and nothing else.
    if (length > 0)
        writeBytes(reinterpret_cast<const unsigned char*>(value.getArray()), length + 1);
}

// Shared by points and vectors, which therefore have the same layout: x, y, z.
void SerializeOutputAdapter::writeTuple(const Tuple& value)
{
    writeReal(value.getX());
    writeReal(value.getY());
    writeReal(value.getZ());
}

void SerializeOutputAdapter::writePoint(const Point& value) { writeTuple(value); }

void SerializeOutputAdapter::writeVector(const Vector& value) { writeTuple(value); }

void SerializeOutputAdapter::writePlane(const Plane& value)
{
    writeReal(value.getA());
    writeReal(value.getB());
    writeReal(value.getC());
    writeReal(value.getD());
}

void SerializeOutputAdapter::writeMatrix(const Matrix& value)
{
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            writeReal(value.get(row, column));
}

void SerializeOutputAdapter::writeFrame(const Frame& value)
{
    // Origin before base, the order readFrame() expects.
    writePoint(value.getOrigin());
    writeMatrix(value.getBase());
}

void SerializeOutputAdapter::writeOBB(const OBB& value)
{
    // Base, extent, origin: readOBB() reads them in this order.
    writeMatrix(value.getBase());
    writeVector(value.getExtent());
    writePoint(value.getOrigin());
}

} // namespace kvr
