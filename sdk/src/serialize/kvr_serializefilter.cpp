#include "serialize/kvr_serializefilter.h"

#include "kvr_classids.h"
#include "kvr_item.h"
#include "serialize/kvr_serializeinputadapter.h"

namespace kvr {

SerializeFilter::~SerializeFilter() = default;

bool SerializeFilter::serializeItem(const Item* item) const
{
    // Modules belong to the engine that inserts them, not to a file.
    return item && !item->hasCapability(ClassId::kModule);
}

bool SerializeInputAdapter::checkClass(const Item* item, unsigned int classId)
{
    if (!item || item->hasCapability(classId))
        return true;
    fail("a reference to an item of another class");
    return false;
}

} // namespace kvr
