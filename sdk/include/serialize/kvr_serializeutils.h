#pragma once

#include "kvr_config.h"

namespace kvr {

class Element;
class SerializeInputAdapter;
class SerializeOutputAdapter;

/// References to elements, which are not items of their own in a file: an element is written
/// as a reference to its bounded entity followed by its position (Int32) among the entity's
/// elements.
class KVR_API SerializeUtils {
public:
    SerializeUtils() = delete;

    /// An element in no entity is reported and written as a null reference and -1; one missing
    /// from its entity's list is reported and written with -1. Writing goes on either way.
    static void writeElementReference(SerializeOutputAdapter* out, Element* element);
    /// The element, or null after a report. The position is read in every case, so the stream
    /// stays in step. The entity's own data is read first when the reader had deferred it.
    static Element* readElementReference(SerializeInputAdapter* in);
};

} // namespace kvr
