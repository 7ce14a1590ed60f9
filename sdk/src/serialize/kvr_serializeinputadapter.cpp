/*
 * Turns a byte stream into typed values. The scalar readers go through readBytes(), which copies
 * straight out of a plain memory stream and otherwise calls the stream's read(). A value that
 * comes short marks the adapter as failed and reads as zero, and while the adapter is failed
 * nothing more is taken from the stream, so a caller may read a run of values and test hasFailed()
 * once at the end. Counts and indices found in the data go through checkCount() and checkIndex()
 * before use. The adapter registers with its module on construction and never deletes its stream.
 */
#include "serialize/kvr_serializeinputadapter.h"

#include "kvr_debug.h"
#include "kvr_remotedebug.h"
#include "kvr_serializebytes.h"
#include "serialize/kvr_inputstream.h"
#include "serialize/kvr_memorystream.h"
#include "serialize/kvr_serializemodule.h"

#include <typeinfo>

namespace kvr {

using namespace serialize;

namespace {

constexpr const char* kStringBufferTag = "SerializeInputAdapterData";

} // namespace

SerializeInputAdapter::SerializeInputAdapter(InputStream* stream, SerializeModule* module, bool quickMode, bool cloning)
    : SerializeAdapter(module, quickMode, cloning)
    , m_stream(stream)
{
    growStringBuffer(kInitialStringCapacity);
    if (module)
        module->addInputAdapter(this);
}

SerializeInputAdapter::~SerializeInputAdapter()
{
    SerializeInputAdapter::close();
    if (m_stringBuffer)
        MemoryManager::deallocate(m_stringBuffer);
    // The module is null here if none was given or if the module was destroyed first and detached
    // this adapter.
    if (SerializeModule* module = getModule())
        module->removeInputAdapter(this);
}

void SerializeInputAdapter::close()
{
    m_stream = nullptr;
    m_memory = nullptr;
    m_streamKnown = true;
}

// Runs once, at the first read or size query, and caches the buffer of a memory stream for the
// short path in readBytes().
void SerializeInputAdapter::lookAtStream()
{
    m_streamKnown = true;
    // Only the class itself: a class derived from it may read differently.
    if (m_stream && typeid(*m_stream) == typeid(MemoryInputStream))
        m_memory = static_cast<MemoryInputStream*>(m_stream)->getBuffer();
}

// Bytes left to read; 0 without a stream, so that checkCount() then refuses a count above zero.
unsigned long SerializeInputAdapter::available()
{
    if (!m_streamKnown)
        lookAtStream();
    if (m_memory)
        return m_memory->getSize() - m_memory->tell();
    return m_stream ? m_stream->getAvailable() : 0;
}

// Makes room for a string of needed bytes. Doubling keeps reallocations rare: with a capacity of
// 100, a need of 101 gives 200, while a need of 500 gives 500.
bool SerializeInputAdapter::growStringBuffer(unsigned int needed)
{
    if (needed <= m_stringCapacity)
        return true;
    // The old content is dropped, so a fresh block serves as well as a reallocation.
    const unsigned long long doubled = 2ull * m_stringCapacity;
    const unsigned long long wanted = doubled > needed ? doubled : needed;
    // Where doubling would pass 32 bits, the exact need is taken instead.
    const unsigned int capacity = wanted > 0xFFFFFFFFu ? needed : unsigned(wanted);
    char* buffer = static_cast<char*>(MemoryManager::allocate(capacity, __FILE__, __LINE__, kStringBufferTag));
    if (!buffer) {
        KVR_ERROR("CloneInputAdapter::growStringBuffer(): Out of memory");
        return false;
    }
    // The old block goes only after the new one is there, so a failed allocation leaves buffer and
    // capacity matching.
    if (m_stringBuffer)
        MemoryManager::deallocate(m_stringBuffer);
    m_stringBuffer = buffer;
    m_stringCapacity = capacity;
    return true;
}

// Fills data with exactly count bytes or with zeros, and returns whether the bytes came whole.
// Callers may thus use the buffer without testing the result.
bool SerializeInputAdapter::readBytes(unsigned char* data, unsigned int count)
{
    if (count == 0)
        return true;
    // What the memory stream's read would do when the bytes are all there.
    if (!m_streamKnown)
        lookAtStream();
    if (m_memory && !hasFailed()) {
        const unsigned int position = m_memory->tell();
        // Compared by subtraction, because position + count could wrap. Too few bytes fall through
        // to the general path, which reports the failure.
        if (count <= m_memory->getSize() - position) {
            std::memcpy(data, m_memory->getData() + position, count);
            m_memory->seek(position + count);
            return true;
        }
    }
    unsigned int got = 0;
    if (!hasFailed()) {
        if (!m_stream) {
            fail("read without a stream");
        } else {
            const int result = m_stream->read(data, count);
            // The stream's answer is clamped to 0..count: an error of -1 counts as 0 bytes, so it
            // cannot turn into a huge unsigned number.
            got = result < 0 ? 0 : (unsigned(result) > count ? count : unsigned(result));
            if (got < count)
                fail("the stream ended inside a value");
        }
    }
    // A value that did not come whole is no value: it reads as zero.
    if (got < count)
        std::memset(data, 0, count);
    return got == count;
}

char SerializeInputAdapter::readInt8() { return static_cast<char>(readUInt8()); }

unsigned char SerializeInputAdapter::readUInt8()
{
    unsigned char byte;
    readBytes(&byte, 1);
    return byte;
}

short SerializeInputAdapter::readInt16() { return static_cast<short>(readUInt16()); }

unsigned short SerializeInputAdapter::readUInt16()
{
    unsigned char bytes[2];
    readBytes(bytes, sizeof(bytes));
    return getBigEndian16(bytes);
}

int SerializeInputAdapter::readInt32() { return static_cast<int>(readUInt32()); }

unsigned int SerializeInputAdapter::readUInt32()
{
    unsigned char bytes[4];
    readBytes(bytes, sizeof(bytes));
    return getBigEndian32(bytes);
}

bool SerializeInputAdapter::readBool() { return readUInt8() != 0; }

// Has to mirror writeReal(): quick mode holds the float's bytes in host order, the normal mode
// holds them big-endian. With m_doubles set, the normal mode takes eight bytes per real instead of
// four.
float SerializeInputAdapter::readReal()
{
    if (isQuickMode()) {
        unsigned char bytes[4];
        readBytes(bytes, sizeof(bytes));
        float value;
        std::memcpy(&value, bytes, sizeof(value));
        return value;
    }
    if (m_doubles) {
        unsigned char bytes[8];
        readBytes(bytes, sizeof(bytes));
        // A stored double beyond the float range becomes the largest float, not infinity.
        const double value = bitCast<double>(getBigEndian64(bytes));
        // The largest float written as a double. The comparisons come before the conversion
        // because converting an out-of-range double is undefined; a NaN passes both and stays NaN.
        constexpr double kLargestFloat = 3.4028234663852886e38;
        if (value > kLargestFloat)
            return static_cast<float>(kLargestFloat);
        if (value < -kLargestFloat)
            return static_cast<float>(-kLargestFloat);
        return static_cast<float>(value);
    }
    unsigned char bytes[4];
    readBytes(bytes, sizeof(bytes));
    return bitCast<float>(getBigEndian32(bytes));
}

// Answers count or 0, never a partial length; after a 0 the buffer holds zeros.
int SerializeInputAdapter::readData(unsigned char* data, unsigned int count)
{
    if (readBytes(data, count))
        return static_cast<int>(count);
    return 0;
}

unsigned int SerializeInputAdapter::readSerializedItemIdentifier() { return readUInt32(); }

unsigned int SerializeInputAdapter::readObjectCapability() { return readUInt32(); }

// The raw pointer as writeAddress() stored it, in host size and order, so it has a meaning only
// within the same process.
void* SerializeInputAdapter::readAddress()
{
    unsigned char bytes[sizeof(void*)];
    readBytes(bytes, sizeof(bytes));
    void* address;
    std::memcpy(&address, bytes, sizeof(address));
    return address;
}

void SerializeInputAdapter::readEventHandler(EventHandler*& handler)
{
    // The stored value is read even when handlers are not wanted, to keep the stream in step; the
    // caller's handler then stays unchanged. Cloning data holds a pointer, other data a 32-bit
    // key.
    void* stored = isCloningAdapter() ? readAddress() : RemoteDebug::findAddress(readUInt32());
    if (storesEventHandlers())
        handler = static_cast<EventHandler*>(stored);
}

bool SerializeInputAdapter::completeItem(Item*) { return !hasFailed(); }

// Tells whether count elements can still be in the stream, so that a damaged count is refused
// before memory is set aside for it. A stream that does not know its remaining size lets the count
// pass.
bool SerializeInputAdapter::checkCount(unsigned long long count, unsigned int bytesPerElement)
{
    if (hasFailed())
        return false;
    const unsigned long left = available();
    if (left == InputStream::kUnknownAvailable)
        return true;
    // Each element takes at least one byte, so no count passes the bytes that are left.
    const unsigned long long perElement = bytesPerElement > 0 ? bytesPerElement : 1;
    // Division, since count * perElement could overflow. With 10 bytes left and 4 per element, 10
    // / 4 = 2, so a count of 2 passes and 3 fails.
    if (count > left / perElement) {
        fail("a count that the stored data cannot hold");
        return false;
    }
    return true;
}

// A refused count comes back as 0, so a loop over it simply does not run.
unsigned int SerializeInputAdapter::readCount(unsigned int bytesPerElement)
{
    const unsigned int count = readUInt32();
    return checkCount(count, bytesPerElement) ? count : 0;
}

// Accepts 0 to size - 1; an empty container accepts no index.
bool SerializeInputAdapter::checkIndex(long long index, unsigned long long size)
{
    if (index >= 0 && static_cast<unsigned long long>(index) < size)
        return true;
    fail("an index outside its container");
    return false;
}

} // namespace kvr
