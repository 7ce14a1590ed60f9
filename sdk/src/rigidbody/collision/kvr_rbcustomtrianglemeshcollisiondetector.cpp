// The triangle-source detector driver and the round shapes on it: sphere and capsule.

#include "rigidbody/kvr_rbcustomtrianglemeshcollisiondetector.h"

#include "kvr_linesegment.h"
#include "kvr_mathutil.h"
#include "kvr_obb.h"
#include "kvr_plane.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "platform/kvr_platform.h"
#include "rigidbody/collision/kvr_overlapgap.h"
#include "rigidbody/kvr_clippedtriangle.h"
#include "rigidbody/kvr_gjk.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbcustomtrianglemeshgeometry.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rbtrianglecache.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <cmath>
#include <initializer_list>

namespace kvr {

Frame RBCustomTriangleMeshCollisionDetector::s_triangleFrame;
Frame RBCustomTriangleMeshCollisionDetector::s_objectFrame;
Frame RBCustomTriangleMeshCollisionDetector::s_objectInTriangleFrame;
float RBCustomTriangleMeshCollisionDetector::s_maximumMovement = 0.0f;
float RBCustomTriangleMeshCollisionDetector::s_timeStep = 0.0f;
Direction RBCustomTriangleMeshCollisionDetector::s_faceNormal;
RigidBody* RBCustomTriangleMeshCollisionDetector::s_objectBody = nullptr;
RBMaterial* RBCustomTriangleMeshCollisionDetector::s_objectMaterial = nullptr;
RBCustomTriangleMeshCollisionDetector* RBCustomTriangleMeshCollisionDetector::s_lastPass = nullptr;
RBCustomTriangleMeshCollisionDetector* RBCustomTriangleMeshCollisionDetector::s_passBefore = nullptr;

namespace {

/// A closest-point direction within this cosine of the triangle's normal is taken as the face,
/// whatever the barycentric parameters say.
constexpr float kFaceCosine = 0.99f;
/// An overlap's push whose cosine with the triangle's normal is at most this lies along the
/// triangle's plane.
constexpr float kAlongPlaneCosine = 0.1f;
/// A pair counts as overlapping when it reports a separation below minus this share of the
/// collision epsilon: beyond the few thousandths by which a resting pair's separation wavers
/// from step to step, and within the half epsilon by which boxes and polyhedra report theirs
/// short of the true gap.
constexpr float kOverlapShare = 0.25f;

/// How much of what the next pass reads first is asked for: a mesh detector with its managers
/// (the polyhedron's takes 248 bytes), the entries of eight held triangles, the records of four
/// kept points, an element (a box element takes 192 bytes) and a rigid body (248).
constexpr std::size_t kDetectorBytes = 256;
constexpr std::size_t kEntryBytes = 128;
constexpr std::size_t kRecordBytes = 224;
constexpr std::size_t kElementBytes = 192;
constexpr std::size_t kBodyBytes = 248;

} // namespace

// --- Driver -----------------------------------------------------------------------------------

RBCustomTriangleMeshCollisionDetector::RBCustomTriangleMeshCollisionDetector()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className());
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, &m_triangleContactManager, RemoteDebug::kRowMask));
}

RBCustomTriangleMeshCollisionDetector::RBCustomTriangleMeshCollisionDetector(
    const RBCustomTriangleMeshCollisionDetector& other)
    : RBCollisionDetector(other)
    , m_triangleContactManager(other.m_triangleContactManager)
    , m_versionSum(other.m_versionSum)
{
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, &m_triangleContactManager, RemoteDebug::kRowMask));
}

RBCustomTriangleMeshCollisionDetector& RBCustomTriangleMeshCollisionDetector::operator=(
    const RBCustomTriangleMeshCollisionDetector& other)
{
    RBCollisionDetector::operator=(other);
    m_triangleContactManager = other.m_triangleContactManager;
    m_versionSum = other.m_versionSum;
    m_hasContact = false;
    return *this;
}

RBCustomTriangleMeshCollisionDetector::~RBCustomTriangleMeshCollisionDetector()
{
    forgetPass(this);
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, &m_triangleContactManager, RemoteDebug::kRowMask));
}

RBCustomTriangleMeshGeometry* RBCustomTriangleMeshCollisionDetector::getCustomTriangleMeshGeometry() const
{
    return m_triangleContactManager.getElement()
        ? static_cast<RBCustomTriangleMeshGeometry*>(m_triangleContactManager.getElement()->getGeometry())
        : nullptr;
}

