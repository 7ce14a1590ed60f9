#include "kvr_userdataevent.h"

namespace kvr {

// Defined here so that the library holds the class's virtual table.
UserDataEvent::~UserDataEvent() = default;

} // namespace kvr
