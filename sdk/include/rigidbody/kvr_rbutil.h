#pragma once

#include "kvr_config.h"
#include "kvr_set.h"

namespace kvr {

class RBElement;
class RBGeometry;
class RigidBody;

/// Operations on rigid bodies and their shapes that scene descriptions and tools need: an
/// inertia tensor worked out from the shapes, and uniform scaling.
class KVR_API RBUtil {
public:
    RBUtil() = delete;

    /// Gives the body the inertia of a solid box of the body's mass that bounds all its shapes
    /// in body space: spheres and capsules by their radii, polyhedra, boxes and triangle meshes
    /// (whichever element binds them) by their vertices, height fields by their samples. Elements of other kinds
    /// (application triangle sources, wheels) add nothing. A body without elements or without a mass above 0 is
    /// reported and handled all the same; a body whose shapes give no points, or a box that does not fit in single
    /// precision, gets `InertiaTensor()`, which keeps it from turning.
    static void computeInertiaTensor(RigidBody* body);

    /// Scales every element of the body about the body's origin. With a `done` set, a geometry
    /// that several elements share is scaled once (and added to the set); with null it is
    /// scaled once for every element that uses it. The body's frame, mass and inertia stay as
    /// they are, but its bounds are looked at again at the next step.
    static void scale(RigidBody* body, float factor, Set<RBGeometry*>* done);
    /// Moves the element's geometry frame away from the body's origin by `factor`, keeping its
    /// rotation, and scales its geometry.
    static void scale(RBElement* element, float factor, Set<RBGeometry*>* done);
    /// Scales the geometry about its own origin, rebuilding what follows from its size: spheres
    /// and capsules, boxes and polyhedra, height fields, and triangle meshes that hold their own
    /// vertices. A mesh over the application's vertices, an application triangle source and
    /// shapes of other classes are left alone. A factor that is not above 0 is reported and
    /// changes nothing.
    static void scale(RBGeometry* geometry, float factor, Set<RBGeometry*>* done);
};

} // namespace kvr
