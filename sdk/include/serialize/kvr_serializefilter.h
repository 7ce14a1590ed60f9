#pragma once

#include "kvr_memorymanager.h"

namespace kvr {

class Item;

/// Decides which items an output adapter writes as entries of their own (`writeItem`,
/// `writeAllItems`); references are written whatever it says. Derive from it to leave items
/// out of a file.
class KVR_API SerializeFilter {
    KVR_ALLOCATION_OPERATORS("SerializeFilter")

public:
    SerializeFilter() = default;
    SerializeFilter(const SerializeFilter&) = delete;
    SerializeFilter& operator=(const SerializeFilter&) = delete;
    virtual ~SerializeFilter();

    /// The default refuses a null item and every module, and accepts everything else.
    virtual bool serializeItem(const Item* item) const;
};

} // namespace kvr
