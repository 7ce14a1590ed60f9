#include "rigidbody/kvr_rbutil.h"

#include "kvr_debug.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"
#include "rigidbody/kvr_rigidbody.h"

#include <cfloat>
#include <cmath>

namespace kvr {

namespace {

/// The box that the points of a body's shapes span, in body space.
class Span {
public:
    void add(const Point& p)
    {
        for (int i = 0; i < 3; ++i) {
            m_low[i] = std::fmin(m_low[i], p.get(i));
            m_high[i] = std::fmax(m_high[i], p.get(i));
        }
        m_empty = false;
    }
    /// A point widened by `radius` along each axis.
    void add(const Point& p, float radius)
    {
        add(p + Vector(radius, radius, radius));
        add(p - Vector(radius, radius, radius));
    }
    bool isEmpty() const { return m_empty; }
    Vector getExtent() const { return Vector(m_high[0] - m_low[0], m_high[1] - m_low[1], m_high[2] - m_low[2]); }

private:
    float m_low[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float m_high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    bool m_empty = true;
};

/// Where sample i of n lies along a side, as a share of the side from its middle: -1/2 to 1/2.
/// A side of one sample has it in the middle.
float sampleShare(int i, int n) { return n > 1 ? float(i) / float(n - 1) - 0.5f : 0.0f; }

void addPoints(const RBElement* element, Span& span)
{
    const RBGeometry* geometry = element->getGeometry();
    if (!geometry)
        return;
    // The local geometry frame carries the shape's points into body space.
    const Frame local = element->getLocalGeometryFrame();
    switch (element->getElementId()) {
    case ElementId::kConvexPolyhedron:
    case ElementId::kBox: {
        const auto* polyhedron = static_cast<const RBConvexPolyhedronGeometry*>(geometry);
        for (unsigned int i = 0; i < polyhedron->getVertexCount(); ++i)
            span.add(polyhedron->getVertex(i)->getPoint(local));
        break;
    }
    case ElementId::kSphere:
        span.add(local.getOrigin(), static_cast<const RBSphereGeometry*>(geometry)->getRadius());
        break;
    case ElementId::kCapsule: {
        const auto* capsule = static_cast<const RBCapsuleGeometry*>(geometry);
        const Point end(capsule->getExtent());
        span.add(local.transformToParent(end), capsule->getRadius());
        span.add(local.transformToParent(Point() - Vector(end)), capsule->getRadius());
        break;
    }
    case ElementId::kCustomTriangleMesh:
        // Scene documents bind a stored mesh with the custom element; its vertices count all the same.
        if (!geometry->hasCapability(RBTriangleMeshGeometry::classID()))
            break;
        [[fallthrough]];
    case ElementId::kTriangleMesh: {
        const auto* mesh = static_cast<const RBTriangleMeshGeometry*>(geometry);
        for (unsigned int i = 0; i < mesh->getVertexCount(); ++i)
            span.add(local.transformToParent(mesh->getVertex(i)));
        break;
    }
    case ElementId::kHeightField: {
        const auto* field = static_cast<const RBHeightFieldGeometry*>(geometry);
        const float* heights = field->getHeightFieldData();
        const int xResolution = field->getXResolution();
        const int zResolution = field->getZResolution();
        if (!heights)
            break;
        for (int j = 0; j < zResolution; ++j) {
            for (int i = 0; i < xResolution; ++i) {
                const Point sample(sampleShare(i, xResolution) * field->getXSize(), heights[j * xResolution + i],
                    sampleShare(j, zResolution) * field->getZSize());
                span.add(local.transformToParent(sample));
            }
        }
        break;
    }
    default:
        // Application triangle sources answer only queries by region: no points to take.
        break;
    }
}

bool isUsableFactor(float factor)
{
    if (factor > 0.0f && std::isfinite(factor))
        return true;
    KVR_ERROR("RBUtil::scale - the factor must be a number above zero: " << factor);
    return false;
}

void scaleGeometry(RBGeometry* geometry, float factor)
{
    switch (geometry->getClassID()) {
    case ClassId::kRBSphereGeometry: {
        auto* sphere = static_cast<RBSphereGeometry*>(geometry);
        sphere->setRadius(sphere->getRadius() * factor);
        break;
    }
    case ClassId::kRBCapsuleGeometry: {
        auto* capsule = static_cast<RBCapsuleGeometry*>(geometry);
        capsule->setRadius(capsule->getRadius() * factor);
        capsule->setExtent(capsule->getExtent().scale(factor));
        break;
    }
    case ClassId::kRBConvexPolyhedronGeometry:
    case ClassId::kRBBoxGeometry:
        // Both rebuild their planes, edges, box and radius from the scaled corners.
        static_cast<RBConvexPolyhedronGeometry*>(geometry)->scale(factor);
        break;
    case ClassId::kRBHeightFieldGeometry:
        static_cast<RBHeightFieldGeometry*>(geometry)->scale(factor);
        break;
    case ClassId::kRBTriangleMeshGeometry: {
        auto* mesh = static_cast<RBTriangleMeshGeometry*>(geometry);
        // The application's vertices are its own to change.
        if (mesh->hasInternalData())
            mesh->scale(factor);
        break;
    }
    default:
        break;
    }
}

} // namespace

void RBUtil::computeInertiaTensor(RigidBody* body)
{
    if (!body->getElements().getFirst())
        KVR_ERROR("Trying to compute IntertiaTensor for a RigidBody without elements.");
    if (!(body->getMass() > 0.0f))
        KVR_ERROR("Trying to compute IntertiaTensor for a RigidBody with zero mass.");
    const float mass = body->getMass();

    Span span;
    for (const Element* element = body->getElements().getFirst(); element; element = element->getNextInList())
        if (element->hasCapability(ClassId::kRBElement))
            addPoints(static_cast<const RBElement*>(element), span);

    const Vector e = span.getExtent();
    bool usable = !span.isEmpty();
    for (int i = 0; i < 3; ++i)
        usable = usable && std::isfinite(e.get(i)) && e.get(i) != FLT_MAX && e.get(i) != FLT_MIN;
    if (!usable) {
        body->setInertiaTensor(InertiaTensor());
        return;
    }
    // A solid box of edges ex, ey, ez: I_xx = m (ey^2 + ez^2) / 12, and so on.
    constexpr float kBoxMoment = 1.0f / 12.0f;
    const float xx = e.getX() * e.getX();
    const float yy = e.getY() * e.getY();
    const float zz = e.getZ() * e.getZ();
    body->setInertiaTensor(
        InertiaTensor(mass * (yy + zz) * kBoxMoment, mass * (xx + zz) * kBoxMoment, mass * (xx + yy) * kBoxMoment));
}

void RBUtil::scale(RigidBody* body, float factor, Set<RBGeometry*>* done)
{
    if (!isUsableFactor(factor))
        return;
    for (Element* element = body->getElements().getFirst(); element; element = element->getNextInList())
        if (element->hasCapability(ClassId::kRBElement))
            scale(static_cast<RBElement*>(element), factor, done);
}

void RBUtil::scale(RBElement* element, float factor, Set<RBGeometry*>* done)
{
    if (!isUsableFactor(factor))
        return;
    Frame local = element->getLocalGeometryFrame();
    local.setOrigin(local.getOrigin().scale(factor));
    element->setLocalGeometryFrame(local);
    if (RBGeometry* geometry = element->getGeometry())
        scale(geometry, factor, done);
    // The shape changed under the body's stored bounds and its detectors' kept contacts: mark
    // the body moved, in place, so that both are looked at again.
    if (RigidBody* body = element->getRigidBody())
        body->setFrame(body->getFrame());
}

void RBUtil::scale(RBGeometry* geometry, float factor, Set<RBGeometry*>* done)
{
    if (!isUsableFactor(factor))
        return;
    if (done) {
        if (done->contains(geometry))
            return;
        done->insert(geometry);
    }
    scaleGeometry(geometry, factor);
}

} // namespace kvr
