#pragma once

#include "kvr_array.h"
#include "kvr_elementinteraction.h"
#include "rigidbody/kvr_rbclassids.h"
#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

namespace kvr {

class RBConstraint;

/// The base of every rigid-body pair detector: a volatile interaction between two rigid-body
/// elements that, once per step, finds where they touch and hands contact rows to the rigid-body
/// module. The engine makes one from the prototype registered for the pair's element ids and
/// hands it back to its pool when the elements part; a pooled detector is not constructed again,
/// so per-pair state starts in `onInsert`.
///
/// Conventions every detector keeps: body 1 and body 2 own element 1 and element 2; a row's axis
/// is the unit world normal from element 1 towards element 2; its constraint error is the
/// separation along it (negative when overlapping) less half the module's collision epsilon, so
/// that touching shapes come to rest half an epsilon apart.
class KVR_API RBCollisionDetector : public ElementInteraction {
    KVR_ITEM(RBCollisionDetector, ElementInteraction)

public:
    RBCollisionDetector();
    RBCollisionDetector(const RBCollisionDetector& other);
    RBCollisionDetector& operator=(const RBCollisionDetector& other);
    ~RBCollisionDetector() override;

    RigidBody* getRigidBody1() const { return static_cast<RigidBody*>(getEntity1()); }
    RigidBody* getRigidBody2() const { return static_cast<RigidBody*>(getEntity2()); }
    RBElement* getRBElement1() const { return static_cast<RBElement*>(getElement1()); }
    RBElement* getRBElement2() const { return static_cast<RBElement*>(getElement2()); }
    /// The engine's rigid-body module, found on insertion; null before, or when the engine has none.
    RigidBodyModule* getRigidBodyModule() const { return m_module; }

    /// Appends the rows this detector handed to the module in the current step; the base has none.
    virtual void collectConstraints(Array<RBConstraint*>* constraints);
    /// Whether the approach speed may keep a contact alive beyond the epsilon (on by default).
    /// Only the detectors that keep rows across steps read it.
    virtual void setVelocityTest(bool on);
    bool getVelocityTest() const { return m_velocityTest; }

protected:
    /// Checks that both elements are rigid-body elements and finds the module.
    void onInsert() override;

    /// The module's collision epsilon, or its default outside a module. Read for every contact.
    float getCollisionEpsilon() const
    {
        return m_module ? m_module->getCollisionEpsilon() : RigidBodyModule::kDefaultCollisionEpsilon;
    }
    /// True when at least one of the two bodies moves under the solver; a pair detector whose
    /// bodies are both not dynamic makes no contacts.
    bool hasDynamicBody() const;
    /// True when both elements have a geometry. An element made or read without one has no
    /// shape to touch, and a pair with it makes no contacts.
    bool hasShapes() const { return getRBElement1()->getGeometry() && getRBElement2()->getGeometry(); }

    /// The two elements and their bodies, looked up once, for a detector that reads them
    /// throughout its step: each look-up of a body goes through the interaction's virtual calls.
    struct Sides {
        const RBElement* element1;
        const RBElement* element2;
        const RigidBody* body1;
        const RigidBody* body2;

        /// `hasDynamicBody` and `hasShapes` together: whether the pair can make contacts.
        bool canTouch() const
        {
            return (body1->isDynamic() || body2->isDynamic()) && element1->getGeometry() && element2->getGeometry();
        }
    };
    /// The bodies are the ones that hold the elements, as `getRigidBody1` and `getRigidBody2`
    /// answer, read from the elements themselves.
    Sides getSides() const
    {
        const RBElement* element1 = getRBElement1();
        const RBElement* element2 = getRBElement2();
        return {element1, element2, static_cast<const RigidBody*>(element1->getBoundedEntity()),
            static_cast<const RigidBody*>(element2->getBoundedEntity())};
    }

private:
    RigidBodyModule* m_module = nullptr;
    bool m_velocityTest = true;
};

} // namespace kvr
