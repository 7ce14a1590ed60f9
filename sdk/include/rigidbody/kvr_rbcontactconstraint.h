#pragma once

#include "kvr_direction.h"
#include "kvr_list.h"
#include "rigidbody/kvr_rbpointconstraint.h"

#include <cstdint>

namespace kvr {

class RBElement;

/// A point row that only pushes (its impulse starts bounded to [0, largest float]), with the
/// friction and bounce of its two surfaces and the features the detector found. The axis is the
/// unit normal from body 1 towards body 2 and the error the separation along it (negative when
/// the shapes overlap). Contact rows come from the rigid-body module's pool.
///
/// A detector keeps its rows in a `List<RBContactConstraint>`, whose links live in the row. The
/// links belong to the list a row is in: copying or assigning a row leaves them alone, so a copy
/// is in no list.
///
/// The four feature words are pointer-sized, so a detector or a triangle source may put an
/// address in them.
class KVR_API RBContactConstraint : public RBPointConstraint, public ListLinks<RBContactConstraint> {
    KVR_ITEM(RBContactConstraint, RBPointConstraint)

public:
    RBContactConstraint();
    /// Every value of `other` but its list links.
    RBContactConstraint(const RBContactConstraint& other);
    RBContactConstraint& operator=(const RBContactConstraint& other);
    ~RBContactConstraint() override;

    /// Also clears the surface velocity, the friction impulse and the detector's marks and
    /// restores the bounds; frictions, restitution, friction direction, elements and feature
    /// data stay.
    void reset() override;
    bool isContactConstraint() const override { return true; }

    float getStaticFriction() const { return m_staticFriction; }
    void setStaticFriction(float friction);
    float getDynamicFriction() const { return m_dynamicFriction; }
    void setDynamicFriction(float friction);
    float getRestitution() const { return m_restitution; }
    void setRestitution(float restitution);
    /// The friction impulse (N s) of the last solve, along the friction direction; 0 with the
    /// zero direction when the contact had none.
    float getFrictionMagnitude() const { return m_frictionMagnitude; }
    void setFrictionMagnitude(float magnitude);
    Direction getFrictionDirection() const { return m_frictionDirection; }
    void setFrictionDirection(const Direction& direction);
    /// Body 2's surface velocity relative to body 1's that the contact reproduces (conveyors).
    Vector getRelativeSurfaceVelocity() const { return m_relativeSurfaceVelocity; }
    void setRelativeSurfaceVelocity(const Vector& velocity);
    /// Not owned.
    RBElement* getElement1() const { return m_element1; }
    void setElement1(RBElement* element) { m_element1 = element; }
    RBElement* getElement2() const { return m_element2; }
    void setElement2(RBElement* element) { m_element2 = element; }
    /// The features of the two elements that the detector reported.
    std::intptr_t getGeometryData1() const { return m_geometryData1; }
    void setGeometryData1(std::intptr_t data) { m_geometryData1 = data; }
    std::intptr_t getGeometryData2() const { return m_geometryData2; }
    void setGeometryData2(std::intptr_t data) { m_geometryData2 = data; }
    std::intptr_t getExtraGeometryData1() const { return m_extraGeometryData1; }
    void setExtraGeometryData1(std::intptr_t data) { m_extraGeometryData1 = data; }
    std::intptr_t getExtraGeometryData2() const { return m_extraGeometryData2; }
    void setExtraGeometryData2(std::intptr_t data) { m_extraGeometryData2 = data; }
    /// The detector's own marks.
    // The speed at which the contact is to leave in the coming step: a bounce too low to rise back
    // to where the shapes met within a step is landed first and given in the next one.
    float getPendingBounce() const { return m_pendingBounce; }
    void setPendingBounce(float speed) { m_pendingBounce = speed; }
    int getDetectorHashCode() const { return m_detectorHashCode; }
    void setDetectorHashCode(int code) { m_detectorHashCode = code; }
    int getDetectorCounter() const { return m_detectorCounter; }
    void setDetectorCounter(int counter) { m_detectorCounter = counter; }

private:
    // The solver's own marks. Whether the magnitude the contact holds stopped its shapes closing
    // faster than the rest velocity: the stop of an impact, not a load that the contact goes on
    // holding, so that the next step starts it from nothing. The solver notes at set-up whether
    // the step's closing is such an impact, and makes that the mark of the magnitude it writes.
    friend class KestrionSolver;
    bool stoppedImpact() const { return m_stoppedImpact; }
    void setStoppedImpact(bool stopped) { m_stoppedImpact = stopped; }
    bool closesAsImpact() const { return m_closesAsImpact; }
    void setClosesAsImpact(bool closes) { m_closesAsImpact = closes; }

    void copyContactValues(const RBContactConstraint& other);
    void publishSurfaceValues(bool announce) const;

    float m_staticFriction = 0.0f;
    float m_dynamicFriction = 0.0f;
    float m_restitution = 0.0f;
    float m_frictionMagnitude = 0.0f;
    float m_pendingBounce = 0.0f;
    bool m_stoppedImpact = false;
    bool m_closesAsImpact = false;
    Direction m_frictionDirection;
    int m_detectorHashCode = 0;
    int m_detectorCounter = 0;
    RBElement* m_element1 = nullptr;
    RBElement* m_element2 = nullptr;
    std::intptr_t m_geometryData1 = 0;
    std::intptr_t m_geometryData2 = 0;
    std::intptr_t m_extraGeometryData1 = 0;
    std::intptr_t m_extraGeometryData2 = 0;
    Vector m_relativeSurfaceVelocity;
};

} // namespace kvr
