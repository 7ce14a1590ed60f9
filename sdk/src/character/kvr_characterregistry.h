#pragma once

// The lists that the character module works from: the classes it makes by class id, the element
// pairs it registers and the tags it gives the scene reader. Each lives in one source file,
// kvr_characterregistry.cpp, so that a new class of the subsystem is one line there.

namespace kvr {

class Engine;
class Item;
class ReaderModule;

namespace CharacterRegistry {

/// A new item of a character class that can be made on its own, or null.
Item* createInstanceOf(unsigned int classId);
/// Registers the character pair interactions with `engine`, in the order of the list.
void registerInteractions(Engine& engine);
void unregisterInteractions(Engine& engine);
/// Null is allowed and does nothing.
void registerTagReaders(ReaderModule* reader);
void unregisterTagReaders(ReaderModule* reader);

} // namespace CharacterRegistry

} // namespace kvr
