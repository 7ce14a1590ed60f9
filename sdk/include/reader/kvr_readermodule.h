#pragma once

#include "kvr_array.h"
#include "kvr_module.h"
#include "kvr_string.h"
#include "reader/kvr_readerclassids.h"

namespace kvr {

class EventHandler;
class Frame;
class InputStream;
class ItemContainer;
class TagReader;

/// One entry of the reader module's registry: an element path and the prototype that readers of
/// matching elements are cloned from. The entry owns its prototype.
class KVR_API TagReaderNode {
    KVR_ALLOCATION_OPERATORS("TagReaderNode")

public:
    /// Takes ownership of the prototype.
    TagReaderNode(const char* path, TagReader* prototype, bool fromInsertion);
    TagReaderNode(const TagReaderNode&) = delete;
    TagReaderNode& operator=(const TagReaderNode&) = delete;
    /// Deletes the prototype.
    ~TagReaderNode();

    const String& getPath() const { return m_path; }
    const TagReader* getPrototype() const { return m_prototype; }
    /// True for the core elements that the module registers for itself on insertion; they leave
    /// with it.
    bool isFromInsertion() const { return m_fromInsertion; }

private:
    String m_path;
    TagReader* m_prototype;
    bool m_fromInsertion;
};

/// Loads scene documents into an engine. It holds the registry that maps element paths to
/// tag-reader prototypes and what the readers share during a load: the input item container in
/// which names are looked up, the output container into which built items go, the output frame
/// in which they are placed, and the handler of user-data events.
///
/// Registering readers: a module with elements of its own registers their prototypes with
/// `registerTagReader` in its `onInsert` when the engine already holds a reader module
/// (`Engine::findModule(ClassId::kReaderModule)`), and in its `onItemInserted` when the item
/// inserted is a reader module; so either order of insertion works. It unregisters them in its
/// `onRemove`, and in its `onItemRemoved` when the item removed is the reader module, so moving
/// or re-inserting either module never lists a path twice. The reader module drops only its own
/// core elements when it is removed: the readers that the application registered stay, whenever
/// it registered them.
///
/// Loading: an element's reader is a clone of the prototype whose path is the longest suffix of
/// the element's path ("/frame" answers /kvr/frame and /kvr/body/frame, not /kvr/myframe); of
/// equal paths the one registered first wins. A load fails at the first error of its document,
/// keeps the items built before it and puts the output frame and the current directories back
/// as they were when the load began. A document included from another (the "include" element)
/// loads with the same module: its failure makes the including load answer false as well, with
/// the included document's message, although the including document is still read to its end.
/// Elements may nest 256 deep, counted across includes, and includes 16 deep; beyond that the
/// whole load, outermost document included, fails at once.
///
/// Error text: "<message> at line <n>: <last characters read>", the message cut to 127
/// characters and the characters to 255. A file that does not open gives "Could not open file."
/// and a line on the error stream; a load without both item containers gives "No item container
/// to read into" (containers default to the engine on insertion).
class KVR_API ReaderModule : public Module {
    KVR_ITEM(ReaderModule, Module)

public:
    /// Room of the error message, its terminator included.
    static constexpr unsigned int kErrorCapacity = 512;
    /// Deepest nesting of elements, counted across includes.
    static constexpr unsigned int kMaxElementDepth = 256;
    /// Deepest nesting of included documents below the outermost one.
    static constexpr unsigned int kMaxIncludeDepth = 16;

    ReaderModule();
    /// The registry and the output frame belong to the module alone.
    ReaderModule(const ReaderModule&) = delete;
    ReaderModule& operator=(const ReaderModule&) = delete;
    /// Deletes every registry entry with its prototype.
    ~ReaderModule() override;

    /// Appends an entry holding a clone of the prototype; the caller keeps its own object. A path
    /// may be registered more than once.
    void registerTagReader(const char* path, const TagReader& prototype);
    /// Removes the first entry with exactly this path and deletes its prototype; the last entry
    /// takes its place. Nothing happens when no entry matches.
    void unregisterTagReader(const char* path);
    /// A new reader for the element path, owned by the caller, or null when no entry matches.
    TagReader* getTagReader(const char* path);
    unsigned int getNumberOfTagReaders() const { return m_registry.getSize(); }

