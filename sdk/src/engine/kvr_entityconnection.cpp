#include "kvr_entityconnection.h"

namespace kvr {

// Defined here so that the library holds the class's virtual table.
EntityConnection::~EntityConnection() { leaveEngines(); }

} // namespace kvr
