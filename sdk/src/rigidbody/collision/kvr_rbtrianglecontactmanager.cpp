#include "rigidbody/kvr_rbtrianglecontactmanager.h"

#include "kvr_debug.h"
#include "kvr_flushableobjectagent.h"
#include "kvr_mathutil.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbcustomtrianglemeshgeometry.h"
#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rbtrianglecache.h"

namespace kvr {

AABB RBTriangleContactManager::s_currentAABB;
float RBTriangleContactManager::s_maximumMovement = 0.0f;
int RBTriangleContactManager::s_currentTriangle = -1;
RBTriangleContactManager::Feature RBTriangleContactManager::s_currentClosestFeature = RBTriangleContactManager::FACE;
unsigned int RBTriangleContactManager::s_currentClosestFeatureNumber = 0;

namespace {

/// Barycentric parameters closer than this to 0 or 1 put the closest point on the border.
constexpr float kBorderLow = 0.001f;
constexpr float kBorderHigh = 0.999f;
/// A shape that moves this share of its half diagonal in a step or more is collected with its
/// bounds as they are; a slower one with bounds up to this share larger, so that the next
/// steps' boxes stay inside.
constexpr float kCollectionMargin = 0.3f;
/// The smallest normal float: the half diagonal of a box of no size.
constexpr float kSmallestLength = 1.17549435e-38f;

float separationOf(const RBTriangleContactManager::Contact& contact)
{
    return contact.normal.dot(contact.point1.getVectorTo(contact.point2));
}

} // namespace

RBTriangleContactManager::RBTriangleContactManager(ElementInteraction* interaction)
{
    m_triangleManager.setElementInteraction(interaction);
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kPlainObject, "RBTriangleContactManager");
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, &m_contactManager, RemoteDebug::kRowMask));
}

RBTriangleContactManager::RBTriangleContactManager(const RBTriangleContactManager& other)
    : m_triangleManager(other.m_triangleManager)
    , m_contactManager(other.m_contactManager)
    , m_element(other.m_element)
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kPlainObject, "RBTriangleContactManager");
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, &m_contactManager, RemoteDebug::kRowMask));
}

RBTriangleContactManager& RBTriangleContactManager::operator=(const RBTriangleContactManager& other)
{
    if (this != &other) {
        m_triangleManager = other.m_triangleManager;
        m_contactManager = other.m_contactManager;
        m_element = other.m_element;
    }
    return *this;
}

RBTriangleContactManager::~RBTriangleContactManager()
{
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, &m_contactManager, RemoteDebug::kRowMask));
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeObject(this, RemoteDebug::kObjectMask));
}

void RBTriangleContactManager::setElement(RBElement* element)
{
    RBCustomTriangleMeshGeometry* geometry = nullptr;
    if (element) {
        RBGeometry* candidate = element->getGeometry();
        if (!candidate || !candidate->hasCapability(ClassId::kRBCustomTriangleMeshGeometry)) {
            KVR_ERROR("The element of a triangle contact manager needs a triangle source");
            return;
        }
        geometry = static_cast<RBCustomTriangleMeshGeometry*>(candidate);
    }
    m_element = element;
    m_triangleManager.setGeometry(geometry);
}

RigidBody* RBTriangleContactManager::getTriangleBody() const { return m_element ? m_element->getRigidBody() : nullptr; }

void RBTriangleContactManager::begin(const AABB& box, float maximumMovement)
{
    const float halfDiagonal = kvr::max(box.getExtent().getLength(), kSmallestLength);
    const float scale = 1.0f + kvr::max(kCollectionMargin - maximumMovement / halfDiagonal, 0.0f);
    m_triangleManager.collectTriangles(box, scale);
    s_currentAABB = box;
    s_maximumMovement = maximumMovement;
    s_currentTriangle = -1;
}

