#pragma once

#include "reader/kvr_tagreader.h"

namespace kvr {

/// The root of a scene document, "kvr". It has no attributes of its own and holds any
/// registered element. Registered like any element, it may also stand inside another one, and an
/// included document normally has it as its root too.
class KVR_API KvrTagReader : public TagReader {
public:
    ~KvrTagReader() override;

    TagReader* clone() const override;
    void onAttribute(String name, float value) override;
    using TagReader::onAttribute;
};

} // namespace kvr
