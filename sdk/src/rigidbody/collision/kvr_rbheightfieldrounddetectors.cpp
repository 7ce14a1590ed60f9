// Spheres and the end spheres of capsules against a height field's grid: each cell under a
// centre gives the closest points of its surface.

#include "kvr_direction.h"
#include "kvr_mathutil.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "rigidbody/collision/kvr_heightfieldgrid.h"
#include "rigidbody/collision/kvr_overlapgap.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbcapsuleheightfielddetector.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"
#include "rigidbody/kvr_rbheightfieldspheredetector.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rigidbodymodule.h"

namespace kvr {

namespace {

/// A centre closer than this above the surface (length units) is taken as on it: the closest
/// point would give no usable direction.
constexpr float kOnSurface = 1e-5f;

// The capability test comes before the cast, so an element with no geometry, or with one of
// another kind, gives null instead of a wrongly typed pointer. The element itself must not be
// null.
const RBHeightFieldGeometry* heightFieldOf(const RBElement* element)
{
    const RBGeometry* geometry = element->getGeometry();
    return geometry && geometry->hasCapability(ClassId::kRBHeightFieldGeometry)
        ? static_cast<const RBHeightFieldGeometry*>(geometry)
        : nullptr;
}

/// One sphere against the grid. `centre` is in the field's frame `field`, from which `minX`,
/// `minZ` (the local position of sample (0, 0)) follow; `closestPoints(h, x0, z0, centre)`
/// is the detector's cell query and `insert(point, normal, error)` its row maker (world).
template <class ClosestPoints, class Insert>
void testSphere(const RBCollisionDetector& detector, const RBHeightFieldGeometry& geometry, const Frame& field,
    const Point& centre, float radius, float dt, ClosestPoints closestPoints, Insert insert)
{
    const heightfield::Grid grid(geometry);
    if (!grid.isUsable())
        return;
    // A detector that has no rigid-body module falls back to the default epsilon.
    const float epsilon = detector.getRigidBodyModule() ? detector.getRigidBodyModule()->getCollisionEpsilon()
                                                        : RigidBodyModule::kDefaultCollisionEpsilon;
    // The field is centred on its frame's origin in x and z: an x size of 10 puts sample (0, 0) at
    // x = -5.
    const float minX = -0.5f * geometry.getXSize(), minZ = -0.5f * geometry.getZSize();

    // A centre on or under the surface is pushed out along the normal of the triangle under
    // it, its depth counted as a negative distance.
    const Point onGrid(
        (centre.getX() - minX) * grid.getInvCellX(), centre.getY(), (centre.getZ() - minZ) * grid.getInvCellZ());
    // Here x and z are counted in cells, while y stays a length. With minX = -5 and cells 0.5
    // wide, a centre at x = -3.75 lies at 2.5. A centre beside the grid skips this block, but its
    // sphere may still reach border cells below.
    if (grid.covers(onGrid)) {
        float height = 0.0f;
        Vector slopes;
        grid.surfaceUnder(onGrid, &height, &slopes);
        const Direction up(slopes, false);
        // The vertical gap times the normal's y is the distance at right angles to the triangle's
        // plane: 0.2 above a 45 degree slope is about 0.14. It is negative under the surface.
        const float distance = (centre.getY() - height) * up.getY();
        // This has to come before the cell search and end the test: for a centre under the
        // surface, the line from the closest point to the centre points downwards and would push
        // the sphere deeper.
        if (distance <= kOnSurface) {
            const Point onSurface = centre - up * distance;
            // The normal is negated because rows take it from the round shape towards the field. A
            // centre 0.1 under the surface with radius 0.5 passes on -0.1 - 0.5 = -0.6.
            insert(field.transformToParent(onSurface), -field.transformToParent(up),
                rowSeparation(distance - radius, epsilon));
            return;
        }
    }

    int i0 = 0, i1 = 0, j0 = 0, j1 = 0;
    const int cellsX = grid.getXResolution() - 1, cellsZ = grid.getZResolution() - 1;
    // Limits the search to the cells under the sphere's square footprint in x and z. Both ends of
    // the ranges are included, and n samples along a side make n - 1 cells.
    if (!heightfield::cellRange((centre.getX() - minX - radius) * grid.getInvCellX(),
            (centre.getX() - minX + radius) * grid.getInvCellX(), cellsX, &i0, &i1)
        || !heightfield::cellRange((centre.getZ() - minZ - radius) * grid.getInvCellZ(),
            (centre.getZ() - minZ + radius) * grid.getInvCellZ(), cellsZ, &j0, &j1))
        return;

    const float* heights = geometry.getHeightFieldData();
    const RigidBody* body1 = detector.getRigidBody1();
    const RigidBody* body2 = detector.getRigidBody2();
    for (int j = j0; j <= j1; ++j) {
        for (int i = i0; i <= i1; ++i) {
            Point closest[2];
            // Samples are stored row by row along x: with 5 samples in a row, cell i = 2, j = 3
            // starts at sample 17. A query may write two points at most, the size of the array.
            const int count = closestPoints(&heights[j * grid.getXResolution() + i], minX + float(i) * grid.getCellX(),
                minZ + float(j) * grid.getCellZ(), centre, closest);
            for (int k = 0; k < count; ++k) {
                const Point& q = closest[k];
                // From the surface point to the centre; a zero one gives no direction to push along.
                const Direction away(q.getVectorTo(centre), false);
                if (away.isZero())
                    continue;
                const float distance = away.getOriginalLength();
                const Point world = field.transformToParent(q);
                float reach = 0.0f;
                // Within epsilon the row is made whatever the speed, so the velocities are only
                // needed beyond it.
                if (distance > epsilon) {
                    // The velocities are taken at the contact point and turned into the field's
                    // frame, because `away` is given there. Approach makes the dot product
                    // negative: -3 with a step of 0.02 gives a reach of 0.06. Separating bodies
                    // get 0.
                    const Vector closing = field.transformToLocal(
                        body1->getGlobalPointVelocity(world) - body2->getGlobalPointVelocity(world));
                    reach = kvr::max(0.0f, -away.dot(closing) * dt);
                }
                // With radius 0.5, epsilon 0.01 and reach 0.06, a surface point nearer than 0.57
                // gets a row. The row still carries the present distance, not the predicted one.
                if (distance < radius + epsilon + reach)
                    insert(world, -field.transformToParent(away), rowSeparation(distance - radius, epsilon));
            }
        }
    }
}

} // namespace

// --- Shared ------------------------------------------------------------------------------------

RBHeightFieldRoundDetector::~RBHeightFieldRoundDetector() = default;

// Puts the round shape first and the field second, whichever way round the pair arrived. The swap
// precedes the base call so that the base class already sees the final order; getField and both
// onInteract methods rely on it.
void RBHeightFieldRoundDetector::onInsert()
{
    if (getElement1()->getElementId() == ElementId::kHeightField)
        swapElements();
    RBMultipleContactCollisionDetector::onInsert();
    // Zero resolutions make closestPoints answer 0 for as long as no height field has been read.
    m_xResolution = m_zResolution = 0;
    if (const RBHeightFieldGeometry* field = getField())
        readField(*field);
}

const RBHeightFieldGeometry* RBHeightFieldRoundDetector::getField() const { return heightFieldOf(getRBElement2()); }

// Keeps the sizes and resolutions that closestPoints works from. They must belong to the field
// being tested, so this has to run before collideSphere.
void RBHeightFieldRoundDetector::readField(const RBHeightFieldGeometry& field)
{
    const heightfield::Grid grid(field);
    m_xSize = field.getXSize();
    m_zSize = field.getZSize();
    m_xResolution = grid.getXResolution();
    m_zResolution = grid.getZResolution();
}

// Leaves the points in m_closest, where the next call overwrites them, and returns their number. A
// side of 10 with 5 samples has cells of 10 / 4 = 2.5; fewer than 2 samples make no cell and could
// lead to a division by zero, hence the early 0.
int RBHeightFieldRoundDetector::closestPoints(const float* heights, float x0, float z0, float px, float py, float pz)
{
    m_closestCount = m_xResolution < 2 || m_zResolution < 2
        ? 0
        : heightfield::closestPointsOfCell(heights, m_xResolution, m_xSize / float(m_xResolution - 1),
            m_zSize / float(m_zResolution - 1), x0, z0, Point(px, py, pz), m_closest);
    return m_closestCount;
}

// Binds testSphere to this detector: cells are queried through closestPoints, and rows go to
// insertContactConstraint. `centre` must already be in the field's frame.
void RBHeightFieldRoundDetector::collideSphere(
    const RBHeightFieldGeometry& field, const Frame& fieldFrame, const Point& centre, float radius, float dt)
{
    const auto cellQuery = [this](const float* h, float x0, float z0, const Point& p, Point closest[2]) {
        // The points are copied out of the shared m_closest, so the caller's array is not touched
        // by the query for the next cell.
        const int count = closestPoints(h, x0, z0, p.getX(), p.getY(), p.getZ());
        for (int k = 0; k < count; ++k)
            closest[k] = m_closest[k];
        return count;
    };
    const auto insert = [this](const Point& point, const Direction& normal, float error) {
        insertContactConstraint(point, normal, error, 0, 0, 0);
    };
    testSphere(*this, field, fieldFrame, centre, radius, dt, cellQuery, insert);
}

// --- Sphere -----------------------------------------------------------------------------------

RBHeightFieldSphereDetector::RBHeightFieldSphereDetector()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className());
}

