/*
 * Receives the parser's callbacks for an element and turns them into named items and user data.
 * The base reader ignores each callback, so a subclass overrides just those it needs. An item
 * reader gathers the text of its userdata children as each one ends, and reports it to the
 * module's event handler at its own end. Items go to the module's output container, or stay with
 * the reader until they are released.
 */
#include "reader/kvr_tagreader.h"
#include "reader/kvr_itemtagreader.h"
#include "reader/kvr_readermodule.h"
#include "reader/kvr_userdatatagreader.h"
#include "reader/kvr_xmlnumbers.h"

#include "kvr_eventhandler.h"
#include "kvr_itemcontainer.h"
#include "kvr_userdataevent.h"

#include <climits>
#include <cmath>

namespace kvr {

// --- TagReader ---------------------------------------------------------------------------------

TagReader::~TagReader() = default;

void TagReader::onBegin() { }
void TagReader::onEnd() { }
void TagReader::onChildBegin(String, TagReader*) { }
void TagReader::onChildEnd(String, TagReader*) { }
void TagReader::onAttribute(String, bool) { }
void TagReader::onAttribute(String, int, int*) { }
void TagReader::onAttribute(String, int, float*) { }
// The parser delivers a lone number as a float and then as an int, so a reader overrides the
// overload whose type it wants.
void TagReader::onAttribute(String, int) { }
void TagReader::onAttribute(String, float) { }
void TagReader::onAttribute(String, String) { }
void TagReader::onContents(float) { }
void TagReader::onContents(String) { }
void TagReader::onCData(String) { }

namespace {

// The registry's reader for the path, asked without another copy of the path.
TagReader* registeredReader(const TagReader& reader, const String& path)
{
    ReaderModule* module = reader.getReaderModule();
    return module ? module->getTagReader(path.getArray()) : nullptr;
}

} // namespace

TagReader* TagReader::getTagReader(String path) { return registeredReader(*this, path); }

// Casting NaN or an out-of-range float is undefined, so those are settled first: NaN gives 0, 3e9
// gives INT_MAX.
int TagReader::toInt(float value)
{
    // 2^31 is exact in single precision, and every float below it truncates into the int range.
    constexpr float kTwoTo31 = 2147483648.0f;
    if (std::isnan(value))
        return 0;
    if (value >= kTwoTo31)
        return INT_MAX;
    if (value < -kTwoTo31)
        return INT_MIN;
    return static_cast<int>(value);
}

// --- ItemTagReader -----------------------------------------------------------------------------

ItemTagReader::ItemTagReader(const ItemTagReader& other)
    : TagReader(other)
    , m_name(other.m_name)
    , m_userData(other.m_userData)
{
}

// The held item is not copied, since both readers would then delete it.
ItemTagReader& ItemTagReader::operator=(const ItemTagReader& other)
{
    TagReader::operator=(other);
    m_name = other.m_name;
    m_userData = other.m_userData;
    return *this;
}

ItemTagReader::~ItemTagReader() { delete m_heldItem; }

void ItemTagReader::onAttribute(String name, String value)
{
    if (name == "name")
        m_name = value;
    TagReader::onAttribute(name, value);
}

void ItemTagReader::onChildEnd(String name, TagReader* child)
{
    // Matching by identity makes the cast valid; the text is taken now because the parser deletes
    // the child right afterwards.
    if (child && child == m_userDataReader) {
        m_userData += static_cast<UserDataTagReader*>(child)->getUserData();
        m_userDataReader = nullptr;
    }
    TagReader::onChildEnd(name, child);
}

void ItemTagReader::onEnd()
{
    // The emptiness test comes before the stripping: user data of blanks alone still arrives.
    EventHandler* handler = getReaderModule() ? getReaderModule()->getUserDataEventHandler() : nullptr;
    if (!m_userData.isEmpty() && handler) {
        String text(m_userData);
        text.trim();
        UserDataEvent event(getItem(), text.getArray());
        handler->handleEvent(&event);
    }
    TagReader::onEnd();
}

TagReader* ItemTagReader::getTagReader(String path)
{
    // Matches at any depth, as in "/a/b/userdata". The parser owns the returned reader; the member
    // only observes it.
    if (path.endsWith("/userdata")) {
        m_userDataReader = KVR_NEW UserDataTagReader;
        return m_userDataReader;
    }
    return registeredReader(*this, path);
}

// Passes ownership to the caller; the destructor then has nothing to delete.
Item* ItemTagReader::releaseItem()
{
    Item* item = m_heldItem;
    m_heldItem = nullptr;
    return item;
}

void ItemTagReader::insertItem(Item* item)
{
    if (!item)
        return;
    ItemContainer* output = getReaderModule() ? getReaderModule()->getOutputItemContainer() : nullptr;
    if (!output) {
        m_heldItem = item;
        return;
    }
    // Keeps the destructor from deleting an item that the container now holds.
    if (m_heldItem == item)
        m_heldItem = nullptr;
    output->insertNamedItem(item, m_name.getArray());
}

// --- UserDataTagReader -------------------------------------------------------------------------

UserDataTagReader::~UserDataTagReader() = default;

TagReader* UserDataTagReader::clone() const { return KVR_NEW UserDataTagReader; }

void UserDataTagReader::onContents(float value)
{
    // Numbers lose their spelling: "1.5" is stored as "1.500000 ".
    xml::appendFixedSix(m_userData, value);
    m_userData += ' ';
}

void UserDataTagReader::onContents(String text)
{
    // The parser splits contents at blanks and commas, so "a,b" arrives as two calls and becomes
    // "a b ".
    m_userData += text;
    m_userData += ' ';
}

void UserDataTagReader::onCData(String text)
{
    // Arrives unsplit, with its inner blanks and commas intact.
    m_userData += text;
    m_userData += ' ';
}

} // namespace kvr
