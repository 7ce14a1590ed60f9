#pragma once

#include "kvr_memorymanager.h"

namespace kvr {

class SerializeModule;

/// What both directions of serialization share: the module the adapter belongs to, how reals,
/// user data and event handlers are stored, and the remembered failure.
///
/// Failure: an adapter remembers the first thing that went wrong (a short read, a count or an
/// index that the stored data cannot hold, a reference of the wrong class, a refused write).
/// From then on the reading side yields zeros and empty values without touching its stream,
/// so an item's `serialize` may read on to its end and leave the verdict to whoever asked for
/// the item, who tests `hasFailed` once.
class KVR_API SerializeAdapter {
    KVR_ALLOCATION_OPERATORS("SerializeAdapter")

public:
    /// How an item's user-data word is stored (values fixed by the file format).
    enum UserDataMode : int {
        /// The word itself.
        kUserDataAsWord = 0,
        /// The word points to a `String` whose text is stored; reading hands the text to the
        /// input adapter's user-data event handler and leaves the word alone.
        kUserDataAsText = 1,
    };
    /// Whether items that have event handlers store them (values fixed by the file format).
    /// Items store them whenever the adapter is a cloning adapter, whatever the mode.
    enum EventHandlerMode : int {
        kEventHandlersOmitted = 0,
        kEventHandlersStored = 1,
    };

    SerializeAdapter(const SerializeAdapter&) = delete;
    SerializeAdapter& operator=(const SerializeAdapter&) = delete;
    virtual ~SerializeAdapter() = default;

    /// Ends the adapter's use of its stream; only destruction may follow.
    virtual void close() = 0;

    SerializeModule* getModule() const { return m_module; }
    /// Reals in the machine's own four-byte form instead of big-endian: only the clone adapters.
    bool isQuickMode() const { return m_quickMode; }
    bool isCloningAdapter() const { return m_cloning; }
    UserDataMode getUserDataMode() const { return m_userDataMode; }
    void setUserDataMode(UserDataMode mode) { m_userDataMode = mode; }
    EventHandlerMode getEventHandlerMode() const { return m_eventHandlerMode; }
    void setEventHandlerMode(EventHandlerMode mode) { m_eventHandlerMode = mode; }
    /// True when items store their event handlers through this adapter.
    bool storesEventHandlers() const { return m_cloning || m_eventHandlerMode == kEventHandlersStored; }

    bool hasFailed() const { return m_failure != nullptr; }
    /// What went wrong first, a string constant; null while nothing has.
    const char* getFailure() const { return m_failure; }
    /// Records a failure; the first reason is kept. `reason` is a string constant.
    void fail(const char* reason)
    {
        if (!m_failure)
            m_failure = reason;
    }

protected:
    SerializeAdapter(SerializeModule* module, bool quickMode, bool cloning)
        : m_module(module)
        , m_quickMode(quickMode)
        , m_cloning(cloning)
    {
    }

private:
    friend class SerializeModule;
    /// A module that goes first leaves its adapters without one rather than with a dangling one.
    void detachModule() { m_module = nullptr; }

    SerializeModule* m_module;
    bool m_quickMode;
    UserDataMode m_userDataMode = kUserDataAsWord;
    EventHandlerMode m_eventHandlerMode = kEventHandlersOmitted;
    bool m_cloning;
    const char* m_failure = nullptr;
};

} // namespace kvr
