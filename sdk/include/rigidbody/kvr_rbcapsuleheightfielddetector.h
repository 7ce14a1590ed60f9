#pragma once

#include "kvr_tuple.h"
#include "rigidbody/kvr_rbmultiplecontactcollisiondetector.h"

namespace kvr {

class RBHeightFieldGeometry;

/// A capsule against a height field's sample grid (element ids 6 and 4), the capsule always
/// element 1. The rigid-body module does not register it; an application registers a
/// prototype for the pair with `Engine::registerVolatileInteraction` after inserting the module.
///
/// The two end spheres of the capsule are tested as the sphere detector tests its sphere, the
/// end at +extent first; the part of the capsule between them is not, so a capsule lying
/// across a ridge narrower than itself sinks onto it.
class KVR_API RBCapsuleHeightFieldDetector : public RBMultipleContactCollisionDetector {
    KVR_ITEM(RBCapsuleHeightFieldDetector, RBMultipleContactCollisionDetector)

public:
    RBCapsuleHeightFieldDetector();
    RBCapsuleHeightFieldDetector(const RBCapsuleHeightFieldDetector& other) = default;
    RBCapsuleHeightFieldDetector& operator=(const RBCapsuleHeightFieldDetector& other) = default;
    ~RBCapsuleHeightFieldDetector() override;

protected:
    /// Puts the capsule first and the height field second.
    void onInsert() override;
    void onInteract(float dt) override;

    /// As `RBHeightFieldSphereDetector::closestPoints`.
    int closestPoints(const float* heights, float x0, float z0, float px, float py, float pz);
    const Point* getClosest() const { return m_closest; }

private:
    /// Takes the grid's placement, sizes and resolutions; none for a field without samples.
    void readField(const RBHeightFieldGeometry& field);

    float m_gridOriginX = 0.0f;
    float m_gridOriginZ = 0.0f;
    float m_sizeX = 0.0f;
    float m_sizeZ = 0.0f;
    float m_invCellSizeX = 0.0f;
    float m_invCellSizeZ = 0.0f;
    float m_cellSizeX = 0.0f;
    float m_cellSizeZ = 0.0f;
    int m_resolutionX = 0;
    int m_resolutionZ = 0;
    Point m_closest[2];
    int m_closestCount = 0;
};

} // namespace kvr