void RBCustomTriangleMeshCollisionDetector::onInsert()
{
    const RBGeometry* geometry = getRBElement1()->getGeometry();
    if (!geometry || !geometry->hasCapability(ClassId::kRBCustomTriangleMeshGeometry))
        swapElements();
    m_triangleContactManager.setElement(getRBElement1());
    m_triangleContactManager.getTriangleManager()->setElementInteraction(this);
    RBCollisionDetector::onInsert();
    // A detector from the engine's pool must not trust what its last pair saw.
    m_versionSum = 0;
    m_hasContact = false;
}

void RBCustomTriangleMeshCollisionDetector::onRemove()
{
    Interaction::onRemove();
    m_triangleContactManager.clear();
    m_hasContact = false;
}

void RBCustomTriangleMeshCollisionDetector::onDeactivate()
{
    RigidBodyModule* module = getRigidBodyModule();
    if (!module || module->getDeactivationFlushing()) {
        m_triangleContactManager.clear();
        m_triangleContactManager.flush();
    }
    Interaction::onDeactivate();
}

void RBCustomTriangleMeshCollisionDetector::fetchNextPass()
{
    // A pass reads its detector, its entries and its kept points' records, each in a block of
    // its own, and the other shape's element and body, none of them touched since the step
    // before: asked for one pass ahead, they come in while this pass works.
    if (m_nextPass.detector) {
        platform::fetchSoon(m_nextPass.detector, kDetectorBytes);
        platform::fetchSoon(m_nextPass.element, kElementBytes);
        platform::fetchSoon(m_nextPass.body, kBodyBytes);
        if (m_nextPass.entries)
            platform::fetchSoon(m_nextPass.entries, kEntryBytes);
        if (m_nextPass.records)
            platform::fetchSoon(m_nextPass.records, kRecordBytes);
    }
    // The detector that ran last has finished its pass, and holds what its next pass will read
    // first: the one that ran before it runs just before it again, and asks for that.
    if (s_passBefore && s_lastPass && s_lastPass != this && s_passBefore != s_lastPass) {
        RBTriangleContactManager& manager = s_lastPass->m_triangleContactManager;
        const RBTriangleManager<TriangleDistance>& triangles = *manager.getTriangleManager();
        const RBContactManager& rows = *manager.getContactManager();
        const RBElement* element = s_lastPass->getRBElement2();
        NextPass& next = s_passBefore->m_nextPass;
        next.detector = s_lastPass;
        next.entries = triangles.getTriangleCount() > 0 ? &triangles.getEntry(0) : nullptr;
        next.records = rows.getContactCount() > 0 ? rows.m_contacts.getData() : nullptr;
        next.element = element;
        next.body = element ? element->getBoundedEntity() : nullptr;
    }
    s_passBefore = s_lastPass;
    s_lastPass = this;
}

void RBCustomTriangleMeshCollisionDetector::forgetPass(const RBCustomTriangleMeshCollisionDetector* detector)
{
    if (s_lastPass == detector)
        s_lastPass = nullptr;
    if (s_passBefore == detector)
        s_passBefore = nullptr;
}

void RBCustomTriangleMeshCollisionDetector::onInteract(float dt)
{
    fetchNextPass();
    Interaction::onInteract(dt);
    m_hasContact = false;
    const Sides sides = getSides();
    const RBElement* meshElement = sides.element1;
    const RBElement* objectElement = sides.element2;
    const RigidBody* meshBody = sides.body1;
    const RigidBody* objectBody = sides.body2;
    s_triangleFrame = meshElement->getGlobalGeometryFrame(*meshBody);
    s_objectFrame = objectElement->getGlobalGeometryFrame(*objectBody);
    s_objectInTriangleFrame = s_triangleFrame.transformToLocal(s_objectFrame);

    // Whatever moved the bodies or elements from outside may have closed any known gap.
    const unsigned int versionSum
        = meshElement->getVersion() + objectElement->getVersion() + meshBody->getVersion() + objectBody->getVersion();
    if (versionSum != m_versionSum) {
        m_triangleContactManager.voidTriangleDistances();
        m_versionSum = versionSum;
    }

    // The shape's bounds in the source's frame, swept by the step's relative motion.
    AABB box;
    objectElement->computeBounds(box, s_objectInTriangleFrame);
    const Point objectOrigin = s_objectFrame.getOrigin();
    const Vector motion = s_triangleFrame.transformToLocal(
        (objectBody->getGlobalPointVelocity(objectOrigin) - meshBody->getGlobalPointVelocity(objectOrigin)) * dt);
    const float epsilon = getCollisionEpsilon();
    box.setOrigin(box.getOrigin() + motion * 0.5f);
    box.enlarge(motion.getLength() * 0.5f + epsilon);

    // How far any point of the shape can approach any point of the source within the step.
    const float reachOfObject = box.getExtent().getLength();
    const float reachOfMesh = Vector(box.getOrigin()).getLength();
    s_maximumMovement = epsilon + objectBody->getVelocity().getLength() * dt
        + objectBody->getAngularVelocity().getLength() * reachOfObject * dt + meshBody->getVelocity().getLength() * dt
        + meshBody->getAngularVelocity().getLength() * reachOfMesh * dt;
    s_timeStep = dt;
    s_objectBody = getRigidBody2();
    s_objectMaterial = objectElement->getMaterial();
    m_triangleContactManager.begin(box, s_maximumMovement);
}

