#pragma once

// The lists that the character module works from: the classes it makes by class id
// (`CharacterModule::createInstanceOf`), the element pairs it registers and the tags it gives the
// scene reader. All three live in one source file, kvr_characterregistry.cpp, so that a new class
// of the subsystem is one line there.

namespace kvr {

class Engine;
class ReaderModule;

namespace CharacterRegistry {

/// Registers the character pair interactions with `engine`, in the order of the list.
void registerInteractions(Engine& engine);
void unregisterInteractions(Engine& engine);
/// Null is allowed and does nothing.
void registerTagReaders(ReaderModule* reader);
void unregisterTagReaders(ReaderModule* reader);

} // namespace CharacterRegistry

} // namespace kvr
