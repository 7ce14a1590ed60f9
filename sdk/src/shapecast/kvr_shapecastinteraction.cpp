/*
 * Decides for one pair of swept shape and target whether the narrow cast must run again or an
 * earlier miss still stands. Inserting the pair puts the shape first and arms the
 * potential-contact flag; each interaction step arms it again while the target is active or the
 * cast is dirty. A cast then runs the derived class's forceCast if the flag is set, and stores the
 * outcome in that same flag together with the limit and target frame it was found for.
 */
#include "shapecast/kvr_shapecastinteraction.h"

#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbelement.h"
#include "shapecast/kvr_shapecast.h"
#include "shapecast/kvr_shapecastelement.h"

namespace kvr {

ShapeCastInteraction::ShapeCastInteraction()
{
    announce(RemoteDebug::kInteraction, className());
    KVR_REMOTE_PUBLISH(this, "Potential Contact", m_potentialContact);
}

ShapeCastInteraction::ShapeCastInteraction(const ShapeCastInteraction& other) = default;

ShapeCastInteraction& ShapeCastInteraction::operator=(const ShapeCastInteraction& other) = default;

ShapeCastInteraction::~ShapeCastInteraction() = default;

// Null while the first element is no shape cast element, as can be the case before onInsert has
// swapped the pair.
ShapeCastElement* ShapeCastInteraction::getShapeCastElement() const
{
    Element* element = getElement1();
    return element && element->hasCapability(ClassId::kShapeCastElement) ? static_cast<ShapeCastElement*>(element)
                                                                         : nullptr;
}

ShapeCast* ShapeCastInteraction::getShapeCast() const
{
    ShapeCastElement* element = getShapeCastElement();
    return element ? element->getShapeCast() : nullptr;
}

// Other targets give a default frame, so their movement never shows in cast()'s frame comparison;
// they rely on onInteract to arm the flag.
Frame ShapeCastInteraction::getTargetFrame() const
{
    const Element* target = getElement2();
    return target && target->hasCapability(ClassId::kRBElement)
        ? static_cast<const RBElement*>(target)->getGlobalGeometryFrame()
        : Frame();
}

void ShapeCastInteraction::onInsert()
{
    // The engine's pair table puts the smaller element id first, which is the target's.
    if (getElement1() && !getElement1()->hasCapability(ClassId::kShapeCastElement))
        swapElements();
    ElementInteraction::onInsert();
    // Armed so that the first cast always reaches forceCast, whatever limit or frame is stored.
    m_potentialContact = true;
    m_lastLimit = 0.0f;
    KVR_REMOTE_REPUBLISH(this, "Potential Contact", m_potentialContact);
}

void ShapeCastInteraction::onInteract(float dt)
{
    ElementInteraction::onInteract(dt);
    const Entity* target = getEntity2();
    const ShapeCast* cast = getShapeCast();
    if ((target && target->isActive()) || (cast && cast->isDirty())) {
        m_potentialContact = true;
        KVR_REMOTE_REPUBLISH(this, "Potential Contact", m_potentialContact);
    }
}

// Answers from the target's activity alone, not from the last cast's result.
bool ShapeCastInteraction::hasContact() const
{
    const Entity* target = getEntity2();
    return target && target->isActive();
}

bool ShapeCastInteraction::cast(float limit, float* length, Point* point, Direction* normal, int* remoteData,
    int* localData, int* extraRemoteData, bool force)
{
    // A miss stands only while nothing could have changed it: the cast's own changes make it
    // dirty, and a target moved by hand shows in its frame even when its body sleeps.
    const ShapeCast* shapeCast = getShapeCast();
    const Frame targetFrame = getTargetFrame();
    // After a miss at limit 5, a cast at 3 is skipped, but one at 6 could reach further and runs.
    if (force || limit > m_lastLimit || (shapeCast && shapeCast->isDirty()) || targetFrame != m_targetFrame)
        m_potentialContact = true;
    if (m_potentialContact) {
        // A hit leaves the flag set, so the next call casts again and fills the outputs afresh; a
        // skipped cast leaves them untouched.
        m_potentialContact = forceCast(limit, length, point, normal, remoteData, localData, extraRemoteData);
        m_lastLimit = limit;
        m_targetFrame = targetFrame;
    }
    KVR_REMOTE_REPUBLISH(this, "Potential Contact", m_potentialContact);
    return m_potentialContact;
}

} // namespace kvr
