#include "kvr_frame.h"

#include "kvr_debug.h"

namespace kvr {

Vector Vector::rotate(const Vector& r) const
{
    Frame turned;
    turned.rotate(r);
    return turned.transformToParent(*this);
}

DebugStream& operator<<(DebugStream& s, const Frame& f)
{
    const Point& o = f.getOrigin();
    const Matrix& m = f.getBase();
    // Each line ends with the character '\n', which is what delivers a line to the stream.
    s << " {" << o.getX() << ", " << o.getY() << ", " << o.getZ() << "}" << '\n';
    const char* const rowStart[3] = {"{{", " {", " {"};
    for (int r = 0; r < 3; ++r)
        s << rowStart[r] << m.get(r, 0) << ", " << m.get(r, 1) << ", " << m.get(r, 2) << (r < 2 ? "}" : "}}") << '\n';
    return s;
}

} // namespace kvr
