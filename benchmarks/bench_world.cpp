/*
 * Assembles the rigid-body world that a scene steps: an engine with one rigid-body module, one
 * material shared by the elements, and the geometries, which the world keeps alive itself. Each
 * shape helper makes or reuses a geometry, wraps it in an element and passes it with a closed-form
 * inertia to `insert`, where the body is built, the sleep setting applied and the body handed to
 * the engine. Geometries stay in `m_geometries` until the destructor has emptied the engine,
 * because the elements refer to them by plain pointer. The free functions supply the wavy terrain
 * and the text for failed checks.
 */
#include "bench_world.h"

#include "bench_harness.h"

#include "kvr_defaultproximitydetector.h"
#include "kvr_elementinteraction.h"
#include "kvr_memorymanager.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbmaterial.h"

#include <cmath>
#include <sstream>

namespace kvr::bench {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kPrismSides = 6;
constexpr float kTerrainAmplitude = 1.5f;
// One wave is 2 pi / 0.3, about 20.9 long, so some ten cells of 2.0 sample it.
constexpr float kTerrainWaveNumber = 0.3f;
constexpr float kTerrainCell = 2.0f;

// Closed-form moments of inertia of solids of mass 1 about their centre, axis of symmetry along y.

/// Cube of edge a: a^2 / 6 about every axis.
InertiaTensor cubeInertia(float edge) { return InertiaTensor(edge * edge / 6.0f); }

/// Solid sphere: 2/5 r^2.
InertiaTensor sphereInertia(float radius) { return InertiaTensor(0.4f * radius * radius); }

/// Capsule: a cylinder of length 2h and two hemispheres, the mass shared by volume. About the
/// axis: m_c r^2 / 2 + m_s 2/5 r^2. Across it: m_c (r^2/4 + (2h)^2/12) for the cylinder, and
/// m_s (2/5 r^2 + h^2 + 3/4 h r) for the caps, each carried from its centroid 3r/8 beyond the
/// cylinder's end.
InertiaTensor capsuleInertia(float r, float h)
{
    const float cylinderVolume = kPi * r * r * 2.0f * h;
    const float capsVolume = 4.0f / 3.0f * kPi * r * r * r;
    // For r = h = 0.5 the volumes are 0.785 and 0.524, so mc = 0.6 and ms = 0.4, giving 0.115
    // about the axis and 0.3025 across it. With h = 0, mc is 0 and both moments fall back to the
    // sphere's 2/5 r^2.
    const float mc = cylinderVolume / (cylinderVolume + capsVolume);
    const float ms = 1.0f - mc;
    const float axial = mc * r * r / 2.0f + ms * 0.4f * r * r;
    const float across = mc * (r * r / 4.0f + 4.0f * h * h / 12.0f) + ms * (0.4f * r * r + h * h + 0.75f * h * r);
    return InertiaTensor(across, axial, across);
}

/// Regular hexagonal prism of corner radius R and height 2h: about the axis 5 R^2 / 12, across it
/// 5 R^2 / 24 + (2h)^2 / 12.
InertiaTensor prismInertia(float radius, float h)
{
    const float axial = 5.0f * radius * radius / 12.0f;
    const float across = 5.0f * radius * radius / 24.0f + 4.0f * h * h / 12.0f;
    return InertiaTensor(across, axial, across);
}

/// Bottom ring 0..5, top ring 6..11, each face counter-clockwise seen from outside.
std::unique_ptr<RBConvexPolyhedronGeometry> makePrism(float radius, float h)
{
    std::vector<Point> corners;
    for (int ring = 0; ring < 2; ++ring) {
        const float y = ring == 0 ? -h : h;
        for (int k = 0; k < kPrismSides; ++k) {
            const float angle = 2.0f * kPi * static_cast<float>(k) / kPrismSides;
            corners.emplace_back(radius * std::cos(angle), y, radius * std::sin(angle));
        }
    }
    // One flat list of corner indices, with -1 closing each face: two hexagons of 7 entries and
    // six sides of 5 make 44. The size passed on below counts the -1 entries too.
    std::vector<int> polygons;
    // Seen from below the angle runs counter-clockwise, seen from above clockwise.
    for (int k = 0; k < kPrismSides; ++k)
        polygons.push_back(k);
    polygons.push_back(-1);
    for (int k = kPrismSides - 1; k >= 0; --k)
        polygons.push_back(kPrismSides + k);
    polygons.push_back(-1);
    for (int k = 0; k < kPrismSides; ++k) {
        // The last side wraps round to corner 0: k = 5 gives 5, 11, 6, 0.
        const int next = (k + 1) % kPrismSides;
        polygons.insert(polygons.end(), {k, kPrismSides + k, kPrismSides + next, next, -1});
    }
    return std::make_unique<RBConvexPolyhedronGeometry>(corners.data(), static_cast<unsigned int>(corners.size()),
        polygons.data(), static_cast<unsigned int>(polygons.size()));
}

} // namespace