bool RBCustomTriangleMeshCollisionDetector::reportClosestPoint(
    const Point& point1, const Point& point2, const Direction& normal, float s, float t, bool round)
{
    // Without a direction there is neither a feature nor a push to report.
    if (normal.isZero())
        return false;
    const float separation = normal.dot(point1.getVectorTo(point2));
    const RBCachedTriangle* triangle = m_triangleContactManager.getCurrentTriangle();
    const Direction faceNormal = s_triangleFrame.transformToParent(triangle->getNormal());
    s_faceNormal = faceNormal;
    const float cosine = normal.dot(faceNormal);
    // Along the face's normal the shape meets the face, and so does a shape that overlaps the
    // triangle and is pushed out of it: such a push is never voided, so a tip or a ridge that
    // pokes into a shape holds it up however many triangles meet there. It overlaps when it
    // lies a quarter epsilon deep, so that a shape at rest on a border keeps one
    // classification from step to step and one that sinks onto a ridge is caught within a
    // fraction of an epsilon. A push that lies along
    // the triangle's plane is the exception: it comes from the triangle's border, and a shape
    // sunk into a flat mesh must not be pushed sideways by its neighbours' borders, which the
    // face it sinks into voids; the nearest point tells that border feature.
    const bool pushedOut = separation < -kOverlapShare * getCollisionEpsilon() && std::fabs(cosine) > kAlongPlaneCosine;
    const bool alongFace = !round && (cosine < -kFaceCosine || cosine > kFaceCosine);
    if (alongFace || pushedOut)
        m_triangleContactManager.reportClosestFeature(RBTriangleContactManager::FACE, 0, separation);
    else if (s < 0.0f || t < 0.0f)
        m_triangleContactManager.reportClosestFeature(s_triangleFrame.transformToLocal(point1), separation);
    else
        m_triangleContactManager.reportClosestFeature(s, t, separation);
    if (!alongFace) {
        if (separation <= s_maximumMovement)
            m_triangleContactManager.reportContact(point1, point2, normal, s_objectBody, s_objectMaterial);
        return false;
    }
    reportAlongFace(point1, point2, normal);
    return true;
}

void RBCustomTriangleMeshCollisionDetector::reportAlongFace(
    const Point& point1, const Point& point2, const Direction& normal)
{
    const float separation = normal.dot(point1.getVectorTo(point2));
    if (separation > s_maximumMovement)
        return;
    // What counts as the face pushes along the face's normal, with the same gap: a shape whose
    // flat side passes over the border to the next coplanar triangle is not pushed back and up
    // by the few degrees that the pair of nearest points on the two borders lean.
    const Direction pushed = normal.dot(s_faceNormal) > 0.0f ? s_faceNormal : -s_faceNormal;
    m_triangleContactManager.reportContact(
        point1, point1 + pushed * separation, pushed, s_objectBody, s_objectMaterial);
}

void RBCustomTriangleMeshCollisionDetector::finish()
{
    m_triangleContactManager.finish(s_timeStep);
    RigidBodyModule* module = getRigidBodyModule();
    for (unsigned int i = 0; i < m_triangleContactManager.getContactCount(); ++i) {
        RBContactConstraint* row = m_triangleContactManager.getContact(i);
        row->setElement1(getRBElement1());
        row->setElement2(getRBElement2());
        if (module) {
            module->insertConstraint(row);
            m_hasContact = true;
        }
    }
}

bool RBCustomTriangleMeshCollisionDetector::hasContact() const
{
    return m_triangleContactManager.getContactCount() > 0;
}

void RBCustomTriangleMeshCollisionDetector::collectConstraints(Array<RBConstraint*>* constraints)
{
    for (unsigned int i = 0; i < m_triangleContactManager.getContactCount(); ++i)
        constraints->add(m_triangleContactManager.getContact(i));
}

void RBCustomTriangleMeshCollisionDetector::setVelocityTest(bool on)
{
    RBCollisionDetector::setVelocityTest(on);
    m_triangleContactManager.getContactManager()->setVelocityScaling(on ? 1.0f : 0.0f);
}

// --- Sphere -----------------------------------------------------------------------------------

