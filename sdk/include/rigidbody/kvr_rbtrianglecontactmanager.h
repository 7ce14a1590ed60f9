#pragma once

#include "kvr_aabb.h"
#include "kvr_array.h"
#include "kvr_direction.h"
#include "kvr_frame.h"
#include "kvr_set.h"
#include "rigidbody/kvr_rbcontactmanager.h"
#include "rigidbody/kvr_rbtrianglemanager.h"

namespace kvr {

class RBCachedTriangle;
class RBCustomTriangleMeshGeometry;
class RBElement;
class RBMaterial;
class RigidBody;

/// Runs one pair interaction's pass over the triangles of a triangle source near its other
/// shape, and keeps that pair's contact rows from step to step.
///
/// A pass: `begin`; `getNextTriangle` until null, and after each triangle one
/// `reportClosestFeature` and at most one `reportContact`; then `finish`. Only triangles that
/// the shapes may have reached since they were last measured are handed out. Each report of a
/// closest feature voids, for the rest of the pass, the triangle's edges and vertices other than
/// that feature; `finish` drops the edge and vertex contacts whose key some triangle voided, so
/// that a shape sliding over a flat mesh rests on its faces and does not catch on the edges
/// between them. Of several contacts that merge into one row, the nearest is the one kept.
///
/// The pass state is process-wide: passes run one at a time. The mesh is side 1 of every row.
/// Characters and shape casts use it too, so the mesh element may be any element whose
/// geometry is a triangle source (mesh, custom source, height field).
class KVR_API RBTriangleContactManager {
    KVR_ALLOCATION_OPERATORS("RBTriangleContactManager")

public:
    enum Feature { FACE = 0, EDGE = 1, VERTEX = 2 };

    /// Separations closer than this share of the collision epsilon are one depth: a shape lying
    /// flat meets many triangles equally deep, and which of them reads as the deepest is rounding
    /// and the shape's last few micro-radians of tilt.
    static constexpr float kLevelShare = 0.05f;

    /// One contact reported in a pass; points and normal in world space, the normal from the
    /// triangle towards the other shape.
    struct Contact {
        Feature feature;
        /// The mesh-wide key of the edge or vertex; 0 for a face.
        unsigned int featureNumber;
        int triangleIndex;
        int extraData;
        Point point1;
        Point point2;
        Direction normal;
        RigidBody* body;
        RBMaterial* material;
    };

    /// `interaction`, when given, becomes the triangle manager's interaction.
    explicit RBTriangleContactManager(ElementInteraction* interaction = nullptr);
    /// A copy takes the element and the settings but holds neither triangles nor rows.
    RBTriangleContactManager(const RBTriangleContactManager& other);
    RBTriangleContactManager& operator=(const RBTriangleContactManager& other);
    /// Gives the rows back; releases no cache reference (the owner calls `clear` first).
    ~RBTriangleContactManager();

    /// The mesh element, not owned; its geometry must be a triangle source (else reported and
    /// the element is refused). Releases the triangles held for an earlier element.
    void setElement(RBElement* element);
    RBElement* getElement() const { return m_element; }
    RBTriangleManager<TriangleDistance>* getTriangleManager() { return &m_triangleManager; }
    RBContactManager* getContactManager() { return &m_contactManager; }

    unsigned int getContactCount() const { return m_contactManager.getContactCount(); }
    RBContactConstraint* getContact(unsigned int i) const { return m_contactManager.getContact(i); }

    /// Starts a pass for the query `box` (the source's local frame) and the step bound
    /// `maximumMovement` (m): how far the shapes can close in this step, epsilon included.
    void begin(const AABB& box, float maximumMovement);
    /// The next triangle the shapes may touch in this pass (source's frame), or null.
    const RBCachedTriangle* getNextTriangle();
    /// The triangle last handed out.
    const RBCachedTriangle* getCurrentTriangle() const;

    /// The current triangle's closest feature from the barycentric parameters of its closest
    /// point (vertex 0 + s edge 0 + t edge 1), and the separation `distance` (m) measured.
    void reportClosestFeature(float s, float t, float distance);
    /// The same from the closest point itself, in the source's local frame.
    void reportClosestFeature(const Point& point, float distance);
    /// The same with the feature given; `number` is the edge or vertex 0 to 2 of the triangle.
    void reportClosestFeature(Feature feature, int number, float distance);
    /// A contact with the current triangle: `point1` on it, `point2` on the other shape (world),
    /// `normal` from the triangle towards the shape. An edge or vertex contact whose triangle
    /// point lies outside the pass's box is not recorded.
    void reportContact(
        const Point& point1, const Point& point2, const Direction& normal, RigidBody* body, RBMaterial* material);
    /// Ends the pass: updates the kept rows for a step of `timeStep` seconds and merges in the
    /// contacts that survive the voiding.
    void finish(float timeStep);

    /// Every held triangle is measured again in the next pass.
    void voidTriangleDistances();
    /// Releases the held triangles and gives the rows back.
    void clear();
    void flush();

    /// Within a pass: the current triangle's closest feature and its key, as last reported.
    static Feature getCurrentClosestFeature() { return s_currentClosestFeature; }
    static unsigned int getCurrentClosestFeatureNumber() { return s_currentClosestFeatureNumber; }
    static float getMaximumMovement() { return s_maximumMovement; }

private:
    RigidBody* getTriangleBody() const;
    RBCustomTriangleMeshGeometry* getTriangleGeometry() const { return m_triangleManager.getGeometry(); }
    /// `triangleBody` is the mesh element's body, looked up once for the pass.
    void insertContact(const Contact& contact, RigidBody* triangleBody);
    /// The mesh element's global geometry frame, composed on the first call of a pass.
    const Frame& getElementFrame() const;

    /// A kept contact of a pass: its place in the contacts, the place among the kept of the
    /// contact that leads the normal direction it counts towards, its separation and the
    /// midpoint of its two points, where its row will stand.
    struct Candidate {
        unsigned int index;
        unsigned int direction;
        float separation;
        Point midpoint;
    };
    static unsigned int mergeCoincident(Candidate* candidates, unsigned int count, float epsilon);
    static unsigned int spreadOut(Candidate* candidates, unsigned int count, unsigned int limit, float level);
    static Array<Candidate>& getCandidates();
    static Array<Candidate>& getGroup();
    static Array<unsigned int>& getLeads();

    static Array<unsigned int>& getVoidedEdges();
    static Array<unsigned int>& getVoidedVertices();
    static Array<Contact>& getContacts();

    RBTriangleManager<TriangleDistance> m_triangleManager;
    RBContactManager m_contactManager;
    RBElement* m_element = nullptr;

    static AABB s_currentAABB;
    static float s_maximumMovement;
    static int s_currentTriangle;
    /// The triangle whose distance this pass measured last; -1 after `begin`.
    static int s_measuredTriangle;
    static Feature s_currentClosestFeature;
    static unsigned int s_currentClosestFeatureNumber;
    /// The mesh element's frame for this pass, and whether it is known yet; not after `begin`.
    static Frame s_elementFrame;
    static bool s_elementFrameKnown;
    /// The triangle that `getNextTriangle` last handed out and its entry, so that the reports on
    /// it need not look it up again; entry -1 after `begin`.
    static const RBCachedTriangle* s_handedOut;
    static int s_handedOutEntry;
};

} // namespace kvr