const RBCachedTriangle* RBTriangleContactManager::getNextTriangle()
{
    while (unsigned(s_currentTriangle + 1) < m_triangleManager.getTriangleCount()) {
        ++s_currentTriangle;
        TriangleDistance* known = m_triangleManager.getData(unsigned(s_currentTriangle));
        known->accumulatedMotion += s_maximumMovement;
        if (known->accumulatedMotion > known->distance)
            return m_triangleManager.getCachedTriangle(unsigned(s_currentTriangle));
    }
    return nullptr;
}

const RBCachedTriangle* RBTriangleContactManager::getCurrentTriangle() const
{
    return m_triangleManager.getCachedTriangle(unsigned(s_currentTriangle));
}

void RBTriangleContactManager::reportClosestFeature(float s, float t, float distance)
{
    if (t < kBorderLow) {
        if (s < kBorderLow)
            reportClosestFeature(VERTEX, 0, distance);
        else if (s > kBorderHigh)
            reportClosestFeature(VERTEX, 1, distance);
        else
            reportClosestFeature(EDGE, 0, distance);
    } else if (s < kBorderLow) {
        if (t > kBorderHigh)
            reportClosestFeature(VERTEX, 2, distance);
        else
            reportClosestFeature(EDGE, 1, distance);
    } else if (s + t > kBorderHigh) {
        reportClosestFeature(EDGE, 2, distance);
    } else {
        reportClosestFeature(FACE, 0, distance);
    }
}

void RBTriangleContactManager::reportClosestFeature(const Point& point, float distance)
{
    float s = 0.0f;
    float t = 0.0f;
    getCurrentTriangle()->getRBTriangle().getSquaredDistanceTo(point, &s, &t);
    reportClosestFeature(s, t, distance);
}

void RBTriangleContactManager::reportClosestFeature(Feature feature, int number, float distance)
{
    const RBCachedTriangle* triangle = getCurrentTriangle();
    Set<unsigned int>& voidedEdges = getVoidedEdges();
    Set<unsigned int>& voidedVertices = getVoidedVertices();
    const bool known = feature == FACE || ((feature == EDGE || feature == VERTEX) && number >= 0 && number < 3);
    if (known) {
        // The triangle leaves unvoided only the feature it meets the shape with (nothing when
        // that is its face), so a neighbour's contact on a shared border goes.
        unsigned int key = 0;
        if (feature == EDGE)
            key = triangle->getEdge(number);
        else if (feature == VERTEX)
            key = triangle->getVertex(number);
        s_currentClosestFeature = feature;
        s_currentClosestFeatureNumber = key;
        for (int i = 0; i < 3; ++i) {
            if (!(feature == EDGE && triangle->getEdge(i) == key))
                voidedEdges.insert(triangle->getEdge(i));
            if (!(feature == VERTEX && triangle->getVertex(i) == key))
                voidedVertices.insert(triangle->getVertex(i));
        }
    }

    TriangleDistance* measured = m_triangleManager.getData(unsigned(s_currentTriangle));
    if (measured->distance == 0.0f || distance < measured->distance + measured->accumulatedMotion) {
        measured->distance = distance;
        measured->accumulatedMotion = s_maximumMovement;
    }
}

void RBTriangleContactManager::reportContact(
    const Point& point1, const Point& point2, const Direction& normal, RigidBody* body, RBMaterial* material)
{
    if (s_currentClosestFeature != FACE && m_element
        && !s_currentAABB.contains(m_element->getGlobalGeometryFrame().transformToLocal(point1)))
        return;
    const RBTriangle& triangle = getCurrentTriangle()->getRBTriangle();
    getContacts().add({s_currentClosestFeature, s_currentClosestFeatureNumber, triangle.getTriangleIndex(),
        triangle.getExtraData(), point1, point2, normal, body, material});
}

