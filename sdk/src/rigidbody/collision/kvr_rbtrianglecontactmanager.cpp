#include "rigidbody/kvr_rbtrianglecontactmanager.h"

#include "kvr_debug.h"
#include "kvr_flushableobjectagent.h"
#include "kvr_mathutil.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbcustomtrianglemeshgeometry.h"
#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rbtrianglecache.h"

#include <algorithm>
#include <utility>

namespace kvr {

AABB RBTriangleContactManager::s_currentAABB;
float RBTriangleContactManager::s_maximumMovement = 0.0f;
int RBTriangleContactManager::s_currentTriangle = -1;
int RBTriangleContactManager::s_measuredTriangle = -1;
RBTriangleContactManager::Feature RBTriangleContactManager::s_currentClosestFeature = RBTriangleContactManager::FACE;
unsigned int RBTriangleContactManager::s_currentClosestFeatureNumber = 0;
Frame RBTriangleContactManager::s_elementFrame;
bool RBTriangleContactManager::s_elementFrameKnown = false;
const RBCachedTriangle* RBTriangleContactManager::s_handedOut = nullptr;
int RBTriangleContactManager::s_handedOutEntry = -1;

namespace {

/// Appends a default element, to be filled field by field where it lies; null when the array
/// could not grow.
template <class T> T* addSlot(Array<T>& array)
{
    const unsigned int before = array.getSize();
    array.add(T {});
    return array.getSize() == before ? nullptr : &array.getLast();
}

/// Barycentric parameters closer than this to 0 or 1 put the closest point on the border.
constexpr float kBorderLow = 0.001f;
constexpr float kBorderHigh = 0.999f;
/// A shape that moves this share of its half diagonal in a step or more is collected with its
/// bounds as they are; a slower one with bounds up to this share larger, so that the next
/// steps' boxes stay inside.
constexpr float kCollectionMargin = 0.3f;
/// The smallest normal float: the half diagonal of a box of no size.
constexpr float kSmallestLength = 1.17549435e-38f;
/// Up to this many contacts on edges or vertices in a pass look through the voided features one
/// by one; sorting them first pays only for more (a pass voids about six features a triangle).
constexpr unsigned int kScannedFeatureContacts = 8;

float separationOf(const RBTriangleContactManager::Contact& contact)
{
    return contact.normal.dot(contact.point1.getVectorTo(contact.point2));
}

Point midpointOf(const RBTriangleContactManager::Contact& contact)
{
    return contact.point1 + contact.point1.getVectorTo(contact.point2) * 0.5f;
}

/// Twice the area of the triangle a, b, c.
float doubleArea(const Point& a, const Point& b, const Point& c)
{
    return a.getVectorTo(b).cross(a.getVectorTo(c)).getLength();
}

} // namespace

/// Moves, within `candidates` (deepest first), every contact whose point lies within `epsilon`
/// of a deeper one's to the back, where it is not read again; the contact manager would merge
/// it into that one's row. Returns how many distinct points are left at the front.
unsigned int RBTriangleContactManager::mergeCoincident(Candidate* candidates, unsigned int count, float epsilon)
{
    const float reach = epsilon * epsilon;
    unsigned int distinct = 0;
    for (unsigned int i = 0; i < count; ++i) {
        const Point& point = candidates[i].midpoint;
        bool coincident = false;
        for (unsigned int k = 0; k < distinct && !coincident; ++k)
            coincident = candidates[k].midpoint.getSquaredDistanceTo(point) < reach;
        if (!coincident)
            std::swap(candidates[distinct++], candidates[i]);
    }
    return distinct;
}

/// Brings to the front of `candidates` (distinct points, deepest first) at most `limit` of them
/// that span the region they cover: the deepest, the one farthest from it, the one that makes
/// the largest triangle with those two, the one that adds the most area to that triangle, and
/// after that each the farthest from all chosen. Points within `level` of the deepest count as
/// deep as it, and of them the one that lies farthest out leads: a core or a face lying flat is
/// then held at its ends or corners, and not at whichever point between them rounding made the
/// deepest. Returns how many are chosen.
unsigned int RBTriangleContactManager::spreadOut(
    Candidate* candidates, unsigned int count, unsigned int limit, float level)
{
    if (count <= limit)
        return count;
    // Farthest out: of the level points, the one farthest from the point that lies farthest
    // from the deepest.
    const auto farthestFrom = [&](const Point& from, unsigned int end) {
        unsigned int best = 0;
        float bestDistance = -1.0f;
        for (unsigned int i = 0; i < end; ++i) {
            const float distance = from.getSquaredDistanceTo(candidates[i].midpoint);
            if (distance > bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        return best;
    };
    unsigned int levelCount = 1;
    while (levelCount < count && candidates[levelCount].separation <= candidates[0].separation + level)
        ++levelCount;
    if (levelCount > 1) {
        const Point far = candidates[farthestFrom(candidates[0].midpoint, count)].midpoint;
        std::swap(candidates[0], candidates[farthestFrom(far, levelCount)]);
    }
    for (unsigned int chosen = 1; chosen < limit; ++chosen) {
        unsigned int best = chosen;
        float bestScore = -1.0f;
        for (unsigned int i = chosen; i < count; ++i) {
            const Point& p = candidates[i].midpoint;
            float score = 0.0f;
            if (chosen == 1) {
                score = candidates[0].midpoint.getSquaredDistanceTo(p);
            } else if (chosen == 2) {
                score = doubleArea(candidates[0].midpoint, candidates[1].midpoint, p);
            } else if (chosen == 3) {
                score = doubleArea(candidates[0].midpoint, candidates[1].midpoint, p)
                    + doubleArea(candidates[1].midpoint, candidates[2].midpoint, p)
                    + doubleArea(candidates[2].midpoint, candidates[0].midpoint, p);
            } else {
                score = kFloatMax;
                for (unsigned int k = 0; k < chosen; ++k)
                    score = kvr::min(score, candidates[k].midpoint.getSquaredDistanceTo(p));
            }
            if (score > bestScore) {
                best = i;
                bestScore = score;
            }
        }
        std::swap(candidates[chosen], candidates[best]);
    }
    return limit;
}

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
    s_measuredTriangle = -1;
    s_elementFrameKnown = false;
    s_handedOut = nullptr;
    s_handedOutEntry = -1;
}

const Frame& RBTriangleContactManager::getElementFrame() const
{
    if (!s_elementFrameKnown) {
        s_elementFrame = m_element->getGlobalGeometryFrame();
        s_elementFrameKnown = true;
    }
    return s_elementFrame;
}

const RBCachedTriangle* RBTriangleContactManager::getNextTriangle()
{
    while (unsigned(s_currentTriangle + 1) < m_triangleManager.getTriangleCount()) {
        ++s_currentTriangle;
        TriangleDistance* known = m_triangleManager.getData(unsigned(s_currentTriangle));
        known->accumulatedMotion += s_maximumMovement;
        if (known->accumulatedMotion > known->distance) {
            s_handedOut = m_triangleManager.getCachedTriangle(unsigned(s_currentTriangle));
            s_handedOutEntry = s_currentTriangle;
            return s_handedOut;
        }
    }
    return nullptr;
}

const RBCachedTriangle* RBTriangleContactManager::getCurrentTriangle() const
{
    if (s_handedOutEntry == s_currentTriangle && s_handedOut)
        return s_handedOut;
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
    Array<unsigned int>& voidedEdges = getVoidedEdges();
    Array<unsigned int>& voidedVertices = getVoidedVertices();
    const bool known = feature == FACE || ((feature == EDGE || feature == VERTEX) && number >= 0 && number < 3);
    if (known) {
        // The triangle leaves unvoided only the feature it meets the shape with (nothing when
        // that is its face), so a neighbour's contact on a shared border goes.
        unsigned int key = 0;
        if (feature == EDGE)
            key = triangle->getEdge(number);
        else if (feature == VERTEX)
            key = triangle->getVertex(number);
        // A triangle that reports the same feature again has voided its others already.
        const bool again = s_measuredTriangle == s_currentTriangle && s_currentClosestFeature == feature
            && s_currentClosestFeatureNumber == key;
        s_currentClosestFeature = feature;
        s_currentClosestFeatureNumber = key;
        for (int i = 0; i < 3 && !again; ++i) {
            if (!(feature == EDGE && triangle->getEdge(i) == key))
                voidedEdges.add(triangle->getEdge(i));
            if (!(feature == VERTEX && triangle->getVertex(i) == key))
                voidedVertices.add(triangle->getVertex(i));
        }
    }

    // A triangle that reports several pairs in one pass (a polygon clipped against the shape)
    // is as near as the nearest of them: a later, farther pair must not let it be skipped.
    TriangleDistance* measured = m_triangleManager.getData(unsigned(s_currentTriangle));
    if (s_measuredTriangle == s_currentTriangle) {
        measured->distance = kvr::min(measured->distance, distance);
    } else if (measured->distance == 0.0f || distance < measured->distance + measured->accumulatedMotion) {
        measured->distance = distance;
        measured->accumulatedMotion = s_maximumMovement;
    }
    s_measuredTriangle = s_currentTriangle;
}

void RBTriangleContactManager::reportContact(
    const Point& point1, const Point& point2, const Direction& normal, RigidBody* body, RBMaterial* material)
{
    if (s_currentClosestFeature != FACE && m_element
        && !s_currentAABB.contains(getElementFrame().transformToLocal(point1)))
        return;
    const RBTriangle& triangle = getCurrentTriangle()->getRBTriangle();
    // Written field by field into its slot, as the candidates in `finish` are.
    Contact* const slot = addSlot(getContacts());
    if (!slot)
        return;
    Contact& contact = *slot;
    contact.feature = s_currentClosestFeature;
    contact.featureNumber = s_currentClosestFeatureNumber;
    contact.triangleIndex = triangle.getTriangleIndex();
    contact.extraData = triangle.getExtraData();
    contact.point1 = point1;
    contact.point2 = point2;
    contact.normal = normal;
    contact.body = body;
    contact.material = material;
}

void RBTriangleContactManager::finish(float timeStep)
{
    m_contactManager.begin(timeStep);
    Array<Contact>& contacts = getContacts();
    // The voided features are gathered as reported, repeats and all, and looked through here,
    // only if a contact on an edge or a vertex asks: cheaper than keeping them sorted through
    // every report. A few such contacts scan the lists; more sort them once and search.
    Array<unsigned int>& voidedEdges = getVoidedEdges();
    Array<unsigned int>& voidedVertices = getVoidedVertices();
    unsigned int* const edges = voidedEdges.getData();
    unsigned int* const edgesEnd = edges + voidedEdges.getSize();
    unsigned int* const vertices = voidedVertices.getData();
    unsigned int* const verticesEnd = vertices + voidedVertices.getSize();
    unsigned int asking = 0;
    for (const Contact& contact : contacts)
        if (contact.feature == EDGE || contact.feature == VERTEX)
            ++asking;
    const bool scanned = asking <= kScannedFeatureContacts;
    bool sorted = false;
    const auto isVoided = [&](const Contact& contact) {
        if (contact.feature != EDGE && contact.feature != VERTEX)
            return false;
        if (scanned) {
            return contact.feature == EDGE ? std::find(edges, edgesEnd, contact.featureNumber) != edgesEnd
                                           : std::find(vertices, verticesEnd, contact.featureNumber) != verticesEnd;
        }
        if (!sorted) {
            std::sort(edges, edgesEnd);
            std::sort(vertices, verticesEnd);
            sorted = true;
        }
        return contact.feature == EDGE ? std::binary_search(edges, edgesEnd, contact.featureNumber)
                                       : std::binary_search(vertices, verticesEnd, contact.featureNumber);
    };

    // The contacts that no other triangle's report voided, nearest first (reporting order
    // among equals; a separation that is not a number goes last).
    Array<Candidate>& kept = getCandidates();
    kept.clear();
    unsigned int voided = 0;
    for (unsigned int i = 0; i < contacts.getSize(); ++i) {
        const Contact& contact = contacts[i];
        if (isVoided(contact)) {
            ++voided;
            continue;
        }
        const float separation = separationOf(contact);
        // Written field by field into its slot: a candidate put together on the stack and copied
        // in whole is read back in wider pieces than it was written, and the copy waits until
        // the writes have gone to the cache.
        Candidate* const slot = addSlot(kept);
        if (!slot)
            continue;
        Candidate& candidate = *slot;
        candidate.index = i;
        candidate.separation = separation == separation ? separation : kFloatMax;
        candidate.midpoint = midpointOf(contact);
    }
    Candidate* data = kept.getData();
    std::sort(data, data + kept.getSize(), [](const Candidate& a, const Candidate& b) {
        return a.separation != b.separation ? a.separation < b.separation : a.index < b.index;
    });

    // Each takes the direction of the nearest contact whose normal it is aligned with, or leads
    // one of its own.
    Array<unsigned int>& leads = getLeads();
    leads.clear();
    for (unsigned int i = 0; i < kept.getSize(); ++i) {
        const Direction& normal = contacts[data[i].index].normal;
        data[i].direction = i;
        for (unsigned int k = 0; k < leads.getSize(); ++k)
            if (contacts[data[leads[k]].index].normal.dot(normal) > RBContactManager::kAlignedNormal) {
                data[i].direction = leads[k];
                break;
            }
        if (data[i].direction == i)
            leads.add(i);
    }

    // Each direction, nearest first, keeps at most the rows the contact manager keeps for one,
    // counted as distinct points: the triangles around a tip all report the tip, and those
    // reports are one support, not a full set of them. Of more distinct points than that the
    // spread is kept, so that a face lying on many triangles is held at its corners.
    RigidBody* const triangleBody = getTriangleBody();
    const unsigned int perDirection = m_contactManager.getMaximumContactCount();
    const float epsilon = m_contactManager.getEpsilon();
    Array<Candidate>& group = getGroup();
    for (unsigned int k = 0; k < leads.getSize(); ++k) {
        // Of one direction alone the group is every kept contact, in order, worked on in place.
        Candidate* members = data;
        unsigned int count = kept.getSize();
        if (leads.getSize() > 1) {
            group.clear();
            for (unsigned int i = leads[k]; i < kept.getSize(); ++i)
                if (data[i].direction == leads[k])
                    group.add(data[i]);
            members = group.getData();
            count = group.getSize();
        }
        const unsigned int distinct = mergeCoincident(members, count, epsilon);
        const unsigned int chosen = spreadOut(members, distinct, perDirection, kLevelShare * epsilon);
        for (unsigned int i = 0; i < chosen; ++i)
            insertContact(contacts[members[i].index], triangleBody);
    }

    // A shape that meets the mesh only on voided borders keeps its nearest support.
    if (voided > 0 && voided == contacts.getSize()) {
        unsigned int nearest = 0;
        float nearestDistance = contacts[0].point1.getSquaredDistanceTo(contacts[0].point2);
        for (unsigned int i = 1; i < contacts.getSize(); ++i) {
            const float distance = contacts[i].point1.getSquaredDistanceTo(contacts[i].point2);
            if (distance < nearestDistance) {
                nearest = i;
                nearestDistance = distance;
            }
        }
        insertContact(contacts[nearest], triangleBody);
    }

    m_contactManager.finish();
    contacts.clear();
    kept.clear();
    leads.clear();
    group.clear();
    getVoidedEdges().clear();
    getVoidedVertices().clear();
}

void RBTriangleContactManager::insertContact(const Contact& contact, RigidBody* triangleBody)
{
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

Array<unsigned int>& RBTriangleContactManager::getVoidedEdges()
{
    static ScratchContainer<Array<unsigned int>> s_edges;
    return s_edges.get();
}

Array<unsigned int>& RBTriangleContactManager::getVoidedVertices()
{
    static ScratchContainer<Array<unsigned int>> s_vertices;
    return s_vertices.get();
}

Array<RBTriangleContactManager::Candidate>& RBTriangleContactManager::getCandidates()
{
    static ScratchContainer<Array<Candidate>> s_candidates;
    return s_candidates.get();
}

Array<RBTriangleContactManager::Candidate>& RBTriangleContactManager::getGroup()
{
    static ScratchContainer<Array<Candidate>> s_group;
    return s_group.get();
}

Array<unsigned int>& RBTriangleContactManager::getLeads()
{
    static ScratchContainer<Array<unsigned int>> s_leads;
    return s_leads.get();
}

Array<RBTriangleContactManager::Contact>& RBTriangleContactManager::getContacts()
{
    static ScratchContainer<Array<Contact>> s_contacts;
    return s_contacts.get();
}

} // namespace kvr