World::World(Sleep sleep)
    : m_engine(new DefaultProximityDetector)
    , m_module(new RigidBodyModule(new KestrionSolver))
    , m_material(new RBMaterial)
    , m_sleep(sleep)
{
    m_engine.setGravity(kGravity);
    m_engine.insert(m_module);
    // The helpers below give every element this same material, so setting the one pair covers
    // contacts between any two of them.
    m_module->setMaterialProperties(m_material, m_material, kFriction, kFriction, 0.0f);
}

World::~World()
{
    // The bodies must go first: their elements still point at the geometries and the material
    // released next.
    m_engine.destroyAll();
    m_geometries.clear();
    delete m_material;
    MemoryManager::flush(0);
}

template <class Geometry> Geometry* World::keep(std::unique_ptr<Geometry> geometry)
{
    // The plain pointer is taken before the move, which leaves `geometry` empty.
    Geometry* kept = geometry.get();
    m_geometries.push_back(std::move(geometry));
    return kept;
}

RigidBody* World::insert(const Point& centre, RBElement* element, bool dynamic, const InertiaTensor& inertia)
{
    // A static body is built from its frame alone, so `inertia` is ignored for it, as when
    // `sphere` is called with `dynamic` false.
    RigidBody* body = dynamic ? new RigidBody(Frame(centre), kBodyMass, inertia) : new RigidBody(Frame(centre));
    body->insertElement(element);
    if (dynamic && m_sleep == Sleep::kNever) {
        // The calm test is "energy below the threshold"; no energy is below 0.
        body->setDeactivationThreshold(0.0f);
    }
    m_engine.insert(body);
    if (dynamic)
        m_dynamicBodies.push_back(body);
    return body;
}

// A centre at y = -1 with a half height of 1 puts the top face at y = 0.
RigidBody* World::ground(float half) { return staticBox(Point(0.0f, -1.0f, 0.0f), Vector(half, 1.0f, half)); }

RigidBody* World::staticBox(const Point& centre, const Vector& half)
{
    RBBoxGeometry* box = keep(std::make_unique<RBBoxGeometry>(Point(half)));
    return insert(centre, new RBBoxElement(box, m_material), false, InertiaTensor());
}

RigidBody* World::cube(const Point& centre)
{
    // Built at the first call and shared by every later cube, so many cubes cost one geometry; the
    // other shapes make a new one per call.
    if (!m_unitCube)
        m_unitCube = keep(std::make_unique<RBBoxGeometry>(1.0f, 1.0f, 1.0f));
    return insert(centre, new RBBoxElement(m_unitCube, m_material), true, cubeInertia(1.0f));
}

RigidBody* World::sphere(const Point& centre, float radius, bool dynamic)
{
    RBSphereGeometry* sphere = keep(std::make_unique<RBSphereGeometry>(radius));
    return insert(centre, new RBSphereElement(sphere, m_material), dynamic, sphereInertia(radius));
}

RigidBody* World::capsule(const Point& centre, float radius, float halfLength)
{
    RBCapsuleGeometry* capsule = keep(std::make_unique<RBCapsuleGeometry>(Vector(0.0f, halfLength, 0.0f), radius));
    return insert(centre, new RBCapsuleElement(capsule, m_material), true, capsuleInertia(radius, halfLength));
}

