#pragma once

#include "character/kvr_charclassids.h"
#include "kvr_array.h"
#include "kvr_event.h"

namespace kvr {

class Bone;

/// Queued for a character's motion-event handler at the end of every step in which the character
/// was updated. It holds a copy of the character's bone array as it was then (root first, the
/// indices of `Character::getBone`); the character itself is not recorded.
class KVR_API CharacterMotionEvent : public Event {
    KVR_ITEM(CharacterMotionEvent, Event)

public:
    /// No bones.
    CharacterMotionEvent();
    /// `source` is the character the bones belong to: the engine drops the event when that
    /// character leaves before the event is handed over. It is not part of the event's content.
    explicit CharacterMotionEvent(const Array<Bone*>& bones, Item* source = nullptr);
    ~CharacterMotionEvent() override;

    const Array<Bone*>& getBones() const { return m_bones; }
    unsigned int getBoneCount() const { return m_bones.getSize(); }
    /// Null when out of range (reported).
    Bone* getBone(int index) const;

    Item* getSourceItem() const override;

private:
    Array<Bone*> m_bones;
    Item* m_source = nullptr;
};

} // namespace kvr
