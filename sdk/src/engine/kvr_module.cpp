/*
 * Gives a module neutral defaults: its event hooks have empty bodies and createInstanceOf()
 * answers null, while construction announces the object and destruction calls leaveEngines().
 */
#include "kvr_module.h"

#include "kvr_remotedebug.h"

namespace kvr {

Module::Module() { announce(RemoteDebug::kPlainObject, "Module"); }

// The derived part is already destroyed here, so a hook that leaveEngines() calls on this object
// runs Module's own empty body.
Module::~Module() { leaveEngines(); }

Module::Module(const Module& other)
    : Item(other)
{
}

Module& Module::operator=(const Module& other)
{
    Item::operator=(other);
    return *this;
}

Item* Module::createInstanceOf(unsigned int) { return nullptr; }

void Module::onInsert() { }
void Module::onRemove() { }
void Module::beforeSimulate(float) { }
void Module::beforeInteract(float) { }
void Module::afterInteract(float) { }
void Module::beforeUpdate(float) { }
void Module::afterUpdate(float) { }
void Module::afterSimulate(float) { }
void Module::onItemInserted(Item*) { }
void Module::onItemRemoved(Item*) { }
void Module::onEntityActivated(Entity*) { }
void Module::onEntityDeactivated(Entity*) { }
void Module::onInteractionActivated(Interaction*) { }
void Module::onInteractionDeactivated(Interaction*) { }
void Module::onInteractionCreated(Interaction*) { }
void Module::onInteractionDestroyed(Interaction*) { }

} // namespace kvr
