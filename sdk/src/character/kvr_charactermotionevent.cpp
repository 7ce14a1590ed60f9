/*
 * Carries a list of bones and a source item, both set at construction, for handlers to read.
 */
#include "character/kvr_charactermotionevent.h"

namespace kvr {

CharacterMotionEvent::CharacterMotionEvent() = default;

CharacterMotionEvent::CharacterMotionEvent(const Array<Bone*>& bones, Item* source)
    : m_bones(bones)
    , m_source(source)
{
}

CharacterMotionEvent::~CharacterMotionEvent() = default;

// The cast turns a negative index into a huge one: -1 becomes 4294967295.
Bone* CharacterMotionEvent::getBone(int index) const { return m_bones[static_cast<unsigned int>(index)]; }

Item* CharacterMotionEvent::getSourceItem() const { return m_source; }

} // namespace kvr
