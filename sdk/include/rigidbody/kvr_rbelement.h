#pragma once

#include "kvr_element.h"
#include "kvr_frame.h"
#include "rigidbody/kvr_rbclassids.h"
#include "rigidbody/kvr_rigidbody.h"

namespace kvr {

class RBGeometry;
class RBMaterial;

/// One collision shape of a rigid body: a geometry and a material bound to the body at a fixed
/// local frame. Proximity detection sees elements; the element id of the class selects the
/// detector that the engine makes when two elements come close.
///
/// The element refers to its geometry and material without owning them; several elements may
/// share both. Whoever made them deletes them after every element that uses them. The material
/// may be null; the geometry is null only for a default-constructed element, whose bounds are a
/// point at its frame's origin.
///
/// Every shape derives its element class from this one and adds only its bounds rule and its
/// element id: the convex shapes, the triangle meshes and the height fields alike.
class KVR_API RBElement : public Element {
    KVR_ABSTRACT_ITEM(RBElement, Element)
    KVR_SERIALIZED

public:
    /// Copies the element part, the geometry, the material and the local frame; announces nothing.
    RBElement(const RBElement& other);
    RBElement& operator=(const RBElement& other);
    ~RBElement() override;

    RBGeometry* getGeometry() const { return m_geometry; }
    /// Keeps the remote-debugging children current; takes effect at the next bounds update. A
    /// geometry of a class that the element cannot hold (`getGeometryClassID`) is reported and
    /// leaves the element without one, so that the element's geometry is always of its class.
    void setGeometry(RBGeometry* geometry);
    RBMaterial* getMaterial() const { return m_material; }
    void setMaterial(RBMaterial* material);

    /// The geometry's frame relative to the body's frame. A frame with a value that is not a finite
    /// number is reported and not taken, here, by the constructors (the identity) and by reading.
    Frame getLocalGeometryFrame() const { return m_localFrame; }
    /// Marks the element changed, so that its bounds and its detectors follow.
    void setLocalGeometryFrame(const Frame& frame);

    /// The body that holds the element; null while it belongs to none, or to an entity that is
    /// not a rigid body.
    RigidBody* getRigidBody() const
    {
        BoundedEntity* entity = getBoundedEntity();
        return entity && entity->hasCapability(ClassId::kRigidBody) ? static_cast<RigidBody*>(entity) : nullptr;
    }
    /// The geometry's frame in world coordinates: the body's frame composed with the local
    /// frame. The local frame alone while the element belongs to no body.
    Frame getGlobalGeometryFrame() const
    {
        const RigidBody* body = getRigidBody();
        return body ? getGlobalGeometryFrame(*body) : m_localFrame;
    }
    /// The origin of `getGlobalGeometryFrame`, the same point, without composing the bases.
    Point getGlobalGeometryOrigin() const
    {
        const RigidBody* body = getRigidBody();
        return body ? getGlobalGeometryOrigin(*body) : m_localFrame.getOrigin();
    }
    /// The same two for a caller that holds the element's body already, as a pair detector does
    /// (its body 1 or body 2): no look-up of the body. `body` must be the one that holds the element.
    Frame getGlobalGeometryFrame(const RigidBody& body) const
    {
        return body.getFrame().transformToParent(m_localFrame);
    }
    Point getGlobalGeometryOrigin(const RigidBody& body) const
    {
        return body.getFrame().transformToParent(m_localFrame.getOrigin());
    }

    /// The tight world bounds of the geometry placed at `frame` (its geometry frame in world
    /// coordinates), without motion or margin. Detectors and bones call it with frames of their
    /// own choosing.
    virtual void computeBounds(AABB& bounds, const Frame& frame) const = 0;

    /// The class id that the element's geometry has (`hasCapability`): its shape's geometry
    /// class. Setting and reading a geometry check it.
    virtual unsigned int getGeometryClassID() const { return ClassId::kRBGeometry; }

protected:
    /// No geometry, no material, the identity frame.
    RBElement();
    /// The identity frame.
    RBElement(RBGeometry* geometry, RBMaterial* material);
    RBElement(RBGeometry* geometry, RBMaterial* material, const Frame& frame);

    /// The bounds for proximity detection: the tight bounds at the global geometry frame,
    /// swept by one step of the body's motion at the geometry origin (half the displacement on
    /// the origin, half its size on each half extent) and grown on every side by the
    /// collision epsilon of the body's module (0 without a module).
    void computeBounds(AABB& bounds) override;

private:
    void construct();

    RBGeometry* m_geometry = nullptr;
    RBMaterial* m_material = nullptr;
    Frame m_localFrame;
};

} // namespace kvr
