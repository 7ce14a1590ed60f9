/*
 * Reports the square root of a negative value through KVR_ERROR.
 */
#include "kvr_mathutil.h"

#include "kvr_debug.h"

namespace kvr::detail {

void reportNegativeSquareRoot() { KVR_ERROR("Square root on negative value"); }

} // namespace kvr::detail