namespace {

constexpr unsigned int kSphereContacts = 1;
constexpr unsigned int kCapsuleContacts = 2;

/// Moves the point of every row nearer than `epsilon` sideways onto the line through `core`
/// along the row's normal, so that the row pushes through the shape's centre and adds no spin.
template <typename NearestCorePoint>
void placeUnderCore(RBTriangleContactManager* manager, float epsilon, const NearestCorePoint& nearestCorePoint)
{
    for (unsigned int i = 0; i < manager->getContactCount(); ++i) {
        RBContactConstraint* row = manager->getContact(i);
        if (!(row->getConstraintError() < epsilon))
            continue;
        const Vector toCore = row->getPoint().getVectorTo(nearestCorePoint(row->getPoint()));
        row->setPoint(row->getPoint() + row->getAxis().getPerpendicularProjection(toCore));
    }
}

} // namespace

RBSphereCustomTriangleMeshDetector::RBSphereCustomTriangleMeshDetector()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className());
}

RBSphereCustomTriangleMeshDetector::~RBSphereCustomTriangleMeshDetector() = default;

void RBSphereCustomTriangleMeshDetector::onInsert()
{
    RBCustomTriangleMeshCollisionDetector::onInsert();
    getTriangleContactManager()->getContactManager()->setMaximumContactCount(kSphereContacts);
}

void RBSphereCustomTriangleMeshDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kDetectorSphereTriangle);
    RBCustomTriangleMeshCollisionDetector::onInteract(dt);
    if (!hasDynamicBody() || !hasShapes()) {
        finish();
        return;
    }

    const float radius = static_cast<const RBSphereGeometry*>(getRBElement2()->getGeometry())->getRadius();
    const Point localCentre = getObjectInTriangleFrame().getOrigin();
    const Point centre = getObjectFrame().getOrigin();
    const Frame& triangleFrame = getTriangleFrame();
    while (const RBCachedTriangle* cached = getNextTriangle()) {
        const RBTriangle& triangle = cached->getRBTriangle();
        if (!cached->isValid())
            continue;
        float s = 0.0f;
        float t = 0.0f;
        triangle.getSquaredDistanceTo(localCentre, &s, &t);
        const Point onTriangle = triangleFrame.transformToParent(triangle.getPointAt(s, t));
        Direction normal(onTriangle.getVectorTo(centre), false);
        // A centre on the triangle itself is pushed out along the face's normal, a whole
        // radius deep.
        if (normal.isZero())
            normal = triangleFrame.transformToParent(cached->getNormal());
        reportClosestPoint(onTriangle, centre - normal * radius, normal, s, t);
    }
    finish();

    placeUnderCore(getTriangleContactManager(), getCollisionEpsilon(), [&](const Point&) { return centre; });
}

// --- Capsule ----------------------------------------------------------------------------------

namespace {

/// Below this share of the squared radius (about 0.95 r) the core counts as sunk into a triangle.
constexpr float kDeepShare = 0.9f;
/// A core whose direction has at most this cosine with a triangle's normal lies nearly along it.
constexpr float kParallelCosine = 0.1f;
/// The nearer end of the core is the one on this side of its middle.
constexpr float kCoreMiddle = 0.5f;

/// Cuts the parameters [from, to] of `core` to where it lies over `triangle` (inside the prism
/// of its three edges; `normal` is the triangle's); false when no part does.
bool overTriangle(const RBTriangle& triangle, const Direction& normal, const LineSegment& core, float& from, float& to)
{
    const Vector faceNormal(normal);
    for (unsigned int i = 0; i < 3; ++i) {
        const Point& corner = triangle.getVertex(i);
        Vector inward = corner.getVectorTo(triangle.getVertex((i + 1) % 3)).cross(faceNormal);
        if (inward.dot(corner.getVectorTo(triangle.getVertex((i + 2) % 3))) < 0.0f)
            inward = -inward;
        const float start = inward.dot(corner.getVectorTo(core.getPointAt(0.0f)));
        const float change = inward.dot(core.getExtent());
        if (std::fabs(change) < kFloatEpsilon) {
            if (start < 0.0f)
                return false;
            continue;
        }
        const float crossing = -start / change;
        if (change > 0.0f)
            from = kvr::max(from, crossing);
        else
            to = kvr::min(to, crossing);
    }
    return from <= to;
}

/// One closest pair of a triangle and the capsule, in world space, with the barycentric
/// parameters of the point on the triangle.
struct CapsulePair {
    Point onTriangle;
    Point onCapsule;
    Direction normal;
    float s;
    float t;
};

/// `core` and `triangle` (of normal `faceNormal`) in the source's frame, which `triangleFrame`
/// takes to the world;
/// [`over0`, `over1`] the parameters of the part of the core over the triangle, reaching at
/// least one end; `distance` that of the nearest pair, `pair` the pair itself, which becomes
/// that end's when the end holds the capsule.
void standOnEnd(const RBTriangle& triangle, const Direction& faceNormal, const LineSegment& core,
    const Frame& triangleFrame, float radius, float distance, float level, float over0, float over1, CapsulePair& pair)
{
    // A core lying along a face is nearly as near it all along the part over it, and which point
    // of that part is nearest follows the capsule's last trace of tilt. Where an end of the core
    // lies over the face and as near it as the nearest point, within the level share, the cap of
    // that end stands on the face, as it does on a box: its row stays under the end from step to
    // step, and a capsule lying flat is held under both ends.
    const Point& corner = triangle.getVertex(0);
    const float height0 = over0 > 0.0f ? kFloatMax : faceNormal.dot(corner.getVectorTo(core.getPointAt(0.0f)));
    const float height1 = over1 < 1.0f ? kFloatMax : faceNormal.dot(corner.getVectorTo(core.getPointAt(1.0f)));
    const float end = height0 <= height1 ? 0.0f : 1.0f;
    const float height = kvr::min(height0, height1);
    if (!(height >= 0.0f && height - distance <= level))
        return;
    const Point endPoint = core.getPointAt(end);
    const Point below = endPoint - faceNormal * height;
    triangle.getSquaredDistanceTo(below, &pair.s, &pair.t);
    pair.normal = triangleFrame.transformToParent(faceNormal);
    pair.onTriangle = triangleFrame.transformToParent(below);
    pair.onCapsule = triangleFrame.transformToParent(endPoint) - pair.normal * radius;
}

} // namespace

