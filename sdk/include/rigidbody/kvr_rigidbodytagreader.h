#pragma once

#include "kvr_frame.h"
#include "reader/kvr_itemtagreader.h"
#include "rigidbody/kvr_inertiatensor.h"

namespace kvr {

class RigidBody;

/// "rigidbody": builds a `RigidBody`, gives it the elements of its "rbelement" children in
/// document order and inserts it into the output item container at the element's end.
///
/// Attributes: "name"; "ref", a rigid body of the input container that the new body is a clone of
/// (its mass, frame, inertia, flags and type replace what was read before, and attributes after
/// it override them; a name that finds no rigid body is reported and a fresh body is built);
/// "mass" (default 1); "type", truncated toward zero and saturated, -1 being 0xFFFFFFFF and a
/// hexadecimal value keeping its bits; "inertia", one of "auto" (the default: worked out from the
/// elements), "infinite", a number (the uniform tensor), three numbers (the diagonal) or six
/// (Ixx Iyy Izz Ixy Ixz Iyz); "dynamic" and "active", "true" or "false" (default not dynamic and
/// active, but a body that is not dynamic always starts inactive); "velocity" and
/// "angularvelocity", three numbers each, in world axes: enclosing frames do not turn them.
///
/// A "frame" child sets the body's frame relative to the enclosing frame elements (the last one
/// counts). The body exists from the first child element on, so that elements can go into it; it
/// enters the output container at the end of the element, and is deleted with the reader when the
/// document fails before that.
class KVR_API RigidBodyTagReader : public ItemTagReader {
public:
    RigidBodyTagReader() = default;
    /// The copy holds no body.
    RigidBodyTagReader(const RigidBodyTagReader& other);
    RigidBodyTagReader& operator=(const RigidBodyTagReader& other);
    ~RigidBodyTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    void onChildBegin(String name, TagReader* child) override;
    void onChildEnd(String name, TagReader* child) override;
    void onAttribute(String name, bool value) override;
    void onAttribute(String name, int count, float* values) override;
    void onAttribute(String name, int value) override;
    void onAttribute(String name, float value) override;
    void onAttribute(String name, String value) override;
    using ItemTagReader::onAttribute;
    /// The body; null before the first child element begins.
    Item* getItem() override;

private:
    void makeBody();
    void takeReference(const String& name);

    Frame m_frame;
    Vector m_velocity;
    Vector m_angularVelocity;
    float m_mass = 1.0f;
    InertiaTensor m_inertiaTensor;
    bool m_automaticInertia = true;
    bool m_dynamic = false;
    bool m_active = true;
    unsigned int m_type = 0;
    /// The float reading of "type" was 0, as it is for a hexadecimal value, whose int reading
    /// (which follows) then gives the bits.
    bool m_typeFromInt = false;
    RigidBody* m_body = nullptr;
};

} // namespace kvr
