/*
 * Ties a geometry and a material to a body through a local frame, and works out the box that
 * collision detection sees. Frames are tested for finite numbers on the way in, since a bad one
 * would spoil the bounds. The one-argument computeBounds gets the shape's box from the
 * two-argument form that derived elements supply, then widens it for the motion of one time step
 * and for the collision epsilon. The setters keep the debug viewer's tree in step with the slots.
 */
#include "rigidbody/kvr_rbelement.h"

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_remotedebug.h"
#include "math/kvr_valuecheck.h"
#include "rigidbody/kvr_rbgeometry.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

#include <cmath>

namespace kvr {

RBElement::RBElement() { construct(); }

RBElement::RBElement(RBGeometry* geometry, RBMaterial* material)
    : m_geometry(geometry)
    , m_material(material)
{
    // The geometry is taken without the class test of setGeometry; RBCustomTriangleMeshElement and
    // RBHeightFieldElement narrow it by their parameter types instead.
    construct();
}

RBElement::RBElement(RBGeometry* geometry, RBMaterial* material, const Frame& frame)
    : m_geometry(geometry)
    , m_material(material)
    , m_localFrame(frame)
{
    construct();
}

RBElement::RBElement(const RBElement& other) = default;
RBElement& RBElement::operator=(const RBElement& other) = default;
RBElement::~RBElement() = default;

void RBElement::construct()
{
    // A frame that is no number would give the element bounds that meet nothing: the body would
    // fall through the world without a word.
    if (!acceptsFinite(isFinite(m_localFrame), "RBElement", "Frame"))
        m_localFrame = Frame();
    announce(RemoteDebug::kPlainObject, "RBElement");
    KVR_REMOTE_PUBLISH(this, "Frame", m_localFrame);
    if (m_geometry)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, m_geometry, RemoteDebug::kObjectMask));
    if (m_material)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, m_material, RemoteDebug::kObjectMask));
}

// Null empties the slot. A geometry of the wrong class does the same after an error message, so
// the previous geometry is not kept in either case.
void RBElement::setGeometry(RBGeometry* geometry)
{
    if (geometry && !geometry->hasCapability(getGeometryClassID())) {
        KVR_ERROR("RBElement::setGeometry - a " << getClassName() << " cannot hold a " << geometry->getClassName());
        geometry = nullptr;
    }
    // The old child must be unlinked while the member still names it; after the assignment its
    // pointer is gone.
    if (m_geometry)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, m_geometry, RemoteDebug::kObjectMask));
    m_geometry = geometry;
    if (m_geometry)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, m_geometry, RemoteDebug::kObjectMask));
}

void RBElement::setMaterial(RBMaterial* material)
{
    if (m_material)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, m_material, RemoteDebug::kObjectMask));
    m_material = material;
    if (m_material)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, m_material, RemoteDebug::kObjectMask));
}

void RBElement::setLocalGeometryFrame(const Frame& frame)
{
    // A refused frame leaves the old one in force and the version unchanged, whereas construct,
    // having no older frame, falls back to the default one.
    if (!acceptsFinite(isFinite(frame), getClassName(), "Frame"))
        return;
    m_localFrame = frame;
    changeVersion();
    KVR_REMOTE_REPUBLISH(this, "Frame", m_localFrame);
}

void RBElement::computeBounds(AABB& bounds)
{
    const RigidBody* body = getRigidBody();
    // Without a body the local frame stands in for the global one, and the box is left without
    // motion or epsilon.
    const Frame frame = body ? getGlobalGeometryFrame(*body) : m_localFrame;
    computeBounds(bounds, frame);
    if (!body)
        return;
    const RigidBodyModule* module = body->getRigidBodyModule();
    const Engine* engine = body->getEngine();
    // A body without a module or an engine counts as having no epsilon or no time step, so that
    // part of the growth is zero.
    const float epsilon = module ? module->getCollisionEpsilon() : 0.0f;
    const float dt = engine ? engine->getTimeStep() : 0.0f;

    // The box covers the shape where the step starts and where it ends (for the motion of the
    // geometry origin), and the collision epsilon all round.
    const Vector displacement = body->getGlobalPointVelocity(frame.getOrigin()) * dt;
    // Moving the centre by half the way and widening by the same half covers both ends. A box from
    // -1 to 1 moving at 6 for a step of 0.5 travels 3: centre 1.5 and half extent 2.5 span -1 to
    // 4, before the epsilon.
    const Vector halfDisplacement = displacement * 0.5f;
    bounds.setOrigin(bounds.getOrigin() + halfDisplacement);
    const Vector& extent = bounds.getExtent();
    bounds.setExtent(extent.getX() + std::fabs(halfDisplacement.getX()) + epsilon,
        extent.getY() + std::fabs(halfDisplacement.getY()) + epsilon,
        extent.getZ() + std::fabs(halfDisplacement.getZ()) + epsilon);
}

void RBElement::serialize(SerializeOutputAdapter* out)
{
    Element::serialize(out);
    out->writeReference(m_geometry);
    out->writeReference(m_material);
    out->writeFrame(m_localFrame);
}

// Reads in the order the writer used: base, geometry, material, frame. The geometry must pass the
// same class test as in setGeometry, so a stored reference cannot bring in a shape this element
// does not hold.
void RBElement::serialize(SerializeInputAdapter* in)
{
    Element::serialize(in);
    // A reference to an item of another class fails the adapter and leaves the slot empty.
    m_geometry = in->readReferenceTo<RBGeometry>();
    if (!in->checkClass(m_geometry, getGeometryClassID()))
        m_geometry = nullptr;
    m_material = in->readReferenceTo<RBMaterial>();
    takeFinite(m_localFrame, in->readFrame(), getClassName(), "Frame");
}

} // namespace kvr
