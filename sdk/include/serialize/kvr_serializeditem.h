#pragma once

#include "kvr_classids.h"
#include "kvr_string.h"

namespace kvr {

class Item;

/// What an adapter knows of one item: the entry of a content file's table, or the record of an
/// item that another adapter of the same module has written or read.
class KVR_API SerializedItem {
    KVR_ALLOCATION_OPERATORS("SerializedItem")

public:
    /// Empty when the item has no name in the file.
    String name;
    /// `ClassId::kNone` for the null item.
    unsigned int classId = 0;
    /// The item's token in the file; 0 stands for the null item.
    unsigned int identifier = 0;
    /// The written item on the output side; on the input side the item made for the entry, or
    /// null until one is. Not owned.
    Item* item = nullptr;
};

} // namespace kvr