void RBTriangleContactManager::finish(float timeStep)
{
    m_contactManager.begin(timeStep);
    Array<Contact>& contacts = getContacts();
    const Set<unsigned int>& voidedEdges = getVoidedEdges();
    const Set<unsigned int>& voidedVertices = getVoidedVertices();

    // Nearest first, and of the contacts whose normals count as one direction no more than the
    // rows kept for a direction: a neighbour's contact, tilted by its border but within the
    // face tolerance, must not take the row of the true one below the shape. Insertion sort
    // keeps reporting order among equals; a pass holds a few contacts.
    Contact* data = contacts.getData();
    for (unsigned int i = 1; i < contacts.getSize(); ++i) {
        const Contact moving = data[i];
        const float gap = separationOf(moving);
        unsigned int j = i;
        while (j > 0 && separationOf(data[j - 1]) > gap) {
            data[j] = data[j - 1];
            --j;
        }
        data[j] = moving;
    }

    unsigned int voided = 0;
    unsigned int accepted = 0;
    const unsigned int perDirection = m_contactManager.getMaximumContactCount();
    for (unsigned int i = 0; i < contacts.getSize(); ++i) {
        const Contact contact = data[i];
        if ((contact.feature == EDGE && voidedEdges.contains(contact.featureNumber))
            || (contact.feature == VERTEX && voidedVertices.contains(contact.featureNumber))) {
            ++voided;
            continue;
        }
        unsigned int aligned = 0;
        for (unsigned int k = 0; k < accepted; ++k)
            if (data[k].normal.dot(contact.normal) > RBContactManager::kAlignedNormal)
                ++aligned;
        if (aligned >= perDirection)
            continue;
        // The accepted contacts gather at the front, in order; the rest is not read again.
        data[accepted++] = contact;
        insertContact(contact);
    }
    // A shape that meets the mesh only on voided borders keeps its nearest support.
    if (voided > 0 && voided == contacts.getSize()) {
        // Every contact is still in place: nothing was accepted to overwrite the front.
        unsigned int nearest = 0;
        float nearestDistance = data[0].point1.getSquaredDistanceTo(data[0].point2);
        for (unsigned int i = 1; i < contacts.getSize(); ++i) {
            const float distance = data[i].point1.getSquaredDistanceTo(data[i].point2);
            if (distance < nearestDistance) {
                nearest = i;
                nearestDistance = distance;
            }
        }
        insertContact(data[nearest]);
    }

    m_contactManager.finish();
    contacts.clear();
    getVoidedEdges().clear();
    getVoidedVertices().clear();
}

void RBTriangleContactManager::insertContact(const Contact& contact)
{
    RigidBody* triangleBody = getTriangleBody();
    if (!triangleBody || !contact.body)
        return;
    RBMaterial* material1 = getTriangleGeometry()->getTriangleMaterial(unsigned(contact.triangleIndex));
    if (!material1)
        material1 = m_element->getMaterial();
    m_contactManager.insertContact(contact.point1, contact.point2, contact.normal, contact.triangleIndex, 0,
        triangleBody, contact.body, material1, contact.material, contact.extraData, 0);
}

void RBTriangleContactManager::voidTriangleDistances()
{
    for (unsigned int i = 0; i < m_triangleManager.getTriangleCount(); ++i)
        m_triangleManager.getData(i)->distance = 0.0f;
}

void RBTriangleContactManager::clear()
{
    m_triangleManager.clear();
    m_contactManager.clear();
}

void RBTriangleContactManager::flush()
{
    m_triangleManager.flush();
    m_contactManager.flush();
}

Set<unsigned int>& RBTriangleContactManager::getVoidedEdges()
{
    static ScratchContainer<Set<unsigned int>> s_edges;
    return s_edges.get();
}

Set<unsigned int>& RBTriangleContactManager::getVoidedVertices()
{
    static ScratchContainer<Set<unsigned int>> s_vertices;
    return s_vertices.get();
}

Array<RBTriangleContactManager::Contact>& RBTriangleContactManager::getContacts()
{
    static ScratchContainer<Array<Contact>> s_contacts;
    return s_contacts.get();
}

} // namespace kvr
