/*
 * Defines Tuple's error reports and its debug output, which writes the components in braces, so 1,
 * 2 and 3 print as {1, 2, 3}.
 */
#include "kvr_tuple.h"

#include "kvr_debug.h"

namespace kvr {

void Tuple::reportInvalidComponent(int i) { KVR_ERROR("Invalid tuple component " << i); }
void Tuple::reportInvalidComponent(unsigned int i) { KVR_ERROR("Invalid tuple component " << i); }
void Tuple::reportNonInvertible() { KVR_ERROR("Non-invertible tuple"); }

DebugStream& operator<<(DebugStream& s, const Tuple& t)
{
    return s << "{" << t.getX() << ", " << t.getY() << ", " << t.getZ() << "}";
}

} // namespace kvr