    /// The name is prefixed with the file streams' base path (`FileInputStream::setPath`) and
    /// used otherwise unchanged.
    bool loadXMLFromFile(const char* name);
    /// The text must stay unchanged during the call.
    bool loadXMLFromString(const char* text);
    /// Reads from the stream's current position; the stream is not closed.
    bool loadXMLFromStream(InputStream* stream);
    /// The text of the last failed load; a successful load leaves it alone.
    const char* getErrorMessage() const { return m_errorMessage; }

    /// Neither container is owned. On insertion a null container becomes the engine, and on
    /// removal a container that insertion set goes back to null.
    void setInputItemContainer(ItemContainer* container) { m_inputContainer = container; }
    ItemContainer* getInputItemContainer() const { return m_inputContainer; }
    void setOutputItemContainer(ItemContainer* container) { m_outputContainer = container; }
    ItemContainer* getOutputItemContainer() const { return m_outputContainer; }
    /// Where readers place what they build; the identity frame at construction.
    void setOutputFrame(const Frame& frame);
    Frame getOutputFrame() const;
    /// Not owned; null when none.
    void setUserDataEventHandler(EventHandler* handler) { m_userDataHandler = handler; }
    EventHandler* getUserDataEventHandler() const { return m_userDataHandler; }

protected:
    /// Defaults the containers to the engine and registers the core elements: "/kvr",
    /// "/include", "/directory", "/frame", "/interactionblock".
    void onInsert() override;
    /// Drops the core elements and the containers that insertion set.
    void onRemove() override;

private:
    friend class XMLParser;

    /// Element nesting across the loads that are running; false once it would pass the bound,
    /// which aborts every running load.
    bool enterElement();
    void leaveElement() { --m_elementDepth; }
    /// The reason every running load must stop, or null.
    const char* getAbortReason() const { return m_abortReason; }

    void addTagReader(const char* path, const TagReader& prototype, bool core);
    void abortLoads(const char* reason);
    /// Whether another load may start inside the running ones; counts it when it may.
    bool beginLoad();
    /// Answers false for a load that `beginLoad` refused, telling an enclosing load.
    bool refuseLoad();
    /// Answers `succeeded` for a counted load, after telling an enclosing load of a failure.
    bool endLoad(bool succeeded);
    bool parseDocument(InputStream* stream);
    /// The entry whose path is the longest end of `path`, the first registered of equal ones.
    const TagReaderNode* findEntry(const char* path);
    void forgetFoundPaths();
    void setErrorMessage(const char* message);
    void composeErrorMessage(const char* message, int line, const char* dump);

    ItemContainer* m_inputContainer = nullptr;
    ItemContainer* m_outputContainer = nullptr;
    Frame* m_outputFrame;
    Array<TagReaderNode*> m_registry;
    /// The entries found for the last few paths asked for. A document asks for the same few paths
    /// again and again, and finding one means comparing the end of the path with every entry.
    /// Forgotten whenever the registry changes.
    struct FoundPath {
        String path;
        const TagReaderNode* node = nullptr;
        bool used = false;
    };
    static constexpr unsigned int kFoundPaths = 8;
    FoundPath m_foundPaths[kFoundPaths];
    unsigned int m_nextFoundPath = 0;
    EventHandler* m_userDataHandler = nullptr;
    char m_errorMessage[kErrorCapacity] = {};

    bool m_inputFromEngine = false;
    bool m_outputFromEngine = false;
    /// Loads running: 1 while the outermost runs, more inside includes.
    unsigned int m_loadDepth = 0;
    unsigned int m_elementDepth = 0;
    /// Set when a load nested in the current one failed.
    bool m_nestedLoadFailed = false;
    const char* m_abortReason = nullptr;
    /// The innermost load that the abort stopped has written its message; the enclosing ones
    /// keep it.
    bool m_abortMessageWritten = false;
};

} // namespace kvr
