#pragma once

#include "kvr_tuple.h"
#include "rigidbody/kvr_rbmultiplecontactcollisiondetector.h"

namespace kvr {

class RBHeightFieldGeometry;

/// A sphere against a height field's sample grid (element ids 2 and 4), the sphere always
/// element 1. The rigid-body module does not register it; an application registers a
/// prototype for the pair with `Engine::registerVolatileInteraction` after inserting the module.
///
/// Each step every cell under the sphere gives the closest points of its surface to the
/// centre; one nearer than the radius plus the collision epsilon (plus what the sphere closes
/// along it within the step) makes a contact at that surface point, pushing the centre away
/// from it. A cell that folds down along its diagonal can give two, one per triangle. A centre
/// on or under the surface gets one contact from the triangle under it instead, along that
/// triangle's normal, with the depth as a negative distance, so a sunken sphere is pushed out.
/// A sphere partly beside the grid tests only the cells inside it.
class KVR_API RBHeightFieldSphereDetector : public RBMultipleContactCollisionDetector {
    KVR_ITEM(RBHeightFieldSphereDetector, RBMultipleContactCollisionDetector)

public:
    RBHeightFieldSphereDetector();
    RBHeightFieldSphereDetector(const RBHeightFieldSphereDetector& other) = default;
    RBHeightFieldSphereDetector& operator=(const RBHeightFieldSphereDetector& other) = default;
    ~RBHeightFieldSphereDetector() override;

protected:
    /// Puts the sphere first and the height field second.
    void onInsert() override;
    void onInteract(float dt) override;

    /// The closest points of (px, py, pz) to the cell whose near corner sample is `heights[0]`,
    /// standing at (x0, heights[0], z0), all in the field's frame: the cell's two triangles,
    /// its near corner and its two edges through that corner (its far edges belong to the
    /// neighbouring cells). Writes them to `getClosest()` and returns their number, 0 to 2.
    int closestPoints(const float* heights, float x0, float z0, float px, float py, float pz);
    const Point* getClosest() const { return m_closest; }

private:
    /// Takes the grid's placement, sizes and resolutions; none for a field without samples.
    void readField(const RBHeightFieldGeometry& field);

    float m_minX = 0.0f;
    float m_minZ = 0.0f;
    float m_xSize = 0.0f;
    float m_zSize = 0.0f;
    float m_invCellX = 0.0f;
    float m_invCellZ = 0.0f;
    int m_xResolution = 0;
    int m_zResolution = 0;
    Point m_closest[2];
    int m_closestCount = 0;
};

} // namespace kvr
