#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_characterelement.h"
#include "character/kvr_characterrbdetectors.h"
#include "character/kvr_characterrigidbody.h"
#include "kvr_aabb.h"
#include "kvr_flushableobjectagent.h"
#include "kvr_linesegment.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbcustomtrianglemeshgeometry.h"
#include "rigidbody/kvr_rbtrianglecache.h"
#include "rigidbody/kvr_rbtrianglecontactmanager.h"
#include "rigidbody/kvr_rigidbodymodule.h"

namespace kvr {

namespace {

/// A capsule keeps at most this many rows against one mesh.
constexpr unsigned int kRowsPerGeometry = 2;
/// A segment this close to a triangle's inside, with its ends on both sides, has passed through.
constexpr float kCrossingDistance = 0.0001f;
/// The distance reported for the face of a triangle that a segment passes through.
constexpr float kCrossingFeatureDistance = -1.0f;

/// The capsules of this step that pass through a triangle, by index; kept between steps so that a
/// steady step allocates nothing.
Array<unsigned int>& crossingGeometries()
{
    static ScratchContainer<Array<unsigned int>> s_crossing;
    return s_crossing.get();
}

bool contains(const Array<unsigned int>& indices, unsigned int index) { return indices.indexOf(index) >= 0; }

} // namespace

CharacterRBCustomTriangleMeshDetector::CharacterRBCustomTriangleMeshDetector()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kPlainObject, className());
}

CharacterRBCustomTriangleMeshDetector::CharacterRBCustomTriangleMeshDetector(
    const CharacterRBCustomTriangleMeshDetector& other)
    : CharacterRBCollisionDetector(other)
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kPlainObject, className());
}

CharacterRBCustomTriangleMeshDetector& CharacterRBCustomTriangleMeshDetector::operator=(
    const CharacterRBCustomTriangleMeshDetector& other)
{
    if (this != &other) {
        clear();
        CharacterRBCollisionDetector::operator=(other);
    }
    return *this;
}

CharacterRBCustomTriangleMeshDetector::~CharacterRBCustomTriangleMeshDetector() { clear(); }

void CharacterRBCustomTriangleMeshDetector::clear()
{
    CharacterRBCollisionDetector::clear();
    for (RBTriangleContactManager* manager : m_managers) {
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, manager, RemoteDebug::kObjectMask));
        // The manager gives back its rows itself, but its cached triangles only when asked.
        manager->clear();
        delete manager;
    }
    m_managers.clear();
}

bool CharacterRBCustomTriangleMeshDetector::hasContact() const
{
    for (const RBTriangleContactManager* manager : m_managers)
        if (manager->getContactCount() > 0)
            return true;
    return false;
}

void CharacterRBCustomTriangleMeshDetector::onRemove()
{
    CharacterRBCollisionDetector::onRemove();
    clear();
}

void CharacterRBCustomTriangleMeshDetector::onDeactivate()
{
    CharacterRBCollisionDetector::onDeactivate();
    RigidBodyModule* module = getRigidBodyModule();
    if (!module || module->getDeactivationFlushing()) {
        clear();
        m_managers.compact();
    }
}

RBTriangleContactManager* CharacterRBCustomTriangleMeshDetector::getManager(unsigned int index)
{
    while (m_managers.getSize() <= index) {
        RBTriangleContactManager* manager = KVR_NEW RBTriangleContactManager(this);
        if (!manager)
            return nullptr;
        manager->setElement(getRBElement());
        manager->getContactManager()->setMaximumContactCount(kRowsPerGeometry);
        m_managers.add(manager);
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, manager, RemoteDebug::kObjectMask));
    }
    return m_managers[index];
}

void CharacterRBCustomTriangleMeshDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kCharacterTriangleCollision);
    CharacterRBCollisionDetector::onInteract(dt);
    if (!isReady() || !getRBGeometryAs<RBCustomTriangleMeshGeometry>())
        return;

    CharacterElement* element = getCharacterElement();
    const Array<CharacterGeometry*>& geometries = element->getGeometries();
    RBElement* mesh = getRBElement();
    const Frame frame = mesh->getGlobalGeometryFrame();
    const float epsilon = getCollisionEpsilon();
    const Character* character = getCharacter();
    Bone* root = character ? character->getRootBone() : nullptr;
    const Point rootPosition = root ? root->getAbsoluteFrame().getOrigin() : Point();
    // The material of this element, which need not be the character's own.
    RBMaterial* material = element->getMaterial();
    Array<unsigned int>& crossing = crossingGeometries();
    crossing.clear();

    for (unsigned int i = 0; i < geometries.getSize(); ++i) {
        CharacterGeometry* geometry = geometries[i];
        CharacterRigidBody* body = geometry->getRigidBody();
        RBTriangleContactManager* manager = getManager(i);
        if (!manager)
            break;
        // Rows kept for another body (a capsule that took this index, or a bone whose body was
        // replaced) would carry points along with a body that may be gone.
        if (manager->getContactCount() > 0 && manager->getContact(0)->getBody2() != body)
            manager->clear();
        // A mesh hung on the capsule's own bone rides on the same body, which cannot push itself.
        if (!body || static_cast<RigidBody*>(body) == mesh->getRigidBody()) {
            manager->clear();
            continue;
        }

        const float radius = geometry->getRadius();
        const Point a = frame.transformToLocal(geometry->getPoint1());
        const Point b = frame.transformToLocal(geometry->getPoint2());
        const Vector motion = frame.transformToLocal(body->getVelocity()).scale(dt);
        const float margin = motion.getLength() + epsilon;
        const Vector halfSegment = a.getVectorTo(b).scale(0.5f);
        AABB box;
        box.setOrigin(a + halfSegment + motion.scale(0.5f));
        box.setExtent(halfSegment.abs() + motion.scale(0.5f).abs());
        box.enlarge(radius);

        manager->begin(box, margin);
        const float limit = radius + epsilon + margin;
        const bool isPoint = a.getVectorTo(b).getLengthSquared() <= 0.0f;
        const LineSegment segment(a, b);
        while (const RBCachedTriangle* cached = manager->getNextTriangle()) {
            const RBTriangle& triangle = cached->getRBTriangle();
            const Direction normal = triangle.getNormal();
            float r = 0.0f;
            float u = 0.0f;
            float v = 0.0f;
            Point onSegment = a;
            float distanceSquared = 0.0f;
            if (isPoint) {
                distanceSquared = triangle.getSquaredDistanceTo(a, &u, &v);
            } else {
                distanceSquared = triangle.getSquaredDistanceTo(segment, &r, &u, &v);
                onSegment = segment.getPointAt(r);
            }
            const float distance = kvr::sqrt(distanceSquared);
            const Point onTriangle = triangle.getPointAt(u, v);
            const float sideA = normal.dot(triangle.getOrigin().getVectorTo(a));
            const float sideB = normal.dot(triangle.getOrigin().getVectorTo(b));
            // A triangle without area has no sides to pass between.
            const bool passesThrough = !normal.isZero() && u > 0.0f && v > 0.0f && u + v < 1.0f && sideA * sideB < 0.0f
                && distance < kCrossingDistance;

            if (!passesThrough) {
                manager->reportClosestFeature(u, v, distance - radius);
                if (distance <= limit) {
                    const Direction towards(frame.transformToParent(onTriangle.getVectorTo(onSegment)), false);
                    if (!towards.isZero())
                        manager->reportContact(frame.transformToParent(onTriangle),
                            frame.transformToParent(onSegment) - towards.scale(radius), towards, body, material);
                }
                continue;
            }

            // Through the triangle: push the end on the far side from the parent bone back across.
            if (!contains(crossing, i))
                crossing.add(i);
            manager->reportClosestFeature(RBTriangleContactManager::FACE, 0, kCrossingFeatureDistance);
            Direction towardsParent = frame.transformToParent(normal);
            const Point pierced = frame.transformToParent(onTriangle);
            Bone* parent = geometry->getBone1()->getParent();
            const Point reference = parent ? parent->getAbsoluteFrame().getOrigin() : rootPosition;
            const bool reversed = towardsParent.dot(pierced.getVectorTo(reference)) < 0.0f;
            if (reversed)
                towardsParent = -towardsParent;
            const bool firstEndAway = (sideA < 0.0f && !reversed) || (sideA > 0.0f && reversed);
            const Point away = firstEndAway ? geometry->getPoint1() : geometry->getPoint2();
            manager->reportContact(pierced, away - towardsParent.scale(radius), towardsParent, body, material);
        }
        manager->finish(dt);
    }

    // A limb that passed through a triangle is pulled back by its own contact; the limbs that hang
    // from its far end lose theirs for this step.
    for (const unsigned int j : crossing) {
        const Bone* farEnd = geometries[j]->getBone2();
        for (unsigned int k = 0; k < geometries.getSize() && k < m_managers.getSize(); ++k)
            if (geometries[k]->getBone1() == farEnd && !contains(crossing, k))
                m_managers[k]->clear();
    }

    RigidBodyModule* module = getRigidBodyModule();
    for (unsigned int i = 0; i < geometries.getSize() && i < m_managers.getSize(); ++i) {
        const RBTriangleContactManager* manager = m_managers[i];
        for (unsigned int c = 0; c < manager->getContactCount(); ++c) {
            RBContactConstraint* row = manager->getContact(c);
            row->setRelativeSurfaceVelocity(-geometries[i]->getVirtualVelocity(row->getPoint()));
            row->setElement1(mesh);
            module->insertConstraint(row);
        }
    }
    crossing.clear();
}

} // namespace kvr
