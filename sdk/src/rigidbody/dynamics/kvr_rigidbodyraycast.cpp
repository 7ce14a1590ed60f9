// The world ray cast of the rigid-body module: every element of every rigid body, culled by a
// sphere around its bounds and then asked for its nearest crossing.

#include "kvr_engine.h"
#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rbgeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <cfloat>

namespace kvr {

namespace {

bool passes(const RigidBody* body, const Array<int>* onlyTypes, const Array<int>* exceptTypes,
    const Array<RigidBody*>* onlyBodies, const Array<RigidBody*>* exceptBodies)
{
    const int type = static_cast<int>(body->getType());
    RigidBody* self = const_cast<RigidBody*>(body);
    if (onlyTypes && onlyTypes->indexOf(type) < 0)
        return false;
    if (exceptTypes && exceptTypes->indexOf(type) >= 0)
        return false;
    if (onlyBodies && onlyBodies->indexOf(self) < 0)
        return false;
    if (exceptBodies && exceptBodies->indexOf(self) >= 0)
        return false;
    return true;
}

} // namespace

bool RigidBodyModule::raycast(const Point& origin, const Direction& direction, RigidBody** body, Point* point,
    Direction* normal, Array<int>* onlyTypes, Array<int>* exceptTypes, Array<RigidBody*>* onlyBodies,
    Array<RigidBody*>* exceptBodies, RBElement** element, int* triangleIndex, int* extraData)
{
    Engine* engine = getEngine();
    if (!engine)
        return false;
    float best = FLT_MAX;
    for (Item* item : engine->getItems()) {
        if (!item->hasCapability(ClassId::kRigidBody))
            continue;
        RigidBody* candidate = static_cast<RigidBody*>(item);
        if (!passes(candidate, onlyTypes, exceptTypes, onlyBodies, exceptBodies))
            continue;
        // Stored bounds lag behind a body moved by hand or by the solver until the next step
        // brings them up to date; such a body is culled by its bounds where it is now.
        const bool stale = candidate->areBoundsInvalid();
        for (Element* e = candidate->getElements().getFirst(); e; e = e->getNextInList()) {
            if (!e->hasCapability(ClassId::kRBElement))
                continue;
            RBElement* shape = static_cast<RBElement*>(e);
            if (!shape->getGeometry())
                continue;
            // The frame is worked out once per element: for fresh bounds, and then for the query.
            Frame global;
            AABB fresh;
            if (stale) {
                global = shape->getGlobalGeometryFrame();
                shape->computeBounds(fresh, global);
            }
            const AABB& bounds = stale ? fresh : shape->getBounds();

            // The ray must start inside the bounds' sphere, or pass within its radius ahead.
            const float radius = bounds.getExtent().getLength();
            const Vector toCentre = origin.getVectorTo(bounds.getOrigin());
            const float along = direction.dot(toCentre);
            const float reach = toCentre.getLength();
            const float miss = (toCentre - direction.scale(along)).getLength();
            if (!(reach < radius || (along > 0.0f && miss < radius)))
                continue;

            if (!stale)
                global = shape->getGlobalGeometryFrame();
            const float length = reach + radius;
            const Point end = origin + direction.scale(length);
            float t = 0.0f;
            Direction localNormal;
            int triangle = 0;
            int extra = 0;
            if (!shape->getGeometry()->getLineIntersection(global.transformToLocal(origin),
                    global.transformToLocal(end), &t, normal ? &localNormal : nullptr, nullptr, &triangle, &extra))
                continue;
            const float distance = length * t;
            if (!(distance < best))
                continue;
            best = distance;
            if (body)
                *body = candidate;
            if (element)
                *element = shape;
            if (point)
                *point = origin + direction.scale(distance);
            if (normal)
                *normal = global.transformToParent(localNormal);
            if (triangleIndex)
                *triangleIndex = triangle;
            if (extraData)
                *extraData = extra;
        }
    }
    return best < FLT_MAX;
}

} // namespace kvr
