// The character module: drives the characters in the step and answers ray casts against them. What
// it makes and registers is listed in kvr_characterregistry.cpp.

#include "character/kvr_charactermodule.h"

#include "character/kvr_character.h"
#include "character/kvr_characterelement.h"
#include "character/kvr_characterheightlock.h"
#include "character/kvr_characterinteraction.h"
#include "character/kvr_characterlimbcontroller.h"
#include "character/kvr_characterrbcollisiondetector.h"
#include "character/kvr_characterrbdetectors.h"
#include "character/kvr_characterregistry.h"
#include "kvr_engine.h"
#include "kvr_flushableobjectagent.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "reader/kvr_readermodule.h"
#include "rigidbody/kvr_rigidbodymodule.h"

namespace kvr {

CharacterModule::CharacterModule() { announce(RemoteDebug::kPlainObject, className()); }

CharacterModule::~CharacterModule() { leaveEngines(); }

void CharacterModule::onInsert()
{
    Engine* engine = getEngine();
    CharacterRegistry::registerInteractions(*engine);
    CharacterRegistry::registerTagReaders(static_cast<ReaderModule*>(engine->findModule(ClassId::kReaderModule)));
    if (Module* rigidBodies = engine->findModule(ClassId::kRigidBodyModule))
        changeRigidBodyModule(nullptr, static_cast<RigidBodyModule*>(rigidBodies));
}

void CharacterModule::onRemove()
{
    Engine* engine = getEngine();
    CharacterRegistry::unregisterInteractions(*engine);
    CharacterRegistry::unregisterTagReaders(static_cast<ReaderModule*>(engine->findModule(ClassId::kReaderModule)));
}

void CharacterModule::onItemInserted(Item* item)
{
    // Either order of insertion works: a reader module that comes second gets the tags now.
    if (item && item != this && item->hasCapability(ClassId::kReaderModule))
        CharacterRegistry::registerTagReaders(static_cast<ReaderModule*>(item));
    if (item && item->hasCapability(ClassId::kRigidBodyModule))
        changeRigidBodyModule(nullptr, static_cast<RigidBodyModule*>(item));
}

void CharacterModule::onItemRemoved(Item* item)
{
    // The reader module keeps what the application registered; what modules gave, they take back.
    if (item && item->hasCapability(ClassId::kReaderModule))
        CharacterRegistry::unregisterTagReaders(static_cast<ReaderModule*>(item));
    // The module may be deleted next: nothing of the characters may keep it or a row of its pool.
    if (item && item->hasCapability(ClassId::kRigidBodyModule))
        changeRigidBodyModule(static_cast<RigidBodyModule*>(item), nullptr);
}

void CharacterModule::changeDetectorModule(
    CharacterRBCollisionDetector* detector, RigidBodyModule* from, RigidBodyModule* to)
{
    // A detector against a triangle source holds rows in its triangle managers too: they go back
    // to the module that leaves, which may be deleted next.
    if (from && detector->getRigidBodyModule() == from
        && detector->hasCapability(ClassId::kCharacterRBCustomTriangleMeshDetector))
        static_cast<CharacterRBCustomTriangleMeshDetector*>(detector)->clear();
    detector->changeRigidBodyModule(from, to);
}

void CharacterModule::changeRigidBodyModule(RigidBodyModule* from, RigidBodyModule* to)
{
    // Taken first: a limb controller that binds its rows to the new module's world anchor inserts
    // that anchor into the engine.
    Array<Item*> items(getEngine()->getItems());
    for (Item* item : items) {
        if (item->hasCapability(ClassId::kCharacterHeightLock)) {
            static_cast<CharacterHeightLock*>(item)->changeRigidBodyModule(from, to);
        } else if (item->hasCapability(ClassId::kCharacterLimbController)) {
            static_cast<CharacterLimbController*>(item)->changeRigidBodyModule(from, to);
        } else if (item->hasCapability(ClassId::kCharacter)) {
            Character* character = static_cast<Character*>(item);
            character->changeRigidBodyModule(from, to);
            // Its contacts with other characters and with rigid bodies, inactive ones included.
            for (Element* element = character->getElements().getFirst(); element; element = element->getNextInList())
                for (ElementInteraction* interaction : element->getVolatileInteractions()) {
                    if (interaction->hasCapability(ClassId::kCharacterInteraction))
                        static_cast<CharacterInteraction*>(interaction)->changeRigidBodyModule(from, to);
                    else if (interaction->hasCapability(ClassId::kCharacterRBCollisionDetector))
                        changeDetectorModule(static_cast<CharacterRBCollisionDetector*>(interaction), from, to);
                }
        }
    }
}

namespace {

constexpr float kLargestFloat = 3.40282347e+38f;

// The active characters of one hook. A character's work may take bodies out of the engine and put
// them back, which changes the engine's set of active entities, so the hooks walk a copy.
ScratchContainer<Array<Character*>> s_activeCharacters;

Array<Character*>& collectActiveCharacters(const Engine& engine)
{
    Array<Character*>& characters = s_activeCharacters.get();
    characters.clear();
    for (Entity* entity : engine.getActiveEntities())
        if (entity->hasCapability(ClassId::kCharacter))
            characters.add(static_cast<Character*>(entity));
    return characters;
}

} // namespace

void CharacterModule::beforeInteract(float)
{
    Array<Character*>& characters = collectActiveCharacters(*getEngine());
    for (Character* character : characters)
        if (character->hasInternalCollisions())
            character->resolveInternalCollisions();
    characters.clear();
}

void CharacterModule::afterUpdate(float dt)
{
    ProfilerSection section(Profiler::kSimulateUpdate);
    Array<Character*>& characters = collectActiveCharacters(*getEngine());
    for (Character* character : characters)
        character->update(dt);
    characters.clear();
}

bool CharacterModule::raycast(const Point& origin, const Direction& direction, CharacterGeometry** geometry,
    Point* point, Direction* normal) const
{
    const Engine* engine = getEngine();
    if (!engine)
        return false;
    // A later hit at the same distance does not replace an earlier one.
    float best = kLargestFloat;
    for (Item* item : engine->getItems()) {
        if (!item->hasCapability(ClassId::kCharacter))
            continue;
        const Character* character = static_cast<const Character*>(item);
        for (const Element* element = character->getElements().getFirst(); element;
             element = element->getNextInList()) {
            if (!element->hasCapability(ClassId::kCharacterElement))
                continue;
            CharacterGeometry* hitGeometry = nullptr;
            float distance = kLargestFloat;
            Point hitPoint;
            Direction hitNormal;
            if (!static_cast<const CharacterElement*>(element)->raycast(
                    origin, direction, &hitGeometry, &distance, &hitPoint, &hitNormal)
                || !(distance < best))
                continue;
            best = distance;
            if (geometry)
                *geometry = hitGeometry;
            if (point)
                *point = hitPoint;
            if (normal)
                *normal = hitNormal;
        }
    }
    return best < kLargestFloat;
}

} // namespace kvr
