#pragma once

#include "kvr_tuple.h"
#include "rigidbody/kvr_rbmultiplecontactcollisiondetector.h"

namespace kvr {

class RBHeightFieldGeometry;

/// What the sphere and the capsule detectors against a height field keep alike: the round
/// element first, the field second, the grid's placement read from the field, and the test of
/// one sphere against the cells under it.
///
/// The class has no identity of its own: the detectors built on it answer `hasCapability` as
/// detectors built straight on `RBMultipleContactCollisionDetector`.
class KVR_API RBHeightFieldRoundDetector : public RBMultipleContactCollisionDetector {
public:
    RBHeightFieldRoundDetector(const RBHeightFieldRoundDetector& other) = default;
    RBHeightFieldRoundDetector& operator=(const RBHeightFieldRoundDetector& other) = default;
    ~RBHeightFieldRoundDetector() override;

protected:
    RBHeightFieldRoundDetector() = default;

    /// Puts the round element first and the height field second.
    void onInsert() override;

    /// The closest points of (px, py, pz) to the cell whose near corner sample is `heights[0]`,
    /// standing at (x0, heights[0], z0), all in the field's frame: the cell's two triangles,
    /// its near corner and its two edges through that corner (its far edges belong to the
    /// neighbouring cells). Writes them to `getClosest()` and returns their number, 0 to 2.
    int closestPoints(const float* heights, float x0, float z0, float px, float py, float pz);
    const Point* getClosest() const { return m_closest; }

    /// Element 2's field, or null when its geometry is none.
    const RBHeightFieldGeometry* getField() const;
    /// Takes the grid's placement, sizes and resolutions; none for a field without samples.
    void readField(const RBHeightFieldGeometry& field);
    /// Inserts the contacts of a sphere of `radius` about `centre` (in the field's frame
    /// `fieldFrame`) with the field's cells.
    void collideSphere(
        const RBHeightFieldGeometry& field, const Frame& fieldFrame, const Point& centre, float radius, float dt);

private:
    float m_xSize = 0.0f;
    float m_zSize = 0.0f;
    int m_xResolution = 0;
    int m_zResolution = 0;
    Point m_closest[2];
    int m_closestCount = 0;
};

} // namespace kvr
