#include "reader/kvr_readermodule.h"

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_frame.h"
#include "kvr_remotedebug.h"
#include "reader/kvr_directorytagreader.h"
#include "reader/kvr_frametagreader.h"
#include "reader/kvr_includetagreader.h"
#include "reader/kvr_interactionblocktagreader.h"
#include "reader/kvr_kvrtagreader.h"
#include "reader/kvr_stringinputstream.h"
#include "reader/kvr_tagreader.h"
#include "reader/kvr_xmlparser.h"
#include "serialize/kvr_filestream.h"

#include <cstdio>
#include <cstring>

namespace kvr {

namespace {

constexpr unsigned int kInitialRegistryCapacity = 4;
/// Parts of the error text: the message and the last characters read are each cut to this many.
constexpr int kMessagePart = 127;
constexpr int kDumpPart = 255;

constexpr const char* kCouldNotOpen = "Could not open file.";
constexpr const char* kElementsTooDeep = "Elements nested too deeply";
constexpr const char* kIncludesTooDeep = "Includes nested too deeply";
constexpr const char* kOutOfMemory = "Out of memory";

} // namespace

// --- TagReaderNode -----------------------------------------------------------------------------

TagReaderNode::TagReaderNode(const char* path, TagReader* prototype, bool fromInsertion)
    : m_path(path)
    , m_prototype(prototype)
    , m_fromInsertion(fromInsertion)
{
}

TagReaderNode::~TagReaderNode() { delete m_prototype; }

// --- ReaderModule ------------------------------------------------------------------------------

ReaderModule::ReaderModule()
    : m_outputFrame(KVR_NEW Frame)
    , m_registry(kInitialRegistryCapacity)
{
    announce(RemoteDebug::kPlainObject, className());
}

ReaderModule::~ReaderModule()
{
    leaveEngines();
    for (TagReaderNode* node : m_registry)
        delete node;
    delete m_outputFrame;
    m_userDataHandler = nullptr;
}

void ReaderModule::registerTagReader(const char* path, const TagReader& prototype)
{
    addTagReader(path, prototype, false);
}

void ReaderModule::addTagReader(const char* path, const TagReader& prototype, bool core)
{
    TagReader* copy = prototype.clone();
    TagReaderNode* node = copy ? KVR_NEW TagReaderNode(path, copy, core) : nullptr;
    if (!node) {
        delete copy;
        KVR_ERROR("Out of memory registering the tag reader of " << path);
        return;
    }
    m_registry.add(node);
    forgetFoundPaths();
}

void ReaderModule::unregisterTagReader(const char* path)
{
    for (unsigned int i = 0; i < m_registry.getSize(); ++i) {
        if (m_registry[i]->getPath() == path) {
            delete m_registry.removeIndex(i);
            forgetFoundPaths();
            return;
        }
    }
}

const TagReaderNode* ReaderModule::findEntry(const char* path)
{
    const char* asked = path ? path : "";
    const std::size_t pathLength = std::strlen(asked);
    // The paths remembered differ mostly in length, which is compared first.
    for (const FoundPath& found : m_foundPaths) {
        if (found.used && static_cast<std::size_t>(found.path.getLength()) == pathLength
            && std::memcmp(found.path.getArray(), asked, pathLength) == 0)
            return found.node;
    }
    const TagReaderNode* best = nullptr;
    std::size_t bestLength = 0;
    for (const TagReaderNode* node : m_registry) {
        // Only a longer path replaces the best, so of equal paths the one registered first wins.
        const std::size_t length = static_cast<std::size_t>(node->getPath().getLength());
        if (length > bestLength && length <= pathLength
            && std::memcmp(asked + pathLength - length, node->getPath().getArray(), length) == 0) {
            best = node;
            bestLength = length;
        }
    }
    FoundPath& slot = m_foundPaths[m_nextFoundPath];
    m_nextFoundPath = (m_nextFoundPath + 1) % kFoundPaths;
    slot.path = asked;
    slot.node = best;
    slot.used = true;
    return best;
}

void ReaderModule::forgetFoundPaths()
{
    for (FoundPath& found : m_foundPaths)
        found.used = false;
}

TagReader* ReaderModule::getTagReader(const char* path)
{
    const TagReaderNode* best = findEntry(path);
    if (!best)
        return nullptr;
    TagReader* reader = best->getPrototype()->clone();
    if (reader)
        reader->setReaderModule(this);
    return reader;
}

void ReaderModule::setOutputFrame(const Frame& frame)
{
    if (m_outputFrame)
        *m_outputFrame = frame;
}

Frame ReaderModule::getOutputFrame() const { return m_outputFrame ? *m_outputFrame : Frame(); }

// --- Loading -----------------------------------------------------------------------------------

bool ReaderModule::loadXMLFromFile(const char* name)
{
    if (!beginLoad())
        return refuseLoad();
    FileInputStream file(name, "rb");
    if (!file.isOpen()) {
        setErrorMessage(kCouldNotOpen);
        // A line of its own, without the source location of error lines.
        if (DebugStream* errors = Debug::getErrorStream())
            *errors << kCouldNotOpen << " Source: " << (name ? name : "") << '\n';
        return endLoad(false);
    }
    const bool loaded = parseDocument(&file);
    file.close();
    return endLoad(loaded);
}

bool ReaderModule::loadXMLFromString(const char* text)
{
    StringInputStream stream(text);
    return loadXMLFromStream(&stream);
}

bool ReaderModule::loadXMLFromStream(InputStream* stream)
{
    if (!beginLoad())
        return refuseLoad();
    return endLoad(parseDocument(stream));
}

bool ReaderModule::parseDocument(InputStream* stream)
{
    XMLParser* parser = KVR_NEW XMLParser;
    if (!parser) {
        setErrorMessage(kOutOfMemory);
        return false;
    }

    // A failed load gives back the output frame it began with. The directories need no such
    // care: every directory element that saved one restores it as its reader is deleted.
    const Frame frameAtStart = getOutputFrame();
    const bool outerNestedFailure = m_nestedLoadFailed;
    m_nestedLoadFailed = false;

    parser->parse(this, stream);

    bool loaded = !m_nestedLoadFailed;
    if (parser->hasError()) {
        loaded = false;
        // Loads that an abort unwinds keep the message of the innermost one, which says where the
        // bound was passed.
        if (!m_abortMessageWritten) {
            composeErrorMessage(parser->getErrorMessage(), parser->getLine(), parser->getDump().getArray());
            m_abortMessageWritten = m_abortReason != nullptr;
        }
        setOutputFrame(frameAtStart);
    }
    delete parser;
    m_nestedLoadFailed = outerNestedFailure;
    return loaded;
}

bool ReaderModule::beginLoad()
{
    // An outermost load starts afresh, even after a parse that ran outside any load was aborted.
    if (m_loadDepth == 0) {
        m_abortReason = nullptr;
        m_abortMessageWritten = false;
        m_elementDepth = 0;
    }
    if (m_abortReason)
        return false;
    if (m_loadDepth > kMaxIncludeDepth) {
        abortLoads(kIncludesTooDeep);
        return false;
    }
    // The user-data handler runs in the middle of the load, with the parser and its readers on
    // the stack: the engine keeps this module, and what it holds, until the load is done.
    if (m_loadDepth++ == 0)
        setAtWork(true);
    return true;
}

bool ReaderModule::refuseLoad()
{
    if (m_loadDepth > 0)
        m_nestedLoadFailed = true;
    return false;
}

bool ReaderModule::endLoad(bool succeeded)
{
    --m_loadDepth;
    if (m_loadDepth > 0 && !succeeded)
        m_nestedLoadFailed = true;
    if (m_loadDepth == 0) {
        m_abortReason = nullptr;
        m_abortMessageWritten = false;
        m_elementDepth = 0;
        setAtWork(false);
    }
    return succeeded;
}

bool ReaderModule::enterElement()
{
    if (m_elementDepth >= kMaxElementDepth) {
        abortLoads(kElementsTooDeep);
        return false;
    }
    ++m_elementDepth;
    return true;
}

void ReaderModule::abortLoads(const char* reason)
{
    if (!m_abortReason)
        m_abortReason = reason;
}

void ReaderModule::setErrorMessage(const char* message)
{
    std::snprintf(m_errorMessage, sizeof m_errorMessage, "%s", message);
}

void ReaderModule::composeErrorMessage(const char* message, int line, const char* dump)
{
    std::snprintf(
        m_errorMessage, sizeof m_errorMessage, "%.*s at line %i: %.*s", kMessagePart, message, line, kDumpPart, dump);
}

// --- Module hooks ------------------------------------------------------------------------------

void ReaderModule::onInsert()
{
    Engine* engine = getEngine();
    if (!m_outputContainer) {
        m_outputContainer = engine;
        m_outputFromEngine = true;
    }
    if (!m_inputContainer) {
        m_inputContainer = engine;
        m_inputFromEngine = true;
    }
    addTagReader("/kvr", KvrTagReader(), true);
    addTagReader("/include", IncludeTagReader(), true);
    addTagReader("/directory", DirectoryTagReader(), true);
    addTagReader("/frame", FrameTagReader(), true);
    addTagReader("/interactionblock", InteractionBlockTagReader(), true);
}

void ReaderModule::onRemove()
{
    // The core elements and the containers that defaulted to the engine go; the other modules
    // take their own entries back as they hear of the removal, and the application's stay. The
    // remaining entries keep their order.
    unsigned int kept = 0;
    for (unsigned int i = 0; i < m_registry.getSize(); ++i) {
        TagReaderNode* node = m_registry[i];
        if (node->isFromInsertion())
            delete node;
        else
            m_registry[kept++] = node;
    }
    while (m_registry.getSize() > kept)
        m_registry.removeIndex(m_registry.getSize() - 1);
    forgetFoundPaths();

    Engine* engine = getEngine();
    if (m_outputFromEngine && m_outputContainer == engine)
        m_outputContainer = nullptr;
    if (m_inputFromEngine && m_inputContainer == engine)
        m_inputContainer = nullptr;
    m_outputFromEngine = false;
    m_inputFromEngine = false;
}

} // namespace kvr
