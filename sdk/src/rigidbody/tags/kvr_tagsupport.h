#pragma once

// What the rigid-body tag readers share: looking named items up by class, and the frame their
// points and axes are given in.

#include "kvr_direction.h"
#include "kvr_frame.h"
#include "kvr_item.h"
#include "kvr_itemcontainer.h"
#include "reader/kvr_readermodule.h"
#include "reader/kvr_tagreader.h"

namespace kvr::tags {

/// The item of that name in the reader module's input container when it is of class `T` (or
/// derived from it); null when there is none, or when the item is of another class.
template <class T> T* findItem(const TagReader& reader, const String& name)
{
    ReaderModule* module = reader.getReaderModule();
    ItemContainer* input = module ? module->getInputItemContainer() : nullptr;
    Item* item = input && !name.isEmpty() ? input->find(name.getArray()) : nullptr;
    return item && item->hasCapability(T::classID()) ? static_cast<T*>(item) : nullptr;
}

/// The frame in which the reader's element places what it builds: the composition of the
/// enclosing frame elements; the identity outside a load.
inline Frame outputFrame(const TagReader& reader)
{
    return reader.getReaderModule() ? reader.getReaderModule()->getOutputFrame() : Frame();
}

/// The axis an element gave, or the x axis of the world in place of a zero one, which the reader
/// has reported: the item is built about x, and not made to report the same fault again.
inline Direction axisOrX(const Direction& axis) { return axis.isZero() ? Direction(1.0f, 0.0f, 0.0f, true) : axis; }

} // namespace kvr::tags
