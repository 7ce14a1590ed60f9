#pragma once

#include "character/kvr_charclassids.h"
#include "kvr_action.h"
#include "kvr_tuple.h"
#include "rigidbody/kvr_rbpointconstraint.h"

namespace kvr {

class Bone;
class RigidBodyModule;

/// Pulls a point fixed on one simulated bone (the limb) towards a target point in the world, with
/// a bounded force and a bounded speed: a hand reaching for a handle, a foot placed on a step.
/// Every step it gives the solver, for each world axis, a drive row whose target velocity moves
/// the point towards the target (at most the maximum velocity along that axis) and a damping row
/// against the point's motion along the axis; each row pushes with at most the strength. The
/// rows act between the limb's body and the terminator bone's body, so that the pull is taken up
/// inside the character, or the world when there is no terminator.
///
/// The rows are handed over after the step's solve and act in the next step. The bodies of the
/// rows are fixed when the controller is inserted; a new terminator needs a new controller. Both
/// bones must be simulated; while a needed body is missing the controller makes no rows.
class KVR_API CharacterLimbController : public Action {
    KVR_ITEM(CharacterLimbController, Action)

public:
    /// An action of the limb's character. `limbPoint` in the limb bone's frame, `targetPoint` in
    /// world space; `strength` in N (the bound of each row's force), `maximumVelocity` in m/s.
    /// `terminator` may be null (the world).
    CharacterLimbController(Bone* limb, Bone* terminator, const Point& limbPoint, const Point& targetPoint,
        float strength, float maximumVelocity);
    CharacterLimbController(const CharacterLimbController& other);
    CharacterLimbController& operator=(const CharacterLimbController& other);
    ~CharacterLimbController() override;

    Bone* getLimb() const { return m_limb; }
    Bone* getTerminator() const { return m_terminator; }
    float getStrength() const { return m_strength; }
    void setStrength(float strength);
    float getMaximumVelocity() const { return m_maximumVelocity; }
    void setMaximumVelocity(float velocity);
    const Point& getLimbPoint() const { return m_limbPoint; }
    void setLimbPoint(const Point& point);
    const Point& getTargetPoint() const { return m_targetPoint; }
    void setTargetPoint(const Point& point);

    /// The distance between the attachment point, in world space, and the target.
    float getDeviation() const;

protected:
    CharacterLimbController();

    void onInsert() override;
    /// Takes this step's rows back out of the module, so that none outlives the controller.
    void onRemove() override;
    void onUpdate(float dt) override;

private:
    enum : unsigned int { kAxes = 3 };

    friend class Character;
    friend class CharacterModule;
    /// Called by the controller's character as `bone` is deleted or leaves it: a controller of
    /// that limb or terminator lets go of its limb and makes no rows from then on (without a
    /// terminator it would pull against the world instead).
    void forgetBone(const Bone* bone);
    /// Called by the character module as a rigid-body module leaves the engine (`from` is it,
    /// `to` null: it is forgotten, and the action does nothing meanwhile) or comes into it (`from`
    /// null: an action that holds no module takes `to`).
    void changeRigidBodyModule(RigidBodyModule* from, RigidBodyModule* to);
    /// The rows tie the limb's body to the terminator's, or to the module's world anchor.
    void bindRows();
    void announceParameters(const char* limbLabel);

    Bone* m_limb = nullptr;
    Bone* m_terminator = nullptr;
    float m_strength = 0.0f;
    float m_maximumVelocity = 0.0f;
    RigidBodyModule* m_module = nullptr;
    Point m_limbPoint;
    Point m_targetPoint;
    RBPointConstraint m_driveRows[kAxes];
    RBPointConstraint m_dampingRows[kAxes];
};

} // namespace kvr
