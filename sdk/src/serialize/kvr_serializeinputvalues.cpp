// The input adapter's composite values: strings and the math types, built from the typed scalars.

#include "kvr_frame.h"
#include "kvr_matrix.h"
#include "kvr_obb.h"
#include "kvr_plane.h"
#include "kvr_string.h"
#include "kvr_tuple.h"
#include "serialize/kvr_inputstream.h"
#include "serialize/kvr_serializeinputadapter.h"

namespace kvr {

Item* SerializeInputAdapter::readItem(const char* name, ItemContainer* target)
{
    return readItem(String(name), target);
}

// The counterpart of writeString(): a 32-bit length, then the text and its zero byte. "abc" takes
// 4 + 4 = 8 bytes, while an empty string is the length 0 alone, with no zero byte after it.
String SerializeInputAdapter::readString()
{
    const unsigned int length = readUInt32();
    if (length == 0 || hasFailed())
        return String();
    // The text and its zero byte must be in the stream; 64-bit arithmetic, so no length wraps.
    const unsigned long long stored = static_cast<unsigned long long>(length) + 1;
    // The order matters: the count is checked against the stream first, so a damaged length does
    // not grow the buffer. A length of 0xFFFFFFFF makes stored 4294967296, which the second test
    // stops before the narrowing cast.
    if (!checkCount(stored, 1) || stored > 0xFFFFFFFFull || !growStringBuffer(static_cast<unsigned int>(stored))) {
        fail("a string longer than the stored data");
        return String();
    }
    auto* bytes = reinterpret_cast<unsigned char*>(m_stringBuffer);
    if (!readBytes(bytes, static_cast<unsigned int>(stored)))
        return String();
    if (bytes[length] != 0) {
        fail("a string without its terminating zero");
        return String();
    }
    // The text is what comes before the first zero byte.
    return String(m_stringBuffer);
}

void SerializeInputAdapter::readPoint(Point& value)
{
    // Read into locals one by one, because the order in which function arguments are evaluated is
    // unspecified and the stream order is x, y, z.
    const float x = readReal();
    const float y = readReal();
    const float z = readReal();
    value.set(x, y, z);
}

Point SerializeInputAdapter::readPoint()
{
    Point value;
    readPoint(value);
    return value;
}

void SerializeInputAdapter::readVector(Vector& value)
{
    const float x = readReal();
    const float y = readReal();
    const float z = readReal();
    value.set(x, y, z);
}

Vector SerializeInputAdapter::readVector()
{
    Vector value;
    readVector(value);
    return value;
}

void SerializeInputAdapter::readPlane(Plane& value)
{
    const float a = readReal();
    const float b = readReal();
    const float c = readReal();
    const float d = readReal();
    value = Plane(a, b, c, d);
}

Plane SerializeInputAdapter::readPlane()
{
    Plane value;
    readPlane(value);
    return value;
}

void SerializeInputAdapter::readMatrix(Matrix& value)
{
    // Row by row, as writeMatrix() stores it: nine reals.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            value.set(row, column, readReal());
}

Matrix SerializeInputAdapter::readMatrix()
{
    Matrix value;
    readMatrix(value);
    return value;
}

void SerializeInputAdapter::readFrame(Frame& value)
{
    // The origin comes first in the stream, although the Frame constructor takes the base first.
    const Point origin = readPoint();
    const Matrix base = readMatrix();
    value = Frame(base, origin);
}

Frame SerializeInputAdapter::readFrame()
{
    Frame value;
    readFrame(value);
    return value;
}

void SerializeInputAdapter::readOBB(OBB& value)
{
    // Stored as base, extent, origin; the constructor below takes the extent last.
    const Matrix base = readMatrix();
    const Vector extent = readVector();
    const Point origin = readPoint();
    // A box cannot have a negative (or undefined) half size; such data is damaged.
    for (int axis = 0; axis < 3; ++axis) {
        // Negated so that a NaN, for which every comparison is false, is refused as well.
        if (!(extent.get(axis) >= 0.0f)) {
            fail("a box with a negative extent");
            value = OBB();
            return;
        }
    }
    value = OBB(base, origin, extent);
}

} // namespace kvr
