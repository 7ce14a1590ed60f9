#pragma once

#include "kvr_memorymanager.h"
#include "kvr_string.h"

namespace kvr {

class ReaderModule;

/// Handles one element of a scene document. The parser makes one reader per element (a clone of
/// the prototype registered for the element's path), feeds it through the operations below and
/// deletes it when the element is done. For one element a reader sees, in order: its parent's
/// `onChildBegin`, `onBegin`, one attribute call per attribute in document order, then its data
/// tokens, CDATA sections and children in document order, then `onEnd`, and last its parent's
/// `onChildEnd`. When the document fails, the readers still open get neither `onEnd` nor
/// `onChildEnd` and are deleted: a reader that changed shared state puts it back in its
/// destructor when its element did not end.
///
/// Attribute values come typed: a single number gives the float call and then the int call, a
/// list of two or more blank-separated numbers the float-list call and then the int-list call,
/// "true" and "false" the bool call, and anything else the text call. A reader handles the form
/// it needs and ignores the others; every base operation does nothing. Every String argument is
/// the reader's own copy.
///
/// Every reader allocates under the tag "TagReader". `clone` answers a new reader of the same
/// class in its default state, never a copy of the prototype's fields, so prototypes in the
/// registry carry no configuration.
class KVR_API TagReader {
    KVR_ALLOCATION_OPERATORS("TagReader")

public:
    TagReader() = default;
    TagReader(const TagReader&) = default;
    TagReader& operator=(const TagReader&) = default;
    virtual ~TagReader();

    /// A new reader of the same class in its default state, owned by the caller; null when
    /// memory is refused.
    virtual TagReader* clone() const = 0;
    virtual void onBegin();
    virtual void onEnd();
    /// `child` is the new reader of the child element; it lives until `onChildEnd` returns.
    virtual void onChildBegin(String name, TagReader* child);
    virtual void onChildEnd(String name, TagReader* child);
    virtual void onAttribute(String name, bool value);
    /// The lists hold `count` values (2 or more) and live only during the call.
    virtual void onAttribute(String name, int count, int* values);
    virtual void onAttribute(String name, int count, float* values);
    /// A value beyond the int range arrives as the nearest limit; a hexadecimal one of up to 32
    /// bits keeps its bits, so 0xFFFFFFFF arrives as -1.
    virtual void onAttribute(String name, int value);
    virtual void onAttribute(String name, float value);
    virtual void onAttribute(String name, String value);
    /// A data token that is a whole decimal number.
    virtual void onContents(float value);
    virtual void onContents(String text);
    /// A CDATA section's text, verbatim.
    virtual void onCData(String text);
    /// A new reader for the child element of that path, owned by the caller, or null when the
    /// element is not known here. The base asks the reader module's registry.
    virtual TagReader* getTagReader(String path);

    /// The module this reader works for; null until the registry or the parser sets it.
    ReaderModule* getReaderModule() const { return m_readerModule; }

    /// A float attribute as an integer: truncated toward zero and saturated to the int range;
    /// NaN gives 0. Integral attributes that arrive as floats (types, counts) all pass through
    /// here, so an out-of-range value never becomes an arbitrary integer. A type of -1 is thus
    /// the unsigned 0xFFFFFFFF.
    static int toInt(float value);

protected:
    void setReaderModule(ReaderModule* module) { m_readerModule = module; }

private:
    friend class ReaderModule;
    friend class XMLParser;

    ReaderModule* m_readerModule = nullptr;
};

} // namespace kvr
