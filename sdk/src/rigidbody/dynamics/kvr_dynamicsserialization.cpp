// The stored forms of the rigid-body dynamics items: the one place where they reach up to the
// serialization adapters. Until the output adapter can write values, the items store only what
// their bases store.

#include "rigidbody/kvr_rbcontactevent.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbmotionevent.h"
#include "rigidbody/kvr_rigidbody.h"

namespace kvr {

void RigidBody::serialize(SerializeOutputAdapter* out) { BoundedEntity::serialize(out); }
void RigidBody::serialize(SerializeInputAdapter* in) { BoundedEntity::serialize(in); }
void RBMaterial::serialize(SerializeOutputAdapter* out) { Item::serialize(out); }
void RBMaterial::serialize(SerializeInputAdapter* in) { Item::serialize(in); }

// Events live within one step and store nothing, not even their bases' values.
void RBMotionEvent::serialize(SerializeOutputAdapter*) { }
void RBMotionEvent::serialize(SerializeInputAdapter*) { }
void RBContactEvent::serialize(SerializeOutputAdapter*) { }
void RBContactEvent::serialize(SerializeInputAdapter*) { }

} // namespace kvr
