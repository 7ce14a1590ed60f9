#pragma once

#include "reader/kvr_tagreader.h"

namespace kvr {

/// "include": each "url" attribute loads the document of that file name at once, in place,
/// through the reader module's `loadXMLFromFile`. The name is prefixed only with the file
/// streams' base path, never with the location of the including document. The included
/// document starts its paths at "/" again but builds through the state of that moment: its items
/// are named in the current directories and placed in the current output frame. A value that is
/// a number or a boolean loads nothing.
class KVR_API IncludeTagReader : public TagReader {
public:
    ~IncludeTagReader() override;

    TagReader* clone() const override;
    void onAttribute(String name, String value) override;
    using TagReader::onAttribute;
};

} // namespace kvr