RBCapsuleCustomTriangleMeshDetector::RBCapsuleCustomTriangleMeshDetector()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className());
}

RBCapsuleCustomTriangleMeshDetector::~RBCapsuleCustomTriangleMeshDetector() = default;

void RBCapsuleCustomTriangleMeshDetector::onInsert()
{
    RBCustomTriangleMeshCollisionDetector::onInsert();
    getTriangleContactManager()->getContactManager()->setMaximumContactCount(kCapsuleContacts);
}

void RBCapsuleCustomTriangleMeshDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kDetectorCapsuleTriangle);
    RBCustomTriangleMeshCollisionDetector::onInteract(dt);
    if (!hasDynamicBody() || !hasShapes()) {
        finish();
        return;
    }

    const RBCapsuleGeometry* capsule = static_cast<const RBCapsuleGeometry*>(getRBElement2()->getGeometry());
    const float radius = capsule->getRadius();
    const Frame& triangleFrame = getTriangleFrame();
    const Frame& objectInTriangle = getObjectInTriangleFrame();
    // The core in the source's frame, from the -extent end (parameter 0) to the +extent end.
    const Vector halfCore = objectInTriangle.transformToParent(capsule->getExtent());
    const LineSegment core(objectInTriangle.getOrigin() - halfCore, halfCore * 2.0f);
    const Direction along(core.getExtent(), false);
    const float deepLimit = kvr::max(kDeepShare * radius * radius, kFloatEpsilon);
    const float level = RBTriangleContactManager::kLevelShare * getCollisionEpsilon();

    while (const RBCachedTriangle* cached = getNextTriangle()) {
        const RBTriangle& triangle = cached->getRBTriangle();
        if (!cached->isValid())
            continue;
        float r = 0.0f;
        float s = 0.0f;
        float t = 0.0f;
        const float squaredDistance = triangle.getSquaredDistanceTo(core, &r, &s, &t);
        const Point onTriangle = triangleFrame.transformToParent(triangle.getPointAt(s, t));
        const Point onCore = triangleFrame.transformToParent(core.getPointAt(r));
        const Direction& faceNormal = cached->getNormal();
        const float slope = along.dot(faceNormal);

        Direction normal(onTriangle.getVectorTo(onCore), false);
        Point onCapsule = onCore - normal * radius;
        // A core sunk into the triangle is pushed out along the face's normal, from the cap of
        // the end that is nearer. Only when the core crosses the triangle or its nearest point
        // is an end does that end stand on the face: a capsule leaning on a ledge touches it
        // with its side and keeps the direction between the closest points.
        float crossing = 0.0f;
        if (squaredDistance < deepLimit && std::fabs(slope) > kParallelCosine
            && (r <= 0.0f || r >= 1.0f || triangle.intersects(core, &crossing))) {
            const Direction worldFace = triangleFrame.transformToParent(faceNormal);
            // Only the part of the core over the triangle counts: beyond the triangle's borders
            // its plane says nothing of where the capsule lies, and other triangles answer
            // there. The capsule is pushed to the side that most of that part is on, from the
            // end of it that lies deepest: for a core standing on or sunk through a wide
            // triangle, the cap of its end nearer the triangle. A core beside a small steep
            // face, over none of it, overlaps it only by as much as the nearest pair says, along
            // that pair's direction: the depth below the face's plane there would ask for far
            // more. Only a core that touches such a face is pushed along it, to the side its
            // nearest point is on.
            const Point& corner = triangle.getVertex(0);
            float over0 = 0.0f;
            float over1 = 1.0f;
            if (overTriangle(triangle, faceNormal, core, over0, over1)) {
                const float height0 = faceNormal.dot(corner.getVectorTo(core.getPointAt(over0)));
                const float height1 = faceNormal.dot(corner.getVectorTo(core.getPointAt(over1)));
                const bool faceSide = height0 + height1 >= 0.0f;
                const float end = (faceSide ? height0 < height1 : height0 > height1) ? over0 : over1;
                normal = faceSide ? worldFace : -worldFace;
                onCapsule = triangleFrame.transformToParent(core.getPointAt(end)) - normal * radius;
            } else if (normal.isZero()) {
                normal = faceNormal.dot(corner.getVectorTo(core.getPointAt(r))) >= 0.0f ? worldFace : -worldFace;
                onCapsule = onCore - normal * radius;
            }
        } else if (normal.isZero()) {
            // The core lies on the triangle, nearly along it: out along the face's normal on the
            // side of the core's middle, from the end that reaches deepest through it.
            const Direction worldFace = triangleFrame.transformToParent(faceNormal);
            const Point middle = triangleFrame.transformToParent(core.getPointAt(kCoreMiddle));
            normal = worldFace.dot(onTriangle.getVectorTo(middle)) >= 0.0f ? worldFace : -worldFace;
            const Point start = triangleFrame.transformToParent(core.getOrigin());
            const Point end = triangleFrame.transformToParent(core.getEndPoint());
            const Point deepest = normal.dot(start.getVectorTo(end)) < 0.0f ? end : start;
            onCapsule = deepest - normal * radius;
        } else if (normal.dot(triangleFrame.transformToParent(faceNormal)) > kFaceCosine) {
            float over0 = 0.0f;
            float over1 = 1.0f;
            const bool endOver
                = overTriangle(triangle, faceNormal, core, over0, over1) && (over0 <= 0.0f || over1 >= 1.0f);
            if (endOver) {
                CapsulePair pair {onTriangle, onCapsule, normal, s, t};
                standOnEnd(triangle, faceNormal, core, triangleFrame, radius, std::sqrt(squaredDistance), level, over0,
                    over1, pair);
                reportClosestPoint(pair.onTriangle, pair.onCapsule, pair.normal, pair.s, pair.t);
                continue;
            }
            // The nearest point is an end that lies over none of the triangle: the cap leans over
            // its border, and the triangle under that end, if any, holds it there.
            if (r <= 0.0f || r >= 1.0f) {
                reportClosestPoint(onTriangle, onCapsule, normal, s, t, true);
                continue;
            }
        }
        reportClosestPoint(onTriangle, onCapsule, normal, s, t);
    }
    finish();

    const LineSegment worldCore = triangleFrame.transformToParent(core);
    placeUnderCore(getTriangleContactManager(), getCollisionEpsilon(), [&](const Point& point) {
        float parameter = 0.0f;
        worldCore.getSquaredDistanceTo(point, &parameter);
        return worldCore.getPointAt(parameter);
    });
}

