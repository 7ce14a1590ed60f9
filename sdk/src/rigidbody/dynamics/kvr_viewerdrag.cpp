// The remote viewer's drag: an anchor body that follows the viewer's pointer and a spring that
// pulls the picked body towards it. The viewer's exchange belongs to the diagnostics layer, but
// what it makes here are rigid bodies and a joint, so this one file reaches up to them.

#include "kvr_engine.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbspringdamper.h"
#include "rigidbody/kvr_rigidbody.h"

namespace kvr {

Engine* RemoteDebug::s_dragEngine = nullptr;
RigidBody* RemoteDebug::s_dragAnchor = nullptr;
RBSpringDamper* RemoteDebug::s_dragSpring = nullptr;
RigidBody* RemoteDebug::s_draggedBody = nullptr;
Engine* RemoteDebug::s_strayEngine = nullptr;
RigidBody* RemoteDebug::s_strayAnchor = nullptr;
const void* RemoteDebug::s_straySpring = nullptr;

namespace {

// The spring's stiffness per unit of the dragged body's mass (1/s^2), so that every body
// follows alike, and its damping per unit of stiffness (s).
constexpr float kStiffnessPerMass = 300.0f;
constexpr float kDampingPerStiffness = 0.1f;

/// Lets the engine pass over the anchor's own time step: the move gives the anchor the velocity
/// that carries it to the point in the engine's step.
constexpr float kEngineTimeStep = -1.0f;

} // namespace

RigidBody* RemoteDebug::findDraggableBody(Engine* engine, void* address)
{
    // Membership is looked up by address alone, so an address that is no item is never touched.
    Item* item = static_cast<Item*>(address);
    if (!engine || !item || !engine->contains(item) || !item->hasCapability(RigidBody::classID()))
        return nullptr;
    // The anchors are the drag's own; picking one would destroy it and then hang a spring on it.
    if (item == s_dragAnchor || item == s_strayAnchor)
        return nullptr;
    return static_cast<RigidBody*>(item);
}

void RemoteDebug::startDrag(Engine* engine, RigidBody* body, const Point& point)
{
    // One anchor and one spring at a time: a new pick of the dragged body replaces them.
    releaseDrag();
    RigidBody* anchor = KVR_NEW RigidBody(Frame(point));
    if (!anchor)
        return;
    engine->insert(anchor);
    const float stiffness = body->getMass() * kStiffnessPerMass;
    if (body->isDynamic())
        body->requestActivation();
    RBSpringDamper* spring
        = KVR_NEW RBSpringDamper(anchor, point, body, point, stiffness, kDampingPerStiffness * stiffness, 0.0f);
    if (!spring) {
        engine->destroy(anchor);
        return;
    }
    engine->insert(spring);
    s_dragEngine = engine;
    s_dragAnchor = anchor;
    s_dragSpring = spring;
    s_draggedBody = body;
}

void RemoteDebug::moveAnchor(const Point& point)
{
    Frame frame = s_dragAnchor->getFrame();
    frame.setOrigin(point);
    s_dragAnchor->setFrameWithDynamics(frame, kEngineTimeStep, true);
}

void RemoteDebug::releaseDrag()
{
    Engine* engine = s_dragEngine;
    RBSpringDamper* spring = s_dragSpring;
    RigidBody* anchor = s_dragAnchor;
    // Forgotten first, so that the engine's word of their leaving finds no drag.
    forgetDrag();
    // The spring first: it refers to the anchor.
    if (spring)
        engine->destroy(spring);
    if (anchor)
        engine->destroy(anchor);
}

void RemoteDebug::endDragOnLeave(Engine* engine, Item* item)
{
    if (engine == s_strayEngine && item == s_strayAnchor) {
        // The application has taken the anchor in hand itself.
        forgetStrayAnchor();
        return;
    }
    if (engine != s_dragEngine)
        return;
    if (item == s_dragSpring) {
        keepStrayAnchor();
        return;
    }
    if (item != s_draggedBody && item != s_dragAnchor)
        return;
    // The item that leaves goes where its caller sends it. The drag's own parts go now, while
    // everything is whole: the spring first, as it refers to both bodies.
    if (item == s_dragAnchor)
        s_dragAnchor = nullptr;
    releaseDrag();
}

void RemoteDebug::keepStrayAnchor()
{
    // The spring still refers to the anchor and may be inserted again, so the anchor must
    // outlive it. An anchor already waiting for an earlier spring is left to its engine, whose
    // destroyAll takes it like any item.
    s_strayEngine = s_dragEngine;
    s_strayAnchor = s_dragAnchor;
    s_straySpring = s_dragSpring;
    forgetDrag();
}

void RemoteDebug::destroyStrayAnchor(Engine* engine)
{
    if (engine != s_strayEngine || s_straySpring)
        return;
    RigidBody* anchor = s_strayAnchor;
    forgetStrayAnchor();
    engine->destroy(anchor);
}

void RemoteDebug::forgetStrayAnchor()
{
    s_strayEngine = nullptr;
    s_strayAnchor = nullptr;
    s_straySpring = nullptr;
}

void RemoteDebug::forgetDrag()
{
    s_dragEngine = nullptr;
    s_dragAnchor = nullptr;
    s_dragSpring = nullptr;
    s_draggedBody = nullptr;
}

} // namespace kvr
