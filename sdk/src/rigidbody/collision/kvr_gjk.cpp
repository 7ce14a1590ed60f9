#include "rigidbody/kvr_gjk.h"

namespace kvr::gjk {

void Report::iterationLimit() { KVR_WARNING("gjk reached maximum number of iterations"); }

void Report::zeroDenominator() { KVR_WARNING("Zero denominator!"); }

void Report::nestedQuery()
{
    KVR_ERROR("GJK query started inside another query of the same shape pair; it runs on tables of its own");
}

void Report::supportSetNotEmpty() { KVR_ERROR("set.getCartdinality()==0"); }

} // namespace kvr::gjk