// --- Convex polyhedron -------------------------------------------------------------------------

namespace {

/// The polyhedron's search gets this many passes per vertex.
constexpr unsigned int kPolyhedronPassesPerVertex = 3;
/// The clipping cube around the shape is its bounds grown by this many epsilons.
constexpr float kCubeEpsilons = 2.0f;
/// An apart pair is moved together by this share of the epsilon from each side.
constexpr float kApartShare = 0.25f;

} // namespace

RBConvexPolyhedronCustomTriangleMeshDetector::RBConvexPolyhedronCustomTriangleMeshDetector()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className());
}

RBConvexPolyhedronCustomTriangleMeshDetector::~RBConvexPolyhedronCustomTriangleMeshDetector() = default;

void RBConvexPolyhedronCustomTriangleMeshDetector::onInsert()
{
    RBCustomTriangleMeshCollisionDetector::onInsert();
    // A hint from another polyhedron must not be climbed from.
    const auto* polyhedron = static_cast<const RBConvexPolyhedronGeometry*>(getRBElement2()->getGeometry());
    m_support = polyhedron && polyhedron->getVertexCount() > 0
        ? RBConvexPolyhedronGeometry::Support(polyhedron->getVertex(0))
        : RBConvexPolyhedronGeometry::Support();
}

void RBConvexPolyhedronCustomTriangleMeshDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kDetectorConvexTriangle);
    RBCustomTriangleMeshCollisionDetector::onInteract(dt);
    const auto* polyhedron = static_cast<const RBConvexPolyhedronGeometry*>(getRBElement2()->getGeometry());
    if (!hasDynamicBody() || !polyhedron || polyhedron->getVertexCount() == 0) {
        finish();
        return;
    }
    // A polyhedron reloaded since the last step has other vertices: climb from its first.
    if (!m_support.vertex || m_support.vertex < polyhedron->getVertex(0)
        || m_support.vertex > polyhedron->getVertex(polyhedron->getVertexCount() - 1))
        m_support = RBConvexPolyhedronGeometry::Support(polyhedron->getVertex(0));

    const float epsilon = getCollisionEpsilon();
    const Frame& triangleFrame = getTriangleFrame();
    const Frame& objectFrame = getObjectFrame();
    OBB bounds = getObjectInTriangleFrame().transformToParent(polyhedron->getOBB());
    bounds.enlarge(kCubeEpsilons * epsilon);
    const float halfSize = bounds.getExtent().getLength();
    const unsigned int passes = kPolyhedronPassesPerVertex * polyhedron->getVertexCount();
    // Every query of the pass runs between the same two frames.
    const Frame triangleInObject = objectFrame.transformToLocal(triangleFrame);

    while (const RBCachedTriangle* cached = getNextTriangle()) {
        const RBTriangle& triangle = cached->getRBTriangle();
        if (!cached->isValid())
            continue;
        const ClippedTriangle clipped(triangle, bounds.getOrigin(), halfSize);
        const GJK<ClippedTriangle, RBConvexPolyhedronGeometry> query(triangleFrame, objectFrame, triangleInObject,
            &clipped, polyhedron, clipped.getFirstVertex(), m_support, passes, true);
        m_support = query.getSupportB();
        if (query.intersects()) {
            reportPenetration(triangle, polyhedron, epsilon);
            continue;
        }
        const Direction normal(query.getClosestVector(), false);
        if (normal.isZero())
            continue;
        Point onTriangle;
        Point onPolyhedron;
        query.getClosestPoints(onTriangle, onPolyhedron);
        const Vector shift = normal * (kApartShare * epsilon);
        reportClosestPoint(triangleFrame.transformToParent(onTriangle) + shift,
            objectFrame.transformToParent(onPolyhedron) - shift, normal, -1.0f, -1.0f);
    }
    finish();
}

