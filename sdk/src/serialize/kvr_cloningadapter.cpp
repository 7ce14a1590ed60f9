#include "serialize/kvr_cloningadapter.h"

#include "kvr_debug.h"
#include "kvr_item.h"
#include "serialize/kvr_memorystream.h"

#include <new>

namespace kvr {

namespace {

constexpr unsigned short kContentFileVersion = 0x1503;
constexpr bool kQuickMode = true;
constexpr bool kCloning = true;

} // namespace

// --- Output ----------------------------------------------------------------------------------

CloneOutputAdapter::CloneOutputAdapter(OutputStream* stream)
    : SerializeOutputAdapter(stream, nullptr, defaultFilter(), kQuickMode, kCloning)
{
}

unsigned int CloneOutputAdapter::writeItem(Item*, bool, const String&) { return 0; }

int CloneOutputAdapter::writeAllItems(const ItemContainer*, bool) { return 0; }

unsigned int CloneOutputAdapter::writeReference(Item* item)
{
    writeAddress(item);
    return tokenOf(item);
}

void CloneOutputAdapter::writeReferenceInline(Item* item)
{
    writeAddress(item);
    if (item)
        item->serialize(this);
}

const SerializedItem* CloneOutputAdapter::getSerializedItem(const Item*) { return nullptr; }

// --- Input -----------------------------------------------------------------------------------

CloneInputAdapter::CloneInputAdapter(InputStream* stream)
    : SerializeInputAdapter(stream, nullptr, kQuickMode, kCloning)
{
}

Item* CloneInputAdapter::readItem(unsigned int, ItemContainer*) { return nullptr; }

Item* CloneInputAdapter::readItem(const String&, ItemContainer*) { return nullptr; }

void CloneInputAdapter::readAllItems(ItemContainer*) { }

Item* CloneInputAdapter::readReference() { return static_cast<Item*>(readAddress()); }

void CloneInputAdapter::readReferenceInline(Item* target)
{
    const bool written = readAddress() != nullptr;
    if (!target) {
        if (written)
            fail("inline data without an item to read it");
        return;
    }
    if (written)
        target->serialize(this);
}

Item* CloneInputAdapter::readReferenceInline()
{
    const Item* source = static_cast<const Item*>(readAddress());
    if (!source || hasFailed())
        return nullptr;
    Item* item = source->createNewInstance();
    if (!item) {
        // The data that follows belongs to the item that could not be made.
        fail("an inline item of a class that cannot be made");
        return nullptr;
    }
    item->serialize(this);
    if (hasFailed()) {
        delete item;
        return nullptr;
    }
    return item;
}

unsigned short CloneInputAdapter::getFileVersion() { return kContentFileVersion; }

const SerializedItem* CloneInputAdapter::getItem(const String&, bool) { return nullptr; }

const SerializedItem* CloneInputAdapter::getItem(unsigned int, bool) { return nullptr; }

// --- The cloning object ----------------------------------------------------------------------

CloningAdapter* CloningAdapter::getInstance()
{
    // Constant-initialised storage: loading allocates nothing, and the object is never
    // destroyed, so exit does not reach the application's allocator.
    alignas(CloningAdapter) static unsigned char s_storage[sizeof(CloningAdapter)];
    static CloningAdapter* s_instance = nullptr;
    if (!s_instance)
        s_instance = ::new (static_cast<void*>(s_storage)) CloningAdapter();
    return s_instance;
}

CloningAdapter::CloningAdapter()
{
    MemoryManager::registerFlushableObject(this);
    initialize();
}

CloningAdapter::~CloningAdapter()
{
    shutdown();
    MemoryManager::unregisterFlushableObject(this);
}

void CloningAdapter::initialize()
{
    m_buffer = KVR_NEW GrowableMemoryBuffer(kInitialBufferSize);
    if (m_buffer) {
        m_outputStream = KVR_NEW MemoryOutputStream(m_buffer);
        m_inputStream = KVR_NEW MemoryInputStream(m_buffer);
    }
    if (m_outputStream)
        m_output = KVR_NEW CloneOutputAdapter(m_outputStream);
    if (m_inputStream)
        m_input = KVR_NEW CloneInputAdapter(m_inputStream);
}

void CloningAdapter::shutdown()
{
    delete m_output;
    delete m_input;
    delete m_outputStream;
    delete m_inputStream;
    delete m_buffer;
    m_output = nullptr;
    m_input = nullptr;
    m_outputStream = nullptr;
    m_inputStream = nullptr;
    m_buffer = nullptr;
}

void CloningAdapter::flush(int)
{
    // A flush from inside a clone (an allocation that ran short) must not pull the buffer away.
    if (!m_cloning)
        shutdown();
}

Item* CloningAdapter::clone(Item* item)
{
    if (!item)
        return nullptr;
    if (m_cloning) {
        KVR_ERROR("CloningAdapter::clone - an item cannot be cloned while another one is");
        return nullptr;
    }
    if (!m_buffer)
        initialize();
    if (!m_output || !m_input) {
        KVR_ERROR("CloningAdapter::clone - out of memory");
        shutdown();
        return nullptr;
    }
    m_cloning = true;
    m_buffer->seek(0);
    m_output->writeReferenceInline(item);
    Item* copy = nullptr;
    if (!m_output->hasFailed()) {
        m_buffer->seek(0);
        copy = m_input->readReferenceInline();
    }
    m_cloning = false;
    const char* failure = m_output->hasFailed() ? m_output->getFailure() : m_input->getFailure();
    if (failure) {
        KVR_ERROR("CloningAdapter::clone - the " << item->getClassName() << " did not copy: " << failure);
        delete copy;
        // The adapters remember their failure; the next clone starts with fresh ones.
        shutdown();
        return nullptr;
    }
    return copy;
}

} // namespace kvr
