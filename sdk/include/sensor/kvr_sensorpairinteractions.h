#pragma once

#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "sensor/kvr_sensorinteraction.h"

namespace kvr {

// The overlap tests of the sensor pairs, one class for each pair of shapes that the sensor module
// registers. A pair whose rigid-body element has no geometry, or whose sides are not of the kinds
// its class serves, overlaps nothing.

/// A sphere sensor against any convex rigid-body shape: a centre inside the shape overlaps at any
/// radius; otherwise the shape's closest point must lie strictly within the radius.
class KVR_API SphereSensorRBInteraction : public SensorInteraction {
    KVR_ITEM(SphereSensorRBInteraction, SensorInteraction)

public:
    SphereSensorRBInteraction();
    SphereSensorRBInteraction(const SphereSensorRBInteraction& other) = default;
    SphereSensorRBInteraction& operator=(const SphereSensorRBInteraction& other) = default;
    ~SphereSensorRBInteraction() override;

    bool computeOverlap() override;
};

/// A box sensor against a sphere: a centre inside the box or on its surface overlaps; otherwise
/// the box's nearest point must lie strictly within the radius, so a sphere that only touches the
/// box does not overlap it.
class KVR_API BoxSensorRBSphereInteraction : public SensorInteraction {
    KVR_ITEM(BoxSensorRBSphereInteraction, SensorInteraction)

public:
    BoxSensorRBSphereInteraction();
    BoxSensorRBSphereInteraction(const BoxSensorRBSphereInteraction& other) = default;
    BoxSensorRBSphereInteraction& operator=(const BoxSensorRBSphereInteraction& other) = default;
    ~BoxSensorRBSphereInteraction() override;

    bool computeOverlap() override;
};

/// A box sensor against a box: the separating-axis test, in which boxes that only touch overlap.
class KVR_API BoxSensorRBBoxInteraction : public SensorInteraction {
    KVR_ITEM(BoxSensorRBBoxInteraction, SensorInteraction)

public:
    BoxSensorRBBoxInteraction();
    BoxSensorRBBoxInteraction(const BoxSensorRBBoxInteraction& other) = default;
    BoxSensorRBBoxInteraction& operator=(const BoxSensorRBBoxInteraction& other) = default;
    ~BoxSensorRBBoxInteraction() override;

    bool computeOverlap() override;
};

/// A box sensor against a capsule: the distance from the box to the capsule's core segment must
/// be strictly less than the radius.
class KVR_API BoxSensorRBCapsuleInteraction : public SensorInteraction {
    KVR_ITEM(BoxSensorRBCapsuleInteraction, SensorInteraction)

public:
    BoxSensorRBCapsuleInteraction();
    BoxSensorRBCapsuleInteraction(const BoxSensorRBCapsuleInteraction& other) = default;
    BoxSensorRBCapsuleInteraction& operator=(const BoxSensorRBCapsuleInteraction& other) = default;
    ~BoxSensorRBCapsuleInteraction() override;

    bool computeOverlap() override;
};

/// A box sensor against a convex polyhedron: a distance query between the polyhedron and the
/// box's own support mapping, in which shapes that touch overlap. The work is bounded by twice the
/// polyhedron's vertex count of passes. The pair carries the polyhedron vertex where the last
/// query ended, as the start of the next; it starts again from vertex 0 for each new pair.
class KVR_API BoxSensorRBConvexPolyhedronInteraction : public SensorInteraction {
    KVR_ITEM(BoxSensorRBConvexPolyhedronInteraction, SensorInteraction)

public:
    BoxSensorRBConvexPolyhedronInteraction();
    BoxSensorRBConvexPolyhedronInteraction(const BoxSensorRBConvexPolyhedronInteraction& other) = default;
    BoxSensorRBConvexPolyhedronInteraction& operator=(const BoxSensorRBConvexPolyhedronInteraction& other) = default;
    ~BoxSensorRBConvexPolyhedronInteraction() override;

    bool computeOverlap() override;

protected:
    void onInsert() override;

private:
    RBConvexPolyhedronGeometry::Support m_hint;
};

/// A line sensor against any convex rigid-body shape: the segment must cross the shape's surface,
/// by the shape's own segment query; a segment wholly inside crosses nothing.
class KVR_API LineSensorRBInteraction : public SensorInteraction {
    KVR_ITEM(LineSensorRBInteraction, SensorInteraction)

public:
    LineSensorRBInteraction();
    LineSensorRBInteraction(const LineSensorRBInteraction& other) = default;
    LineSensorRBInteraction& operator=(const LineSensorRBInteraction& other) = default;
    ~LineSensorRBInteraction() override;

    bool computeOverlap() override;
};

} // namespace kvr
