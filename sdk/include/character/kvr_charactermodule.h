#pragma once

#include "character/kvr_charclassids.h"
#include "kvr_module.h"

namespace kvr {

class CharacterGeometry;
class CharacterRBCollisionDetector;
class Direction;
class Point;
class ReaderModule;
class RigidBodyModule;

/// The plug-in point of the characters. Insert one into an engine that holds, or will hold, a
/// `RigidBodyModule`. It makes the character items by class id, registers the interactions that
/// let a character element collide with other characters and with rigid-body shapes, gives the
/// scene reader the "character" tag whichever of the two modules comes first, and drives the
/// characters in the step: their internal collisions before the interaction pass and their
/// synchronisation after the update pass. It has no settings.
class KVR_API CharacterModule : public Module {
    KVR_ITEM(CharacterModule, Module)

public:
    CharacterModule();
    CharacterModule(const CharacterModule&) = delete;
    CharacterModule& operator=(const CharacterModule&) = delete;
    ~CharacterModule() override;

    /// The characters, their elements, bones, the two joints and the bones' rigid bodies; null
    /// for every other id.
    Item* createInstanceOf(unsigned int classId) override;

    /// The nearest capsule of any character of the engine (active or not) that the ray from
    /// `origin` along the unit `direction` enters. The outputs that are given receive the
    /// capsule, the world point and the surface normal; nothing is written without a hit.
    bool raycast(const Point& origin, const Direction& direction, CharacterGeometry** geometry, Point* point,
        Direction* normal) const;

protected:
    void onInsert() override;
    void onRemove() override;
    /// Internal collisions of every active character that has them switched on.
    void beforeInteract(float dt) override;
    /// Synchronises every active character and queues its motion event.
    void afterUpdate(float dt) override;
    /// A reader module that arrives gets the tags; a rigid-body module that arrives is taken by
    /// the characters, their contacts and their actions that hold none.
    void onItemInserted(Item* item) override;
    /// A reader module that leaves gives them back; a rigid-body module that leaves gets back the
    /// rows that characters took from it and is forgotten by all that held it.
    void onItemRemoved(Item* item) override;

private:
    /// Hands every character of the engine, its contacts and its actions from `from` to `to`;
    /// one of the two is null.
    void changeRigidBodyModule(RigidBodyModule* from, RigidBodyModule* to);
    static void changeDetectorModule(
        CharacterRBCollisionDetector* detector, RigidBodyModule* from, RigidBodyModule* to);

    /// The classes keep their default constructors for reading; they let the module use them.
    template <class T> static Item* make() { return KVR_NEW T; }
};

} // namespace kvr
