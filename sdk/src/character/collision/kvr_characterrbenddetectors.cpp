// The two character detectors that test only the end points of each capsule, through the
// rigid-body shape's own closest-point query: one for height fields and one for any shape.

#include "character/collision/kvr_characterdetectorsupport.h"
#include "character/kvr_characterelement.h"
#include "character/kvr_characterrbdetectors.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_profiler.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"

namespace kvr {

namespace {

/// The generic interaction's hash codes: the step counter times this, plus two for each capsule
/// index and one for the P2 end. Unsigned, so that a long run wraps rather than overflows.
constexpr unsigned int kStepHashStride = 100;

} // namespace

// --- Height field ------------------------------------------------------------------------------

CharacterRBHeightFieldDetector::CharacterRBHeightFieldDetector() = default;
CharacterRBHeightFieldDetector::~CharacterRBHeightFieldDetector() = default;

void CharacterRBHeightFieldDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kCharacterHeightfieldCollision);
    CharacterRBCollisionDetector::onInteract(dt);
    RBHeightFieldGeometry* field = getRBGeometryAs<RBHeightFieldGeometry>();
    if (!isReady() || !field)
        return;

    const Frame frame = getRBElement()->getGlobalGeometryFrame();
    const float epsilon = getCollisionEpsilon();
    const Vector fieldVelocity = getRigidBody()->getVelocity();
    for (CharacterGeometry* geometry : getCharacterElement()->getGeometries()) {
        const CharacterRigidBody* body = geometry->getRigidBody();
        if (!body)
            continue;
        const float radius = geometry->getRadius();
        const Vector closing = fieldVelocity - body->getVelocity();
        for (const Point& end : {geometry->getPoint1(), geometry->getPoint2()}) {
            const Point local = frame.transformToLocal(end);
            bool inside = false;
            Direction up;
            const Point surface = field->getClosestPoint(local, &inside, &up, nullptr, nullptr, nullptr, this);
            if (up.isZero())
                continue;
            // Signed: negative for an end below the surface.
            const float gap = surface.getDistanceTo(local);
            const float distance = inside ? -gap : gap;
            const Direction normal = frame.transformToParent(up);
            const float margin = distance > epsilon ? approach(closing, normal, dt) : 0.0f;
            if (!(distance < radius + epsilon + margin))
                continue;
            // The capsule's surface point under the end.
            insertContactConstraint(frame.transformToParent(local - up.scale(radius)), normal,
                distance - radius - 0.5f * epsilon, 0, 0, geometry);
        }
    }
}

// --- Any shape ---------------------------------------------------------------------------------

CharacterRBInteraction::CharacterRBInteraction() = default;
CharacterRBInteraction::~CharacterRBInteraction() = default;

void CharacterRBInteraction::onInteract(float dt)
{
    CharacterRBCollisionDetector::onInteract(dt);
    RBGeometry* shape = getRBGeometryAs<RBGeometry>();
    if (!isReady() || !shape)
        return;

    const Frame frame = getRBElement()->getGlobalGeometryFrame();
    const Array<CharacterGeometry*>& geometries = getCharacterElement()->getGeometries();
    const unsigned int stepHash = static_cast<unsigned int>(getStepCounter()) * kStepHashStride;
    for (unsigned int i = 0; i < geometries.getSize(); ++i) {
        CharacterGeometry* geometry = geometries[i];
        if (!geometry->getRigidBody())
            continue;
        const float radius = geometry->getRadius();
        const Point ends[2] = {geometry->getPoint1(), geometry->getPoint2()};
        for (unsigned int k = 0; k < 2; ++k) {
            const Point local = frame.transformToLocal(ends[k]);
            bool inside = false;
            Direction outward;
            const Point surface = shape->getClosestPoint(local, &inside, &outward, nullptr, nullptr, nullptr, this);
            const Vector offset = surface.getVectorTo(local);
            if (!(offset.getLengthSquared() < radius * radius || inside) || outward.isZero())
                continue;
            const Direction normal = frame.transformToParent(outward);
            const int hash = static_cast<int>(stepHash + 2 * i + k);
            // No epsilon margin: the error is the signed gap between the two surfaces.
            insertContactConstraint(ends[k] - normal.scale(radius), normal, outward.dot(offset) - radius, hash,
                static_cast<int>(k), geometry);
        }
    }
}

} // namespace kvr
