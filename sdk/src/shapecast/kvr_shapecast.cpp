/*
 * Sweeps the shapes of an entity's elements along a direction and keeps the closest hit, the
 * farthest hit or a list of hits. Setters store a changed value and mark the results dirty;
 * performCast() resets the results, asks the interactions of each element for a hit and clears the
 * mark. It runs in the engine's step when an event handler is set, or on demand through
 * forceUpdate(). The casts are also chained in a static list, through which a deleted element is
 * removed from the results of those that name it.
 */
#include "shapecast/kvr_shapecast.h"

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_mathutil.h"
#include "kvr_remotedebug.h"
#include "math/kvr_finite.h"
#include "math/kvr_valuecheck.h"
#include "shapecast/kvr_shapecastelement.h"
#include "shapecast/kvr_shapecastevent.h"
#include "shapecast/kvr_shapecastinteraction.h"

namespace kvr {

namespace {

// Modes run from 0 to 2; the constructor and setShapeCastMode() refuse others.
constexpr int kModeCount = 3;

const char* const kDirtyWarning = "attempting to read results from a dirty shapecast, see documentation";

// May give null when memory runs out; the code that uses the list tests for that, and the single
// closest result still works without it.
Array<ShapeCast::ShapeCastContact>* makeContactList() { return KVR_NEW Array<ShapeCast::ShapeCastContact>; }

const Direction kDefaultDirection(1.0f, 0.0f, 0.0f, true);

/// A sweep with a "not a number" in it finds nothing and leaves "not a number" in its results, and
/// an infinite one leaves it in the point of a miss, so such a value is reported where it comes in
/// and not taken.
bool acceptsSweepValue(bool finite, const char* label) { return acceptsFinite(finite, "ShapeCast", label); }

/// The zero direction reads as the x axis in arithmetic, so a cast along it swept along x; it
/// has no sweep to give and is reported and not taken, as a direction without a number is.
bool acceptsDirection(const Direction& direction)
{
    // Tested first, so that a direction with a NaN is reported once and does not go on to the zero
    // test.
    if (!acceptsSweepValue(isFinite(Vector(direction)), "Direction"))
        return false;
    if (direction.isZero())
        KVR_ERROR("Direction of ShapeCast is zero: the value is not taken");
    return !direction.isZero();
}

} // namespace

// --- Construction ----------------------------------------------------------------------------

ShapeCast* ShapeCast::s_firstCast = nullptr;

ShapeCast::ShapeCast()
    : ShapeCast(Frame(), kDefaultDirection, kFloatMax, kClosestHit)
{
}

// A refused frame, length or direction is reported and replaced by its default. Members initialize
// in declaration order, so m_maximumLength has to stay declared before m_length, which starts from
// the checked value.
ShapeCast::ShapeCast(const Frame& frame, const Direction& direction, float maximumLength, ShapeCastMode mode)
    : m_frame(acceptsSweepValue(isFinite(frame), "Frame") ? frame : Frame())
    , m_maximumLength(acceptsSweepValue(isFinite(maximumLength), "Maximum length") ? maximumLength : kFloatMax)
    , m_direction(acceptsDirection(direction) ? direction : kDefaultDirection)
    , m_length(m_maximumLength)
{
    // An unknown mode is reported and leaves m_mode at its initial value.
    if (mode >= 0 && mode < kModeCount)
        m_mode = mode;
    else
        KVR_ERROR("Unknown shape cast mode " << int(mode));
    if (m_mode == kAllHits)
        m_allContacts = makeContactList();
    linkCast();
    announceShapeCast();
}

ShapeCast::ShapeCast(const ShapeCast& other)
    : BoundedEntity(other)
    , m_maximumLength(other.m_maximumLength)
    , m_length(other.m_length)
{
    // The links of the static list are not among the copied values; the new cast gets its own
    // place through linkCast().
    copyValues(other);
    linkCast();
    announceShapeCast();
}

ShapeCast& ShapeCast::operator=(const ShapeCast& other)
{
    // Without this test a self-assignment would delete the contact list in copyValues() and then
    // find nothing to copy from.
    if (this != &other) {
        BoundedEntity::operator=(other);
        copyValues(other);
    }
    return *this;
}

// Copies settings, results and the dirty mark, so a copy of a dirty cast is dirty too. Pointers to
// elements and to the handler are shared with the source.
void ShapeCast::copyValues(const ShapeCast& other)
{
    m_frame = other.m_frame;
    m_maximumLength = other.m_maximumLength;
    m_direction = other.m_direction;
    m_eventHandler = other.m_eventHandler;
    m_length = other.m_length;
    m_normal = other.m_normal;
    m_point = other.m_point;
    m_remoteElement = other.m_remoteElement;
    m_remoteData = other.m_remoteData;
    m_extraRemoteData = other.m_extraRemoteData;
    m_localElement = other.m_localElement;
    m_localData = other.m_localData;
    m_hasContact = other.m_hasContact;
    m_dirty = other.m_dirty;
    m_mode = other.m_mode;
    // A list of its own, never the other's.
    delete m_allContacts;
    m_allContacts = nullptr;
    if (other.m_allContacts) {
        m_allContacts = makeContactList();
        if (m_allContacts)
            *m_allContacts = *other.m_allContacts;
    }
}

ShapeCast::~ShapeCast()
{
    leaveEngines();
    // Taken out of the list before the contacts are deleted, since forgetDeletedElement() reaches
    // m_allContacts through the list.
    unlinkCast();
    delete m_allContacts;
}

// Puts the cast at the head of the list. The hook is set again with each cast, which changes
// nothing after the first since it is the same function.
void ShapeCast::linkCast()
{
    Element::setDeletionHook(&ShapeCast::forgetDeletedElement);
    m_nextCast = s_firstCast;
    if (s_firstCast)
        s_firstCast->m_previousCast = this;
    s_firstCast = this;
}

void ShapeCast::unlinkCast()
{
    // For A, B, C without B: A's next becomes C and C's previous becomes A. A cast without a
    // predecessor moves the head, but only if it is the head, so unlinking twice does no harm.
    if (m_previousCast)
        m_previousCast->m_nextCast = m_nextCast;
    else if (s_firstCast == this)
        s_firstCast = m_nextCast;
    if (m_nextCast)
        m_nextCast->m_previousCast = m_previousCast;
    m_previousCast = nullptr;
    m_nextCast = nullptr;
}

// Called by the deletion hook. The element's address is only compared here, never followed, so it
// does not matter how far its destruction has gone.
void ShapeCast::forgetDeletedElement(const Element* element)
{
    for (ShapeCast* cast = s_firstCast; cast; cast = cast->m_nextCast)
        cast->forgetElement(element);
}

void ShapeCast::forgetElement(const Element* element)
{
    // The hit stays as the cast found it, only without the element: a closest hit has no next
    // one to fall back on, and a handler may still read where the cast met the world.
    bool forgot = false;
    // Takes the pointer by reference, so that the field itself is cleared, and notes whether
    // anything changed.
    const auto forget = [element, &forgot](Element*& named) {
        if (named == element) {
            named = nullptr;
            forgot = true;
        }
    };
    forget(m_remoteElement);
    forget(m_localElement);
    if (m_allContacts)
        for (ShapeCastContact& contact : *m_allContacts) {
            forget(contact.remoteElement);
            forget(contact.localElement);
        }
    // Casts that did not name the element publish nothing.
    if (forgot)
        publishResults();
}

// The labels have to match those in the setters and in publishResults(), which publish later
// values under the same names.
void ShapeCast::announceShapeCast()
{
    announce(RemoteDebug::kLineShape, className());
    KVR_REMOTE_PUBLISH(this, "Frame", m_frame);
    KVR_REMOTE_PUBLISH(this, "Direction", Vector(m_direction));
    KVR_REMOTE_PUBLISH(this, "Maximum Length", m_maximumLength);
    KVR_REMOTE_PUBLISH(this, "Has Contact", m_hasContact);
    KVR_REMOTE_PUBLISH(this, "Length", m_length);
    KVR_REMOTE_PUBLISH(this, "Point", m_point);
    KVR_REMOTE_PUBLISH(this, "Normal", Vector(m_normal));
    KVR_REMOTE_PUBLISH(this, "Local Element", static_cast<const void*>(m_localElement));
    KVR_REMOTE_PUBLISH(this, "Remote Element", static_cast<const void*>(m_remoteElement));
    KVR_REMOTE_PUBLISH(this, "Local Data", static_cast<unsigned int>(m_localData));
    KVR_REMOTE_PUBLISH(this, "Remote Data", static_cast<unsigned int>(m_remoteData));
    KVR_REMOTE_PUBLISH(this, "Shape Cast Event Handler", static_cast<const void*>(m_eventHandler));
    KVR_REMOTE_PUBLISH(this, "ShapeCast Mode", static_cast<unsigned int>(m_mode));
    KVR_REMOTE_PUBLISH(this, "Extent", getExtent());
}

// The swept path, direction times length, in the coordinates of the cast's frame. After a hit this
// reaches to the hit, after a miss to the maximum length; an identity frame, the x axis and a
// length of 5 give (5, 0, 0).
Vector ShapeCast::getExtent() const
{
    // A default cast has swept nothing yet.
    if (m_length == kFloatMax)
        return Vector();
    return m_frame.transformToLocal(Vector(m_direction) * m_length);
}

// --- Setters ---------------------------------------------------------------------------------

void ShapeCast::onSweepChanged()
{
    // Frame, direction and length all shape the swept volume, so the bounds go stale with them.
    // Setters call this after storing the new value.
    invalidateBounds();
    requestActivation();
    m_dirty = true;
}

void ShapeCast::setFrame(const Frame& frame)
{
    if (!(frame != m_frame) || !acceptsSweepValue(isFinite(frame), "Frame"))
        return;
    m_frame = frame;
    KVR_REMOTE_REPUBLISH(this, "Frame", m_frame);
    onSweepChanged();
}

void ShapeCast::setMaximumLength(float length)
{
    // A NaN equals nothing, itself included, so it gets past the first test and is reported by the
    // second.
    if (length == m_maximumLength || !acceptsSweepValue(isFinite(length), "Maximum length"))
        return;
    m_maximumLength = length;
    KVR_REMOTE_REPUBLISH(this, "Maximum Length", m_maximumLength);
    onSweepChanged();
}

void ShapeCast::setDirection(Direction direction)
{
    // First, since the zero direction has the components of the x axis.
    if (!acceptsDirection(direction))
        return;
    if (direction.getX() == m_direction.getX() && direction.getY() == m_direction.getY()
        && direction.getZ() == m_direction.getZ())
        return;
    m_direction = direction;
    KVR_REMOTE_REPUBLISH(this, "Direction", Vector(m_direction));
    onSweepChanged();
}

// The handler does not affect the results, so they are not marked dirty. A cast with a handler
// must be active for the step to run it; without one, onUpdate() only marks the results as stale.
void ShapeCast::setShapeCastEventHandler(EventHandler* handler)
{
    m_eventHandler = handler;
    KVR_REMOTE_REPUBLISH(this, "Shape Cast Event Handler", static_cast<const void*>(m_eventHandler));
    if (handler)
        requestActivation();
}

void ShapeCast::setShapeCastMode(ShapeCastMode mode)
{
    if (mode < 0 || mode >= kModeCount) {
        KVR_ERROR("Unknown shape cast mode " << int(mode));
        return;
    }
    if (mode == m_mode)
        return;
    // The present results were chosen by the rule of the old mode. The swept volume is unchanged,
    // so the bounds stay valid.
    m_dirty = true;
    if (mode == kAllHits) {
        if (!m_allContacts)
            m_allContacts = makeContactList();
    } else {
        // The list exists only for the all-hits mode; a pointer got earlier from getAllContacts()
        // ends here.
        delete m_allContacts;
        m_allContacts = nullptr;
    }
    m_mode = mode;
    KVR_REMOTE_REPUBLISH(this, "ShapeCast Mode", static_cast<unsigned int>(m_mode));
}

// --- Results ---------------------------------------------------------------------------------

#define KVR_SHAPECAST_RESULT(Type, getter, field)                                                                      \
    Type ShapeCast::getter() const                                                                                     \
    {                                                                                                                  \
        if (m_dirty)                                                                                                   \
            KVR_WARNING(kDirtyWarning);                                                                                \
        return field;                                                                                                  \
    }

// These getters warn about stale results but still return them; they do not start a cast.
// getAllContacts() does.
KVR_SHAPECAST_RESULT(bool, hasContact, m_hasContact)
KVR_SHAPECAST_RESULT(float, getLength, m_length)
KVR_SHAPECAST_RESULT(const Point&, getPoint, m_point)
KVR_SHAPECAST_RESULT(const Direction&, getNormal, m_normal)
KVR_SHAPECAST_RESULT(Element*, getRemoteElement, m_remoteElement)
KVR_SHAPECAST_RESULT(int, getRemoteData, m_remoteData)
KVR_SHAPECAST_RESULT(int, getExtraRemoteData, m_extraRemoteData)
KVR_SHAPECAST_RESULT(Element*, getLocalElement, m_localElement)
KVR_SHAPECAST_RESULT(int, getLocalData, m_localData)

#undef KVR_SHAPECAST_RESULT

const Array<ShapeCast::ShapeCastContact>* ShapeCast::getAllContacts()
{
    // Brings a dirty list up to date before returning it. Outside the all-hits mode the answer is
    // null and nothing is cast. The list belongs to the cast and is refilled by the next one.
    if (m_allContacts && m_dirty)
        forceUpdate(kSynchronize);
    return m_allContacts;
}

// --- Casting ---------------------------------------------------------------------------------

void ShapeCast::resetResults()
{
    // The normal keeps the value of the last hit.
    m_hasContact = false;
    // The values of a miss: full length and the end of the sweep. From the origin along x with a
    // maximum of 10, the point is (10, 0, 0).
    m_length = m_maximumLength;
    m_point = m_frame.getOrigin() + Vector(m_direction) * m_maximumLength;
    m_localElement = nullptr;
    m_remoteElement = nullptr;
    m_localData = 0;
    m_remoteData = 0;
    m_extraRemoteData = 0;
    if (m_allContacts)
        m_allContacts->clear();
}

// Copies one hit into the single-result fields. The all-hits mode uses them too, for its closest
// hit.
void ShapeCast::record(const ShapeCastContact& hit)
{
    m_hasContact = true;
    m_length = hit.length;
    m_point = hit.point;
    m_normal = hit.normal;
    m_localElement = hit.localElement;
    m_localData = hit.localData;
    m_remoteElement = hit.remoteElement;
    m_remoteData = hit.remoteData;
    m_extraRemoteData = hit.extraRemoteData;
}

// Rebuilds the results from the interactions the elements have now; it does not look for new
// pairs. That is why forceUpdate() may synchronize first. The force flag is handed to each
// interaction's cast().
void ShapeCast::performCast(bool force)
{
    resetResults();
    // Mode 0 looks only for hits closer than the closest so far; the others cast every pair over
    // the whole sweep.
    float limit = m_maximumLength;
    for (Element* element = getElements().getFirst(); element; element = element->getNextInList()) {
        if (!element->hasCapability(ClassId::kShapeCastElement)) {
            KVR_ERROR("Non ShapeCastElement found in ShapeCast entity");
            continue;
        }
        const Set<ElementInteraction*>& interactions = element->getVolatileInteractions();
        for (unsigned int i = 0; i < interactions.getSize(); ++i) {
            ElementInteraction* interaction = interactions[i];
            if (!interaction->hasCapability(ClassId::kShapeCastInteraction)) {
                KVR_ERROR("Non ShapeCastInteraction found in ShapeCastElement");
                continue;
            }
            ShapeCastContact hit;
            if (!static_cast<ShapeCastInteraction*>(interaction)
                     ->cast(limit, &hit.length, &hit.point, &hit.normal, &hit.remoteData, &hit.localData,
                         &hit.extraRemoteData, force))
                continue;
            hit.localElement = element;
            // The pair does not say which side belongs to the cast, so the other element is asked
            // for relative to this one.
            hit.remoteElement = interaction->getOtherElement(element);
            // So that the results let go of either element when it is deleted.
            element->markNamedElsewhere();
            if (hit.remoteElement)
                hit.remoteElement->markNamedElsewhere();
            // Added in the order of the visits, not sorted by length.
            if (m_allContacts)
                m_allContacts->add(hit);
            // The first hit is taken whatever its length; later ones only when strictly closer
            // (farther in mode 1), so that of equal hits the first visited stays.
            const bool better = m_mode == kFarthestHit ? hit.length > m_length : hit.length < m_length;
            // m_length starts at the maximum, so in the farthest mode no hit could beat it;
            // m_hasContact lets the first one in. With a maximum of 10 and hits at 4 and then 7,
            // the closest mode keeps 4 and the farthest takes 4, then 7.
            if (!m_hasContact || better) {
                record(hit);
                // Later pairs are now swept only up to this hit. The other modes keep the full
                // limit, since a farther hit still matters to them.
                if (m_mode == kClosestHit)
                    limit = hit.length;
            }
        }
    }
    publishResults();
    // The results now fit the current settings, so the getters stop warning.
    m_dirty = false;
}

void ShapeCast::publishResults() const
{
    KVR_REMOTE_REPUBLISH(this, "Length", m_length);
    KVR_REMOTE_REPUBLISH(this, "Point", m_point);
    KVR_REMOTE_REPUBLISH(this, "Normal", Vector(m_normal));
    KVR_REMOTE_REPUBLISH(this, "Remote Data", static_cast<unsigned int>(m_remoteData));
    KVR_REMOTE_REPUBLISH(this, "Local Data", static_cast<unsigned int>(m_localData));
    KVR_REMOTE_REPUBLISH(this, "Local Element", static_cast<const void*>(m_localElement));
    KVR_REMOTE_REPUBLISH(this, "Remote Element", static_cast<const void*>(m_remoteElement));
    KVR_REMOTE_REPUBLISH(this, "Has Contact", m_hasContact);
    KVR_REMOTE_REPUBLISH(this, "Extent", getExtent());
}

void ShapeCast::onUpdate(float dt)
{
    BoundedEntity::onUpdate(dt);
    if (!m_eventHandler) {
        // Nobody reads the results in the step: they go stale instead of being computed.
        m_dirty = true;
        return;
    }
    // Unforced, unlike most of the forceUpdate() types.
    performCast(false);
    // A miss sends no event. The event carries a pointer to this cast, and a handler reads the hit
    // from the cast's results.
    if (m_hasContact && getEngine())
        getEngine()->queueEvent(KVR_NEW ShapeCastEvent(this), m_eventHandler);
}

// Casts at once, outside the step. kSynchronize and kCommit first let the engine bring the cast's
// pairs up to date in their own ways; kRecompute and kCached use the pairs as they are, and
// kCached does so without forcing.
void ShapeCast::forceUpdate(ForceUpdateType type)
{
    Engine* engine = getEngine();
    // Without an engine the error is logged and the switch still runs, skipping the engine calls
    // and casting the interactions the elements have.
    if (!engine) {
        KVR_ERROR("ShapeCast objects must be inserted into an Engine before calling forceUpdate()");
    } else if (!isActive() && engine->getInteractionMode() != Engine::kKeepSleeping) {
        // In these modes a sleeper has no pairs with other sleepers, static bodies included:
        // awake, it gets them at once.
        setActive(true);
    }
    switch (type) {
    case kSynchronize:
        if (engine)
            engine->synchronize(this);
        performCast(true);
        break;
    case kCommit:
        if (engine)
            engine->commit(this);
        performCast(true);
        break;
    case kRecompute:
        performCast(true);
        break;
    case kCached:
        performCast(false);
        break;
    default:
        break;
    }
}

// A single cast for an object that is in no engine: it is inserted, synchronized, cast and removed
// again, and the results stay readable afterwards.
void ShapeCast::forceUpdate(Engine* engine)
{
    if (!engine) {
        KVR_ERROR("Engine parameter may not be NULL!");
        return;
    }
    // Refused, because the removal at the end would take the cast out of the engine it already
    // belongs to.
    if (getEngine()) {
        KVR_ERROR("Shape cast is already inserted into an engine!");
        return;
    }
    // Awake for the cast, so that every mode pairs it with static bodies; the caller's flag
    // comes back afterwards.
    const bool wasActive = isActive();
    setActive(true);
    engine->insert(this);
    engine->synchronize(this);
    // Must come between synchronize(), which brings the pairs up to date, and remove(), which
    // takes the cast out again.
    performCast(true);
    engine->remove(this);
    setActive(wasActive);
}

// --- Event -----------------------------------------------------------------------------------

ShapeCastEvent::ShapeCastEvent() { announceEvent(); }

// Keeps a plain pointer to the cast and no copy of its results, so a later cast changes what a
// handler sees through the event.
ShapeCastEvent::ShapeCastEvent(ShapeCast* source)
    : m_source(source)
{
    announceEvent();
}

ShapeCastEvent::~ShapeCastEvent() = default;

void ShapeCastEvent::announceEvent() const
{
    announce(RemoteDebug::kPlainObject, className());
    KVR_REMOTE_PUBLISH(this, "Source", static_cast<const void*>(m_source));
}

Item* ShapeCastEvent::getSourceItem() const { return m_source; }

} // namespace kvr
