#include "kvr_capsulecontact.h"

#include "character/kvr_characterrigidbody.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <cstdint>

namespace kvr {

RBContactConstraint* appendCapsuleRow(RigidBodyModule& module, Array<RBContactConstraint*>& rows, CharacterGeometry* g1,
    CharacterGeometry* g2, const CapsuleContact& contact, const CapsuleRowMaterial& material)
{
    CharacterRigidBody* body1 = g1->getRigidBody();
    CharacterRigidBody* body2 = g2->getRigidBody();
    if (!body1 || !body2)
        return nullptr;
    RBContactConstraint* row = module.createContactConstraint();
    if (!row)
        return nullptr;
    row->reset();
    row->setBody1(body1);
    row->setBody2(body2);
    row->setElement1(nullptr);
    row->setElement2(nullptr);
    row->setStaticFriction(material.staticFriction);
    row->setDynamicFriction(material.dynamicFriction);
    row->setRestitution(material.restitution);
    row->setGeometryData1(reinterpret_cast<std::intptr_t>(g1));
    row->setGeometryData2(reinterpret_cast<std::intptr_t>(g2));
    row->setExtraGeometryData1(0);
    row->setExtraGeometryData2(0);
    row->setPoint(contact.point);
    row->setAxis(contact.normal);
    row->setConstraintError(contact.error);
    // The solver reads the surface velocity as side 1's less side 2's, as for every contact.
    row->setRelativeSurfaceVelocity(g1->getVirtualVelocity(contact.point) - g2->getVirtualVelocity(contact.point));
    row->setDetectorCounter(0);
    const unsigned int count = rows.getSize();
    rows.add(row);
    if (rows.getSize() == count) {
        // Memory refused the list its room: the row goes back rather than being lost.
        module.destroyContactConstraint(row);
        return nullptr;
    }
    return row;
}

} // namespace kvr