bool RBConvexPolyhedronCustomTriangleMeshDetector::leastOverlap(const Point* corner, const Plane& plane,
    const RBConvexPolyhedronGeometry* polyhedron, float side, Point& deepest, Direction& outward, float& depth)
{
    // Of the polyhedron's faces (and the triangle's side `side` when asked: no polyhedron edge
    // crosses the triangle's prism, as when a small triangle sits inside the polyhedron), the
    // direction that takes the two apart with the least motion; the point is the polyhedron's
    // deepest along it.
    depth = kFloatMax;
    for (unsigned int f = 0; f < polyhedron->getFaceCount(); ++f) {
        const Plane& face = polyhedron->getFace(f)->plane;
        unsigned int inmost = 0;
        for (unsigned int i = 1; i < 3; ++i)
            if (face.getNormalProjection(corner[i]) < face.getNormalProjection(corner[inmost]))
                inmost = i;
        const float reach = -face.getNormalProjection(corner[inmost]);
        if (reach < depth) {
            depth = reach;
            outward = -face.getNormal();
            deepest = corner[inmost] + Vector(face.getNormal()) * reach;
        }
    }
    const Vector normal(plane.getNormal());
    const float level = normal.dot(Vector(corner[0]));
    if (side != 0.0f) {
        // Out to that side of the triangle: the polyhedron's vertex deepest on the other.
        unsigned int inmost = 0;
        for (unsigned int v = 1; v < polyhedron->getVertexCount(); ++v)
            if (side * normal.dot(Vector(polyhedron->getVertex(v)->point))
                < side * normal.dot(Vector(polyhedron->getVertex(inmost)->point)))
                inmost = v;
        const float reach = side * (level - normal.dot(Vector(polyhedron->getVertex(inmost)->point)));
        if (reach < depth) {
            depth = reach;
            outward = side > 0.0f ? plane.getNormal() : -plane.getNormal();
            deepest = polyhedron->getVertex(inmost)->point;
        }
    }
    // A direction along which they do not overlap at all: they only touch.
    return depth > 0.0f && depth < kFloatMax;
}

