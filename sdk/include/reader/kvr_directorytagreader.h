#pragma once

#include "reader/kvr_tagreader.h"

namespace kvr {

class ItemContainer;

/// "directory": a naming scope. While the element is open, items inserted under a relative name
/// get the directory in front of it, and relative names are looked up in it, in the input and the
/// output item container (once when they are the same object). "name" enters the directory: one
/// that begins with "/" replaces the current directory, any other is appended to it. Without
/// "name" the directory stays as it was.
class KVR_API DirectoryTagReader : public TagReader {
public:
    DirectoryTagReader() = default;
    /// The copy has entered no directory.
    DirectoryTagReader(const DirectoryTagReader& other);
    DirectoryTagReader& operator=(const DirectoryTagReader& other);
    /// Leaves the directory when the element did not end, as on a failed load.
    ~DirectoryTagReader() override;

    TagReader* clone() const override;
    void onBegin() override;
    void onEnd() override;
    void onAttribute(String name, String value) override;
    using TagReader::onAttribute;

private:
    void leave();

    /// The containers whose directory this element saved; null when none is open.
    ItemContainer* m_input = nullptr;
    ItemContainer* m_output = nullptr;
};

} // namespace kvr
