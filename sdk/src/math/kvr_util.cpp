/*
 * Picks table sizes from a fixed list of primes and writes a Frame as a 16-element OpenGL matrix
 * in float or double.
 */
#include "kvr_util.h"

#include "kvr_frame.h"

namespace kvr {

namespace {
// Primes near successive powers of two, so that a table grown to the next one about doubles.
constexpr unsigned int kPrimes[]
    = {53, 97, 193, 389, 769, 1543, 3079, 6151, 12289, 24593, 49157, 98317, 196613, 393241, 786433, 1572869, 3145739,
        6291469, 12582917, 25165843, 50331653, 100663319, 201326611, 402653189, 805306457, 1610612741};

// Column-major, so m.get(1, 0) lands in out[1] and m.get(0, 1) in out[4]; out needs room for 16
// elements.
template <class T> void writeGLMatrix(T* out, const Frame& f)
{
    const Matrix& m = f.getBase();
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r)
            out[4 * c + r] = static_cast<T>(m.get(r, c));
        out[4 * c + 3] = 0;
    }
    out[12] = static_cast<T>(f.getOrigin().getX());
    out[13] = static_cast<T>(f.getOrigin().getY());
    out[14] = static_cast<T>(f.getOrigin().getZ());
    out[15] = 1;
}
} // namespace

// Strictly larger: 0 gives 53 and 53 gives 97. From 1610612741 on, n itself comes back.
unsigned int Util::getLargerPrime(unsigned int n)
{
    for (const unsigned int prime : kPrimes)
        if (prime > n)
            return prime;
    return n;
}

void Util::createGLMatrixf(float* out, const Frame& f) { writeGLMatrix(out, f); }
void Util::createGLMatrixd(double* out, const Frame& f) { writeGLMatrix(out, f); }

} // namespace kvr
