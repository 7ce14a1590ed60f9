#pragma once

#include "kvr_config.h"

namespace kvr {

class Frame;

/// Static helpers kept beside the math types.
class KVR_API Util {
public:
    Util() = delete;

    /// The first prime of a fixed table (53, 97, 193, ... 1610612741, each near twice the one before)
    /// that is above n, for sizing hash tables; n itself beyond the table.
    static unsigned int getLargerPrime(unsigned int n);
    /// The frame's 4 by 4 transform from local to parent, column by column: the layout OpenGL takes.
    static void createGLMatrixf(float* out, const Frame& f);
    static void createGLMatrixd(double* out, const Frame& f);
};

} // namespace kvr
