// The mass distribution of the bones. Each bone's own mass is spread over solid spheres, in
// proportion to their volumes: one midway to each child, of half the child's distance as radius,
// and one around each hung element, of its bounding radius. The body of a simulated bone carries
// the mass, the centre of mass and the principal moments of its bone and of the virtual bones below
// it down to the next simulated bones.

#include "character/kvr_bone.h"

#include "character/kvr_character.h"
#include "character/kvr_characterrigidbody.h"
#include "character/kvr_charutil.h"
#include "kvr_debug.h"
#include "kvr_mathutil.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_inertiatensor.h"

namespace kvr {

namespace {

constexpr float kPi = 3.1415927f;
/// Masses and moments at or below this count as none.
constexpr float kNegligible = 1.1920929e-07f;

/// V(r) = 4 pi r^3 / 3.
float sphereVolume(float radius) { return 4.0f * kPi * radius * radius * radius / 3.0f; }

/// The principal moments about the reference axes of a unit-mass solid sphere
/// of `radius` at `centre`: 2 r^2 / 5 about its own centre, moved by the
/// parallel-axis rule.
Vector sphereMoments(const Point& centre, float radius)
{
    const float own = 0.4f * radius * radius;
    const float x = centre.getX(), y = centre.getY(), z = centre.getZ();
    return Vector(y * y + z * z + own, x * x + z * z + own, x * x + y * y + own);
}

} // namespace

void Bone::computeCenterOfMass(const Frame& reference, Vector& weightedSum, float& totalMass) const
{
    Vector sum;
    float volume = 0.0f;
    for (const Bone* child : m_children) {
        const Point middle = child->m_frame.getOrigin().scale(0.5f);
        const float v = sphereVolume(Vector(middle).getLength());
        sum += Vector(reference.transformToLocal(middle)) * v;
        volume += v;
    }
    for (const RBElementInfo* record : m_elements) {
        const float v = sphereVolume(record->boundingRadius);
        sum += Vector(reference.transformToLocal(record->frame.getOrigin())) * v;
        volume += v;
    }
    // Without volume the mass sits at the bone's origin, wherever the reference lies and however it
    // is turned.
    if (volume > 0.0f)
        weightedSum += sum * (m_mass / volume);
    else
        weightedSum += Vector(reference.transformToLocal(Point())) * m_mass;
    totalMass += m_mass;
    for (const Bone* child : m_children)
        if (!child->isSimulated())
            child->computeCenterOfMass(child->m_frame.transformToLocal(reference), weightedSum, totalMass);
}

void Bone::computeInertia(const Frame& reference, Vector& inertia) const
{
    Vector moments;
    float volume = 0.0f;
    for (const Bone* child : m_children) {
        const Point middle = child->m_frame.getOrigin().scale(0.5f);
        const float radius = Vector(middle).getLength();
        const float v = sphereVolume(radius);
        moments += sphereMoments(reference.transformToLocal(middle), radius) * v;
        volume += v;
    }
    for (const RBElementInfo* record : m_elements) {
        const float v = sphereVolume(record->boundingRadius);
        moments += sphereMoments(reference.transformToLocal(record->frame.getOrigin()), record->boundingRadius) * v;
        volume += v;
    }
    // A bone without volume adds no inertia.
    if (volume > 0.0f)
        inertia += moments * (m_mass / volume);
    for (const Bone* child : m_children)
        if (!child->isSimulated())
            child->computeInertia(child->m_frame.transformToLocal(reference), inertia);
}

void Bone::updateCenterOfMass()
{
    for (Bone* child : m_children)
        child->updateCenterOfMass();
    if (m_centerOfMassValid)
        return;

    Vector sum;
    float total = 0.0f;
    computeCenterOfMass(Frame(), sum, total);
    m_centerOfMass = Vector();
    if (isSimulated() && total < kNegligible) {
        KVR_WARNING("Found simulated bone with zero mass. Setting mass to 1.");
        total = 1.0f;
    }
    if (total > 0.0f) {
        m_centerOfMass = sum * (1.0f / total);
        Vector moments;
        computeInertia(Frame(Point(m_centerOfMass)), moments);
        if (isSimulated() && m_rigidBody) {
            Frame body = m_frame;
            body.translate(body.transformToParent(m_centerOfMass));
            if (m_parent)
                body = m_parent->getAbsoluteFrame().transformToParent(body);
            m_rigidBody->setFrame(body);
            if (total > kNegligible)
                m_rigidBody->setMass(total);
            if (moments.getX() > kNegligible && moments.getY() > kNegligible && moments.getZ() > kNegligible) {
                m_rigidBody->setInertiaTensor(InertiaTensor(moments.getX(), moments.getY(), moments.getZ()));
            } else {
                KVR_WARNING("Found simulated bone with zero inertia. Setting inertia "
                            "to identity.");
                m_rigidBody->setInertiaTensor(InertiaTensor(1.0f));
            }
            handOverVelocity(body.getOrigin());
        }
        if (isSimulated() && m_character)
            m_character->invalidateJointProperties();
    }
    m_centerOfMassValid = true;
}

void Bone::handOverVelocity(const Point& centre)
{
    // The root keeps its own motion; any other body takes that of its parent's side at its centre
    // of mass, together with the motion that animation gave the bone.
    const bool isRoot = m_character && m_character->getRootBone() == this;
    Vector velocity = isRoot ? m_rigidBody->getVelocity() : Vector();
    velocity += m_animatedLinearVelocity;
    velocity += m_animatedAngularVelocity.cross(getAbsoluteFrame().getOrigin().getVectorTo(centre));
    if (m_parent) {
        velocity += m_parent->getVirtualVelocity(centre);
        if (Bone* above = m_parent->getParentSimulatedBone())
            if (above->m_rigidBody)
                velocity += above->m_rigidBody->getGlobalPointVelocity(centre);
    }
    m_animatedLinearVelocity = Vector();
    m_animatedAngularVelocity = Vector();
    m_rigidBody->setVelocity(velocity, true);
}

void Bone::setMass(float mass)
{
    if (!CharUtil::acceptsBoneMass(mass))
        return;
    m_mass = mass;
    KVR_REMOTE_REPUBLISH(this, "Mass", m_mass);
    for (Bone* bone = this; bone; bone = bone->m_parent) {
        bone->m_centerOfMassValid = false;
        if (bone->isSimulated()) {
            bone->updateCenterOfMass();
            return;
        }
    }
}

} // namespace kvr