RigidBody* World::prism(const Point& centre, float radius, float halfHeight)
{
    RBConvexPolyhedronGeometry* prism = keep(makePrism(radius, halfHeight));
    return insert(centre, new RBConvexPolyhedronElement(prism, m_material), true, prismInertia(radius, halfHeight));
}

RigidBody* World::staticMesh(std::unique_ptr<RBTriangleMeshGeometry> mesh)
{
    RBTriangleMeshGeometry* kept = keep(std::move(mesh));
    return insert(Point(), new RBTriangleMeshElement(kept, m_material), false, InertiaTensor());
}

// Finds out by trying: a null interaction means that the pair cannot be handled. Only the first
// element of each body is tested, which is enough for bodies made by `insert`, as they have just
// one.
bool World::hasDetector(RigidBody* a, RigidBody* b)
{
    Element* first = a->getElements().getFirst();
    Element* second = b->getElements().getFirst();
    if (!first || !second)
        return false;
    ElementInteraction* probe = m_engine.createVolatileInteractionBetween(first, second);
    if (!probe)
        return false;
    // The probe is given back at once, so that asking leaves no interaction behind.
    m_engine.destroyVolatileInteraction(probe);
    return true;
}

// Heights stay within 1.5 of zero. The mesh matches this function at its vertices only; between
// them its triangles are flat.
float terrainHeight(float x, float z)
{
    return kTerrainAmplitude * std::sin(kTerrainWaveNumber * x) * std::cos(kTerrainWaveNumber * z);
}

std::unique_ptr<RBTriangleMeshGeometry> makeTerrainMesh(int cells)
{
    const int side = cells + 1;
    const float half = terrainHalfWidth(cells);
    std::vector<Point> vertices;
    vertices.reserve(static_cast<std::size_t>(side * side));
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            const float x = kTerrainCell * static_cast<float>(i) - half;
            const float z = kTerrainCell * static_cast<float>(j) - half;
            vertices.emplace_back(x, terrainHeight(x, z), z);
        }
    }
    // Vertex (i, j) is i * side + j; both triangles of a cell face up (+y).
    std::vector<int> indices;
    indices.reserve(static_cast<std::size_t>(cells * cells * 6));
    for (int i = 0; i < cells; ++i) {
        for (int j = 0; j < cells; ++j) {
            const int v00 = i * side + j;
            const int v01 = v00 + 1;
            const int v10 = v00 + side;
            const int v11 = v10 + 1;
            // The two triangles share the diagonal v01-v10. With 2 cells a side, cell (1, 0) has
            // corners 3, 4, 6, 7 and adds 3, 4, 6 and 6, 4, 7.
            indices.insert(indices.end(), {v00, v01, v10, v10, v01, v11});
        }
    }
    // The last argument counts triangles, not indices: 2 cells a side give 24 indices and 8
    // triangles.
    return std::make_unique<RBTriangleMeshGeometry>(vertices.data(), static_cast<unsigned int>(vertices.size()),
        indices.data(), static_cast<unsigned int>(indices.size() / 3));
}

std::uint64_t World::fingerprint() const
{
    // Each body has a digest of its own and the digests are added, wrapping at 64 bits, so the
    // order in which the module lists its active bodies does not affect the result. With no active
    // body the sum is 0.
    std::uint64_t sum = 0;
    for (const RigidBody* body : m_module->getActiveBodies()) {
        Digest digest;
        const Frame& frame = body->getFrame();
        digest.addTriple(frame.getOrigin());
        for (unsigned int axis = 0; axis < 3; ++axis)
            digest.addTriple(frame.getBase().getColumnVector(static_cast<int>(axis)));
        digest.addTriple(body->getVelocity());
        digest.addTriple(body->getAngularVelocity());
        sum += digest.value();
    }
    return sum;
}

std::string describe(const char* what, int index, const Point& where)
{
    std::ostringstream text;
    // For example, "cube", 3 and (0, 0.5, 0) give "cube 3 at (0, 0.5, 0)".
    text << what << ' ' << index << " at (" << where.getX() << ", " << where.getY() << ", " << where.getZ() << ")";
    return text.str();
}

} // namespace kvr::bench
