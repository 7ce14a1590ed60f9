/*
 * Reports an invalid matrix index with its row and column.
 */
#include "kvr_matrix.h"

#include "kvr_debug.h"

namespace kvr {

void Matrix::reportInvalidIndex(int r, int c) { KVR_ERROR("Invalid matrix index " << r << ", " << c); }

} // namespace kvr