void RBConvexPolyhedronCustomTriangleMeshDetector::reportPenetration(
    const RBTriangle& triangle, const RBConvexPolyhedronGeometry* polyhedron, float epsilon)
{
    // In the polyhedron's frame: the triangle's plane and the three planes of its prism, each
    // through an edge and facing away from the triangle.
    const Frame& objectInTriangle = getObjectInTriangleFrame();
    Point corner[3];
    for (unsigned int i = 0; i < 3; ++i)
        corner[i] = objectInTriangle.transformToLocal(triangle.getVertex(i));
    const Direction planeNormal(corner[0].getVectorTo(corner[1]).cross(corner[0].getVectorTo(corner[2])), false);
    if (planeNormal.isZero())
        return;
    const Plane plane(corner[0], planeNormal);
    const unsigned int edgeStart[3] = {2, 0, 1};
    Point sidePoint[3];
    Vector sideNormal[3];
    for (unsigned int i = 0; i < 3; ++i) {
        sidePoint[i] = corner[edgeStart[i]];
        sideNormal[i] = sidePoint[i].getVectorTo(corner[(edgeStart[i] + 1) % 3]).cross(Vector(planeNormal));
    }

    // The polyhedron's edges, clipped to the prism: how far it reaches on either side.
    float reachAbove = -kFloatMax;
    float reachBelow = -kFloatMax;
    Point highest;
    Point lowest;
    bool anyAbove = false;
    bool anyBelow = false;
    for (unsigned int e = 0; e < polyhedron->getEdgeCount(); ++e) {
        const RBConvexPolyhedronGeometry::Edge* edge = polyhedron->getEdge(e);
        const Point& a = edge->vertex1->point;
        const Point& b = edge->vertex2->point;
        float enter = 0.0f;
        float leave = 1.0f;
        bool outside = false;
        for (unsigned int i = 0; i < 3 && !outside && enter <= leave; ++i) {
            const float da = sideNormal[i].dot(sidePoint[i].getVectorTo(a));
            const float db = sideNormal[i].dot(sidePoint[i].getVectorTo(b));
            if (da > 0.0f && db > 0.0f)
                outside = true;
            else if (da > 0.0f)
                enter = kvr::max(enter, da / (da - db));
            else if (db > 0.0f)
                leave = kvr::min(leave, da / (da - db));
        }
        if (outside || leave < enter)
            continue;
        for (float along : {enter, leave}) {
            const Point q = a + a.getVectorTo(b) * along;
            const float height = plane.getNormalProjection(q);
            if (height < 0.0f && -height > reachBelow) {
                reachBelow = -height;
                lowest = q;
                anyBelow = true;
            } else if (height > 0.0f && height > reachAbove) {
                reachAbove = height;
                highest = q;
                anyAbove = true;
            }
        }
    }

    // Out through the side of the triangle it reaches less far into, unless one of its own
    // faces lets it out with less motion: a small steep triangle poking into a face pushes it
    // out through that face, not along the triangle's tilted normal by the triangle's width.
    // Nor is it pushed through to the side of the triangle that its centre is not on: within
    // a steep triangle's prism most of a shape resting on the ridge lies behind the plane, and
    // that push would drive it into the ground.
    Point deepest;
    Direction outward;
    float depth = 0.0f;
    bool found = true;
    const float centreSide = plane.getNormalProjection(polyhedron->getOBB().getOrigin());
    if (anyAbove && reachAbove < reachBelow && centreSide <= 0.0f) {
        deepest = highest;
        outward = -planeNormal;
        depth = reachAbove;
    } else if (anyBelow && reachBelow < reachAbove && centreSide >= 0.0f) {
        deepest = lowest;
        outward = planeNormal;
        depth = reachBelow;
    } else {
        found = false;
    }
    Point faceDeepest;
    Direction faceOutward;
    float faceDepth = 0.0f;
    const float side = found ? 0.0f : centreSide >= 0.0f ? 1.0f : -1.0f;
    if (leastOverlap(corner, plane, polyhedron, side, faceDeepest, faceOutward, faceDepth)
        && (!found || faceDepth < depth)) {
        deepest = faceDeepest;
        outward = faceOutward;
        depth = faceDepth;
    } else if (!found) {
        return;
    }
    const Frame& objectFrame = getObjectFrame();
    const Point point = objectFrame.transformToParent(deepest);
    const Direction normal = objectFrame.transformToParent(outward);
    // Midway through the overlap, the two points as far apart as the row's separation.
    const Point middle = point + normal * (0.5f * depth);
    const Vector halfGap = normal * (-0.5f * rowSeparation(-depth, epsilon));
    reportClosestPoint(middle + halfGap, middle - halfGap, normal, -1.0f, -1.0f);
}

} // namespace kvr
