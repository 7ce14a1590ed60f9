// The character module: drives the characters in the step and answers ray casts against them. What
// it makes and registers is listed in kvr_characterregistry.cpp.

#include "character/kvr_charactermodule.h"

#include "character/kvr_character.h"
#include "character/kvr_characterelement.h"
#include "character/kvr_characterregistry.h"
#include "kvr_engine.h"
#include "kvr_flushableobjectagent.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "reader/kvr_readermodule.h"

namespace kvr {

CharacterModule::CharacterModule() { announce(RemoteDebug::kPlainObject, className()); }

CharacterModule::~CharacterModule() = default;

void CharacterModule::onInsert()
{
    Engine* engine = getEngine();
    CharacterRegistry::registerInteractions(*engine);
    CharacterRegistry::registerTagReaders(static_cast<ReaderModule*>(engine->findModule(ClassId::kReaderModule)));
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
}

void CharacterModule::onItemRemoved(Item* item)
{
    // The reader module keeps what the application registered; what modules gave, they take back.
    if (item && item->hasCapability(ClassId::kReaderModule))
        CharacterRegistry::unregisterTagReaders(static_cast<ReaderModule*>(item));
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
