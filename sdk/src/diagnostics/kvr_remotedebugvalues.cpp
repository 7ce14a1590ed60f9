// The parameter messages of the math types and strings. Tuples travel as x, y, z and a fourth word that
// is always zero on the wire, matrices row by row.

#include "kvr_frame.h"
#include "kvr_matrix.h"
#include "kvr_plane.h"
#include "kvr_remotedebug.h"
#include "kvr_remotedebugwire.h"
#include "kvr_string.h"
#include "kvr_tuple.h"

namespace kvr {

using namespace remotedebug;

namespace {

// A tuple is four 4-byte words and a matrix nine floats. These sizes are also the value sizes
// sent, so they must match what the two functions below write.
constexpr unsigned int kTupleBytes = 16;
constexpr unsigned int kMatrixBytes = 36;

void putTuple(unsigned char* bytes, const Tuple& tuple)
{
    putFloat(bytes, tuple.getX());
    putFloat(bytes + 4, tuple.getY());
    putFloat(bytes + 8, tuple.getZ());
    putLittleEndian32(bytes + 12, 0);
}

void putMatrix(unsigned char* bytes, const Matrix& matrix)
{
    // Row 1, column 2 lands at byte 4 * (3 * 1 + 2) = 20, and the last element fills bytes 32 to
    // 35.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            putFloat(bytes + 4 * (3 * row + column), matrix.get(row, column));
}

} // namespace

void RemoteDebug::writeParameter(
    const Point& value, const void* key, bool sendLabel, const char* label, unsigned int mask)
{
    if (!wants(mask))
        return;
    unsigned char bytes[kTupleBytes];
    putTuple(bytes, value);
    // A point and a vector have the same 16 bytes on the wire; only the kind byte tells the
    // receiver which one it has.
    emitParameter(keyFor(key), sendLabel, label, kPointValue, bytes, sizeof(bytes));
}

void RemoteDebug::writeParameter(
    const Vector& value, const void* key, bool sendLabel, const char* label, unsigned int mask)
{
    if (!wants(mask))
        return;
    unsigned char bytes[kTupleBytes];
    putTuple(bytes, value);
    emitParameter(keyFor(key), sendLabel, label, kVectorValue, bytes, sizeof(bytes));
}

void RemoteDebug::writeParameter(
    const Matrix& value, const void* key, bool sendLabel, const char* label, unsigned int mask)
{
    if (!wants(mask))
        return;
    // The mask test above comes first, so an unwanted event costs no conversion and makes no key.
    unsigned char bytes[kMatrixBytes];
    putMatrix(bytes, value);
    emitParameter(keyFor(key), sendLabel, label, kMatrixValue, bytes, sizeof(bytes));
}

void RemoteDebug::writeParameter(
    const Frame& value, const void* key, bool sendLabel, const char* label, unsigned int mask)
{
    if (!wants(mask))
        return;
    // The base, then the origin, as one value.
    unsigned char bytes[kMatrixBytes + kTupleBytes];
    putMatrix(bytes, value.getBase());
    // The origin starts right after the base: x at byte 36, y at 40, z at 44 and the zero word at
    // 48, which makes 52 bytes in all.
    putTuple(bytes + kMatrixBytes, value.getOrigin());
    emitParameter(keyFor(key), sendLabel, label, kFrameValue, bytes, sizeof(bytes));
}

void RemoteDebug::writeParameter(
    const Plane& value, const void* key, bool sendLabel, const char* label, unsigned int mask)
{
    if (!wants(mask))
        return;
    unsigned char bytes[kTupleBytes];
    putFloat(bytes, value.getA());
    putFloat(bytes + 4, value.getB());
    putFloat(bytes + 8, value.getC());
    // The fourth word carries a real value here, so the plane cannot go through putTuple, which
    // would write zero in its place.
    putFloat(bytes + 12, value.getD());
    emitParameter(keyFor(key), sendLabel, label, kPlaneValue, bytes, sizeof(bytes));
}

void RemoteDebug::writeParameter(
    const String& value, const void* key, bool sendLabel, const char* label, unsigned int mask)
{
    // The text overload tests the mask and adds the zero byte, so a String and a plain text give
    // the same message.
    writeParameter(value.getArray(), key, sendLabel, label, mask);
}

} // namespace kvr
