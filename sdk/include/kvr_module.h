#pragma once

#include "kvr_item.h"

namespace kvr {

class Engine;
class Entity;
class Interaction;

/// The plug-in point of a subsystem. Once inserted, the engine calls its hooks at fixed points of
/// every step and at every change of the world, always over the modules in insertion order, and
/// asks it to create items of its classes by class id. A module registers the volatile
/// interactions of its element pairs in `onInsert` and unregisters them in `onRemove`.
class KVR_API Module : public Item {
    KVR_ITEM(Module, Item)

public:
    /// A new item of the class, or null when this module does not make it. Asked only while the
    /// module is inserted, for ids outside the engine core's range.
    virtual Item* createInstanceOf(unsigned int classId);

    /// Null outside an engine.
    Engine* getEngine() const { return m_engine; }
    /// Deleted while inserted, the module leaves its engine first.
    ~Module() override;

protected:
    Module();
    /// The copy is in no engine.
    Module(const Module& other);
    Module& operator=(const Module& other);

    /// After the module was given its engine and appended to the engine's modules.
    virtual void onInsert();
    /// After it left the engine's modules, before its engine is cleared.
    virtual void onRemove();
    /// The step hooks, in the order the step calls them; `dt` in seconds.
    virtual void beforeSimulate(float dt);
    virtual void beforeInteract(float dt);
    virtual void afterInteract(float dt);
    virtual void beforeUpdate(float dt);
    virtual void afterUpdate(float dt);
    virtual void afterSimulate(float dt);
    /// After every insertion, this module's own included.
    virtual void onItemInserted(Item* item);
    /// After every removal, for the modules still inserted.
    virtual void onItemRemoved(Item* item);
    virtual void onEntityActivated(Entity* entity);
    virtual void onEntityDeactivated(Entity* entity);
    virtual void onInteractionActivated(Interaction* interaction);
    virtual void onInteractionDeactivated(Interaction* interaction);
    /// When a volatile interaction was made for a pair of elements.
    virtual void onInteractionCreated(Interaction* interaction);
    /// When a volatile interaction goes back to its pool.
    virtual void onInteractionDestroyed(Interaction* interaction);

    /// Marks the module as at work on its caller's behalf (a load that calls the application's
    /// handlers): meanwhile the engine neither removes it nor destroys every item, which would
    /// delete what the work holds. The copy of a module is not at work.
    void setAtWork(bool atWork) { m_atWork = atWork; }

private:
    friend class Engine;

    void setEngine(Engine* engine) { m_engine = engine; }

    Engine* m_engine = nullptr;
    bool m_atWork = false;
};

} // namespace kvr
