#pragma once

#include "character/kvr_charclassids.h"
#include "kvr_eventhandler.h"
#include "rigidbody/kvr_rigidbody.h"

namespace kvr {

class Bone;

/// The rigid body of a simulated bone: an ordinary rigid body that knows its bone.
///
/// The body of a character's root bone is its own constraint-event handler: when the rigid-body
/// module is about to solve, it has the character give the contact rows of the elements hung on
/// its bones the animated velocity of those bones. The body is made, inserted, removed and deleted
/// by its bone; its stored form is the rigid body's, without the elements that bones hang on it
/// (the bones store those themselves).
class KVR_API CharacterRigidBody : public RigidBody, public EventHandler {
    KVR_ITEM(CharacterRigidBody, RigidBody)

public:
    /// Dynamic and active; `frame` in world coordinates. The bone is not owned.
    CharacterRigidBody(Bone* bone, const Frame& frame, float mass);
    CharacterRigidBody(const CharacterRigidBody& other);
    CharacterRigidBody& operator=(const CharacterRigidBody& other);
    ~CharacterRigidBody() override;

    /// Null for a body made by class id until its bone reads it.
    Bone* getBone() const { return m_bone; }

    /// On the solve-constraints event, the character post-processes its contacts; any other
    /// event is ignored.
    void handleEvent(Event* event) override;

protected:
    friend class Bone;
    friend class CharacterModule;

    /// For creation by class id.
    CharacterRigidBody();

    void onInsert() override;
    /// The elements that a bone of this body's subtree hangs on it are the bone's to store.
    bool isStoredElement(const Element* element) const override;

private:
    void announceBody();
    void setBone(Bone* bone) { m_bone = bone; }

    Bone* m_bone = nullptr;
};

} // namespace kvr
