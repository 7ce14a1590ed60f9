// The pair casts against characters: every capsule of the character's element, by its line
// crossings for a point and by the distance-based ray cast for the convex shapes.

#include "character/kvr_characterelement.h"
#include "character/kvr_charactergeometry.h"
#include "kvr_convexshapecast.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_gjk.h"
#include "shapecast/kvr_shapecast.h"
#include "shapecast/kvr_shapecastcharacterinteractions.h"

namespace kvr {

namespace {

/// The capsules of the pair's target, or null when the target is not a character element.
const Array<CharacterGeometry*>* capsulesOf(const ShapeCastInteraction& pair)
{
    const Element* target = pair.getElement2();
    return target && target->hasCapability(ClassId::kCharacterElement)
        ? &static_cast<const CharacterElement*>(target)->getGeometries()
        : nullptr;
}

template <class CastElement> const CastElement* castElementOf(const ShapeCastInteraction& pair)
{
    const Element* element = pair.getElement1();
    return element && element->hasCapability(CastElement::classID()) ? static_cast<const CastElement*>(element)
                                                                     : nullptr;
}

/// The outward normal of a capsule at a point of its surface: from the nearest point of its
/// axis segment.
Direction capsuleNormal(const CharacterGeometry& capsule, const Point& surface)
{
    const Point a = capsule.getPoint1();
    const Point b = capsule.getPoint2();
    const Vector axis = b - a;
    const float lengthSquared = axis.getLengthSquared();
    if (lengthSquared <= 0.0f)
        return Direction(surface - a, false);
    const float along = (surface - a).dot(axis) / lengthSquared;
    if (along < 0.0f)
        return Direction(surface - a, false);
    if (along > 1.0f)
        return Direction(surface - b, false);
    return Direction(surface - (a + axis * along), false);
}

/// What a pair cast gives back of the capsule it hit: the distance, the point and the normal, the
/// capsule's index as the remote word, and zero in the other two words. Each output is optional.
struct CapsuleHit {
    float length;
    Point point;
    Direction normal;
    int capsule;

    void write(float* lengthOut, Point* pointOut, Direction* normalOut, int* remoteData, int* localData,
        int* extraRemoteData) const
    {
        if (lengthOut)
            *lengthOut = length;
        if (pointOut)
            *pointOut = point;
        if (normalOut)
            *normalOut = normal;
        if (remoteData)
            *remoteData = capsule;
        writeZero(localData);
        writeZero(extraRemoteData);
    }
};

} // namespace

// --- Point -----------------------------------------------------------------------------------

PointShapeCastCharacterInteraction::PointShapeCastCharacterInteraction()
{
    announce(RemoteDebug::kInteraction, className());
}

PointShapeCastCharacterInteraction::~PointShapeCastCharacterInteraction() = default;

bool PointShapeCastCharacterInteraction::forceCast(
    float limit, float* length, Point* point, Direction* normal, int* remoteData, int* localData, int* extraRemoteData)
{
    const PointShapeCastElement* element = castElementOf<PointShapeCastElement>(*this);
    const ShapeCast* cast = getShapeCast();
    const Array<CharacterGeometry*>* capsules = capsulesOf(*this);
    if (!element || !cast || !capsules)
        return false;
    const Point start = element->getGlobalFrame().getOrigin();
    const Direction direction = cast->getDirection();

    float best = limit;
    int hit = -1;
    for (unsigned int i = 0; i < capsules->getSize(); ++i) {
        float crossings[2];
        const unsigned int count = (*capsules)[i]->findIntersections(start, Vector(direction), crossings);
        float nearest;
        if (count == 2) {
            nearest = kvr::min(crossings[0], crossings[1]);
            // The whole capsule lies behind the start.
            if (kvr::max(crossings[0], crossings[1]) < 0.0f)
                continue;
        } else if (count == 1) {
            // A single crossing is a tangent: behind the start it is no hit.
            nearest = crossings[0];
            if (nearest < 0.0f)
                continue;
        } else {
            continue;
        }
        if (nearest <= best) {
            best = nearest;
            hit = int(i);
        }
    }
    if (hit < 0)
        return false;
    const Point contact = start + Vector(direction) * best;
    const CapsuleHit found {best, contact, capsuleNormal(*(*capsules)[unsigned(hit)], contact), hit};
    found.write(length, point, normal, remoteData, localData, extraRemoteData);
    return true;
}

// --- Convex shapes ---------------------------------------------------------------------------

template <class CastElement>
ConvexShapeCastCharacterInteraction<CastElement>::ConvexShapeCastCharacterInteraction() = default;

template <class CastElement>
ConvexShapeCastCharacterInteraction<CastElement>::ConvexShapeCastCharacterInteraction(
    const ConvexShapeCastCharacterInteraction& other)
    = default;

template <class CastElement>
ConvexShapeCastCharacterInteraction<CastElement>& ConvexShapeCastCharacterInteraction<CastElement>::operator=(
    const ConvexShapeCastCharacterInteraction& other)
    = default;

template <class CastElement>
ConvexShapeCastCharacterInteraction<CastElement>::~ConvexShapeCastCharacterInteraction() = default;

template <class CastElement> void ConvexShapeCastCharacterInteraction<CastElement>::onInsert()
{
    ShapeCastInteraction::onInsert();
    m_hintA = Point();
    m_hintB = Point();
}

template <class CastElement>
bool ConvexShapeCastCharacterInteraction<CastElement>::forceCast(
    float limit, float* length, Point* point, Direction* normal, int* remoteData, int* localData, int* extraRemoteData)
{
    const CastElement* shape = castElementOf<CastElement>(*this);
    const ShapeCast* cast = getShapeCast();
    const Array<CharacterGeometry*>* capsules = capsulesOf(*this);
    if (!shape || !cast || !capsules)
        return false;
    const Frame shapeFrame = shape->getGlobalFrame();
    const Vector direction(cast->getDirection());

    // The capsules are in world coordinates already. Each is cast only up to the closest hit so
    // far, so that of equal hits the first stays.
    float best = limit;
    int hit = -1;
    Point contact;
    Direction towardsShape;
    for (unsigned int i = 0; i < capsules->getSize(); ++i) {
        if (ConvexShapeCast::castAgainstCharacterGeometry(
                direction, shapeFrame, shape, (*capsules)[i], m_hintA, m_hintB, best, &best, &contact, &towardsShape))
            hit = int(i);
    }
    if (hit < 0)
        return false;
    const CapsuleHit found {best, contact, towardsShape, hit};
    found.write(length, point, normal, remoteData, localData, extraRemoteData);
    return true;
}

// --- Leaves ----------------------------------------------------------------------------------

#define KVR_SHAPECAST_LEAF(Leaf)                                                                                       \
    Leaf::Leaf() { announce(RemoteDebug::kInteraction, className()); }                                                 \
    Leaf::~Leaf() = default;

KVR_SHAPECAST_LEAF(SphereShapeCastCharacterInteraction)
KVR_SHAPECAST_LEAF(CapsuleShapeCastCharacterInteraction)
KVR_SHAPECAST_LEAF(BoxShapeCastCharacterInteraction)

#undef KVR_SHAPECAST_LEAF

template class ConvexShapeCastCharacterInteraction<SphereShapeCastElement>;
template class ConvexShapeCastCharacterInteraction<CapsuleShapeCastElement>;
template class ConvexShapeCastCharacterInteraction<BoxShapeCastElement>;

} // namespace kvr
