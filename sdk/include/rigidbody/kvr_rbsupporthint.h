#pragma once

#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"

namespace kvr {

/// Where a detector's support search on one polyhedron starts, carried from step to step, with
/// the records it points into: the geometry and the version it had. A geometry that was
/// replaced on the element, reloaded or rescaled since makes the hint start again at vertex 0,
/// so that a hint never points into records that are gone.
class RBSupportHint {
public:
    using Support = RBConvexPolyhedronGeometry::Support;

    /// Starts at vertex 0 of `geometry`; empty for no geometry or an empty polyhedron.
    void reset(const RBConvexPolyhedronGeometry* geometry)
    {
        m_geometry = geometry;
        m_version = geometry ? geometry->getVersion() : 0;
        m_support = geometry && geometry->getVertexCount() > 0 ? Support(geometry->getVertex(0)) : Support();
    }
    /// Makes the hint one of `geometry`'s records, as it stands now; true when it had to start
    /// again because the geometry is another one or changed since the hint was taken.
    bool follow(const RBConvexPolyhedronGeometry* geometry)
    {
        if (geometry == m_geometry && (!geometry || geometry->getVersion() == m_version))
            return false;
        reset(geometry);
        return true;
    }

    const Support& get() const { return m_support; }
    /// Where the last query on the same geometry ended.
    void set(const Support& support) { m_support = support; }

private:
    Support m_support;
    const RBConvexPolyhedronGeometry* m_geometry = nullptr;
    unsigned int m_version = 0;
};

} // namespace kvr
