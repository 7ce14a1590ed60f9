#pragma once

#include "kvr_array.h"

// Small helpers that the character sources share.

namespace kvr {

namespace CharUtil {

/// Removes the first element equal to `value` and keeps the order of the others (the array's own
/// `remove` moves the last element into the gap). False when there was none.
template <class T> bool eraseInOrder(Array<T>& array, const T& value)
{
    const int index = array.indexOf(value);
    if (index < 0)
        return false;
    const unsigned int last = array.getSize() - 1;
    for (unsigned int i = static_cast<unsigned int>(index); i < last; ++i)
        array[i] = array[i + 1];
    array.removeIndex(last);
    return true;
}

} // namespace CharUtil

} // namespace kvr