RBHeightFieldSphereDetector::~RBHeightFieldSphereDetector() = default;

void RBHeightFieldSphereDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kDetectorHeightfieldSphere);
    RBMultipleContactCollisionDetector::onInteract(dt);
    const RBGeometry* shape = getRBElement1()->getGeometry();
    const RBHeightFieldGeometry* field = getField();
    // The capability test is what makes the cast to RBSphereGeometry below valid. A pair with no
    // dynamic body gets no rows.
    if (!hasDynamicBody() || field == nullptr || shape == nullptr || !shape->hasCapability(ClassId::kRBSphereGeometry))
        return;
    // The field may have been reloaded since the pair met.
    readField(*field);
    const Frame fieldFrame = getRBElement2()->getGlobalGeometryFrame();
    const Point centre = fieldFrame.transformToLocal(getRBElement1()->getGlobalGeometryOrigin());
    collideSphere(*field, fieldFrame, centre, static_cast<const RBSphereGeometry*>(shape)->getRadius(), dt);
}

// --- Capsule ----------------------------------------------------------------------------------

RBCapsuleHeightFieldDetector::RBCapsuleHeightFieldDetector()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className());
}

RBCapsuleHeightFieldDetector::~RBCapsuleHeightFieldDetector() = default;

// Treats the capsule as two spheres of its radius, one at each end of its axis. Each end makes its
// own rows, so a capsule lying flat is held up at both.
void RBCapsuleHeightFieldDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kDetectorCapsuleHeightfield);
    RBMultipleContactCollisionDetector::onInteract(dt);
    const RBGeometry* shape = getRBElement1()->getGeometry();
    const RBHeightFieldGeometry* field = getField();
    if (!hasDynamicBody() || field == nullptr || shape == nullptr || !shape->hasCapability(ClassId::kRBCapsuleGeometry))
        return;
    readField(*field);
    const RBCapsuleGeometry* capsule = static_cast<const RBCapsuleGeometry*>(shape);
    const Frame fieldFrame = getRBElement2()->getGlobalGeometryFrame();
    // The capsule's frame is expressed relative to the field's, so the ends computed from it are
    // already in the coordinates collideSphere expects.
    const Frame capsuleFrame = fieldFrame.transformToLocal(getRBElement1()->getGlobalGeometryFrame());
    // The extent runs from the capsule's centre to one end of its axis, and its negative to the
    // other: an extent of (0, 1, 0) gives ends 2 apart.
    const Point ends[2] = {capsuleFrame.transformToParent(Point(capsule->getExtent())),
        capsuleFrame.transformToParent(Point() - capsule->getExtent())};
    for (const Point& end : ends)
        collideSphere(*field, fieldFrame, end, capsule->getRadius(), dt);
}

} // namespace kvr
