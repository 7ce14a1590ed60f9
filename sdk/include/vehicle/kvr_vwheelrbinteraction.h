#pragma once

#include "kvr_direction.h"
#include "kvr_elementinteraction.h"
#include "rigidbody/kvr_rbpointconstraint.h"
#include "vehicle/kvr_vclassids.h"

namespace kvr {

class RBElement;
class RBMaterial;
class RigidBody;
class VWheel;

/// The pair of a wheel's element (always element 1) and one rigid-body element near it (element
/// 2, whose body is the ground). On the wheel's request it casts the wheel's suspension ray
/// against the element and keeps the hit with the friction and restitution combined from the
/// tyre's and the ground's materials. In the interaction pass, when it is the wheel's chosen
/// ground, it carries the wheel's forces on to a dynamic ground body as point rows of the
/// rigid-body solver, and on any ground keeps the strut from compressing below its minimum
/// length.
///
/// Each impulse that the wheel's own rows gave the vehicle body in the step acts once on the
/// body and once, opposite, on a dynamic ground: a car braking on a free plank gives the plank
/// the momentum it loses, and a car standing on it loads it with its weight, once. The side
/// and forward impulses are taken back from the body and handed to the solver as rows on both
/// bodies, bounded by them; the ground, held up by what it rests on, takes the opposite of the
/// spring's and the damper's push as it is.
///
/// The combined values are recomputed only when one of the six nominal values changes, so a
/// change of the rigid-body module's material-pair table alone is not picked up.
class KVR_API VWheelRBInteraction : public ElementInteraction {
    KVR_ITEM(VWheelRBInteraction, ElementInteraction)

public:
    VWheelRBInteraction();
    /// Copies every value; the copy is in no engine.
    VWheelRBInteraction(const VWheelRBInteraction& other);
    VWheelRBInteraction& operator=(const VWheelRBInteraction& other);
    ~VWheelRBInteraction() override;

    /// Casts the ray from the top of the strut down the strut, nominal spring length plus
    /// radius long, and keeps the nearest hit.
    virtual void performRaycast();

    /// The last ray cast hit the element.
    bool hasContact() const override { return m_contact; }
    /// From the top of the strut to the hit along the ray; the largest float without a hit.
    float getDistance() const { return m_distance; }
    /// World space, pointing against the ray.
    const Direction& getNormal() const { return m_normal; }
    /// The line intersection's feature words: for triangle meshes the hit triangle and its
    /// extra data.
    int getGeometryData() const { return m_geometryData; }
    int getExtraGeometryData() const { return m_extraGeometryData; }
    /// The pair's combined values (`RigidBodyModule::getMaterialProperties`).
    float getStaticFriction() const { return m_staticFriction; }
    float getDynamicFriction() const { return m_dynamicFriction; }
    float getRestitution() const { return m_restitution; }

    /// Entity 2 as a rigid body; null while pooled.
    RigidBody* getRigidBody() const;
    const RBElement* getRBElement() const;
    RBElement* getRBElement();
    /// The wheel of element 1; null while pooled or for an element without wheel.
    const VWheel* getWheel() const;
    VWheel* getWheel();

protected:
    /// Puts the wheel's element first and starts afresh.
    void onInsert() override;
    /// A wheel that stood on this pair loses its ground.
    void onRemove() override;
    void onInteract(float dt) override;

    /// Steps shared by the two pairs: resets the result, casts the ray, and on a hit stores the
    /// normal (turned against the ray, in world space), the distance and the feature words.
    /// Answers whether it hit.
    bool castRay();
    /// Combines the tyre's and the ground's materials unless their six nominal values are those
    /// of the last combination. A missing material is reported once for the pair, not at every
    /// ray cast.
    void combineMaterials(const RBMaterial* tyre, const RBMaterial* ground);

private:
    void announceInteraction();
    /// Fills `row` between the vehicle body and `ground`, inserts it into the ground's module
    /// and shows it enabled.
    void insertRow(RBPointConstraint& row, RigidBody* vehicle, RigidBody* ground, const Vector& axis,
        const Point& point, float error);
    /// The wheel's rows gave the body `magnitude` along `direction` at `applied` in this step:
    /// takes it back from the body and fills `row` to hand up to as much, towards `target`, to
    /// the body and `ground` together at `point`.
    void handOver(RBPointConstraint& row, RigidBody* vehicle, RigidBody* ground, const Vector& direction,
        const Point& applied, const Point& point, float magnitude, float target);
    /// Fills `row` to give `ground` the impulse `magnitude` along `axis` at `point` and nothing
    /// to the vehicle body, which has had its share from the wheel.
    void pushGround(RBPointConstraint& row, RigidBody* vehicle, RigidBody* ground, const Vector& axis,
        const Point& point, float magnitude);
    void insert(RBPointConstraint& row, RigidBody* ground);

    bool m_contact = false;
    float m_distance = kFloatMax;
    Direction m_normal;
    int m_geometryData = 0;
    int m_extraGeometryData = 0;
    float m_tyreValues[3] = {kUnsetTyre, kUnsetTyre, kUnsetTyre};
    float m_groundValues[3] = {kUnsetGround, kUnsetGround, kUnsetGround};
    float m_staticFriction = 0.0f;
    float m_dynamicFriction = 0.0f;
    float m_restitution = 0.0f;
    bool m_missingMaterialReported = false;
    RBPointConstraint m_lateralConstraint;
    RBPointConstraint m_longitudinalConstraint;
    RBPointConstraint m_springConstraint;

    // Values no material has had, so that the first contact combines; tyre and ground differ.
    static constexpr float kUnsetTyre = -1.0f;
    static constexpr float kUnsetGround = -2.0f;
};

/// The wheel's pair with a triangle mesh or an application's triangle source (element ids 5 and
/// 8): the ground's material is the hit triangle's own, or the
/// element's when the triangle has none. The combination is redone only when the wheel comes
/// onto another triangle; while it stays on one, even a changed material is not picked up.
class KVR_API VWheelRBCustomTriangleMeshInteraction : public VWheelRBInteraction {
    KVR_ITEM(VWheelRBCustomTriangleMeshInteraction, VWheelRBInteraction)

public:
    VWheelRBCustomTriangleMeshInteraction();
    VWheelRBCustomTriangleMeshInteraction(const VWheelRBCustomTriangleMeshInteraction& other);
    VWheelRBCustomTriangleMeshInteraction& operator=(const VWheelRBCustomTriangleMeshInteraction& other);
    ~VWheelRBCustomTriangleMeshInteraction() override;

    void performRaycast() override;

protected:
    void onInsert() override;

private:
    int m_lastTriangle = kNoTriangle;

    static constexpr int kNoTriangle = -1;
};

} // namespace kvr
