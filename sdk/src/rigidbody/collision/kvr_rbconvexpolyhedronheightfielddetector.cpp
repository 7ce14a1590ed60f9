// A convex polyhedron's vertices against a height field's grid.

#include "rigidbody/kvr_rbconvexpolyhedronheightfielddetector.h"

#include "kvr_direction.h"
#include "kvr_mathutil.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "rigidbody/collision/kvr_heightfieldgrid.h"
#include "rigidbody/collision/kvr_overlapgap.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"

namespace kvr {

RBConvexPolyhedronHeightFieldDetector::RBConvexPolyhedronHeightFieldDetector()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className());
}

RBConvexPolyhedronHeightFieldDetector::~RBConvexPolyhedronHeightFieldDetector() = default;

void RBConvexPolyhedronHeightFieldDetector::onInsert()
{
    // From here on element 1 is the polyhedron and element 2 the field, an order that the casts
    // below and the frames in update() rely on.
    if (getElement1()->getElementId() == ElementId::kHeightField)
        swapElements();
    RBMultipleContactCollisionDetector::onInsert();
    RBGeometry* shape = getRBElement1()->getGeometry();
    RBGeometry* field = getRBElement2()->getGeometry();
    // Stays null if the geometry is absent or of another kind; onInteract() then leaves before
    // using it. The pointer is fetched at insertion and not looked up again during the step.
    m_polyhedron = shape && shape->hasCapability(ClassId::kRBConvexPolyhedronGeometry)
        ? static_cast<RBConvexPolyhedronGeometry*>(shape)
        : nullptr;
    m_heightField = field && field->hasCapability(ClassId::kRBHeightFieldGeometry)
        ? static_cast<RBHeightFieldGeometry*>(field)
        : nullptr;
}

// Rebuilds the frames that the contact code shares. It has to run in each step before a point is
// tested, as either element may have moved. Grid points count x and z in cells, while y remains a
// length.
void RBConvexPolyhedronHeightFieldDetector::update()
{
    if (m_heightField == nullptr)
        return;
    const heightfield::Grid grid(*m_heightField);
    m_cellSizeX = grid.getCellX();
    m_cellSizeZ = grid.getCellZ();
    m_invCellSizeX = grid.getInvCellX();
    m_invCellSizeZ = grid.getInvCellZ();
    m_gridFrame = heightfield::gridFrameOf(getRBElement2()->getGlobalGeometryFrame(), *m_heightField);

    // Grid points to the world: the x and z axes one cell long.
    Matrix scaled = m_gridFrame.getBase();
    // Scales the columns for x and z. With cells of 0.5 by 2, grid point (3, y, 2) lies 1.5 along
    // x and 4 along z.
    for (int r = 0; r < 3; ++r) {
        scaled.set(r, 0, scaled.get(r, 0) * m_cellSizeX);
        scaled.set(r, 2, scaled.get(r, 2) * m_cellSizeZ);
    }
    m_scaledGridFrame = Frame(scaled, m_gridFrame.getOrigin());

    // Polyhedron points to grid points: the x and z rows divided by the cell sizes.
    const Frame relative = m_gridFrame.transformToLocal(getRBElement1()->getGlobalGeometryFrame());
    Matrix toGrid = relative.getBase();
    // Here the rows are scaled, not the columns, because the division applies after the
    // polyhedron's rotation: 1.5 along the field's x becomes 3 cells of 0.5.
    for (int c = 0; c < 3; ++c) {
        toGrid.set(0, c, toGrid.get(0, c) * m_invCellSizeX);
        toGrid.set(2, c, toGrid.get(2, c) * m_invCellSizeZ);
    }
    // The origin needs the same division as the rows, or the polyhedron would be tested over the
    // wrong cells.
    const Point origin = relative.getOrigin();
    m_polyhedronFrame
        = Frame(toGrid, Point(origin.getX() * m_invCellSizeX, origin.getY(), origin.getZ() * m_invCellSizeZ));
}

void RBConvexPolyhedronHeightFieldDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kDetectorConvexHeightfield);
    RBMultipleContactCollisionDetector::onInteract(dt);
    if (!hasDynamicBody() || m_polyhedron == nullptr || m_heightField == nullptr
        || !heightfield::Grid(*m_heightField).isUsable())
        return;
    // Also has to precede the margin, which reads m_gridFrame.
    update();
    // What the polyhedron closes along the field's up axis within the step counts as touching too.
    const Vector closing
        = m_gridFrame.transformToLocal(getRigidBody1()->getVelocity() - getRigidBody2()->getVelocity());
    // Falling towards the field gives a negative y, hence the sign. At -3 with a step of 0.01 and
    // an epsilon of 0.02 the margin is 0.05; moving away leaves the bare epsilon. Only linear
    // velocity counts, so one margin serves all vertices.
    const float margin = getCollisionEpsilon() + kvr::max(0.0f, -closing.getY() * dt);
    for (unsigned int k = 0; k < m_polyhedron->getVertexCount(); ++k) {
        // Tested in grid units; vertices not over the field are skipped.
        const Point p = m_polyhedronFrame.transformToParent(m_polyhedron->getVertex(k)->point);
        if (clip(p))
            handlePoint(p, margin);
    }
}

bool RBConvexPolyhedronHeightFieldDetector::clip(const Point& p) const
{
    return heightfield::fieldCovers(m_heightField, p);
}

// May move both ends, which is why handleEdge() passes copies.
bool RBConvexPolyhedronHeightFieldDetector::clip(Point& a, Point& b) const
{
    return heightfield::clipToField(m_heightField, a, b);
}

void RBConvexPolyhedronHeightFieldDetector::handlePoint(const Point& p, float margin)
{
    heightfield::GridContact contact;
    if (heightfield::touchField(m_heightField, p, margin, &contact))
        addContactPoint(contact.point, Direction(contact.normal, false), contact.gap, margin);
}

void RBConvexPolyhedronHeightFieldDetector::addContactPoint(
    const Point& p, const Direction& normal, float depth, float /*margin*/)
{
    // A normal without length gives no direction to push along.
    if (normal.isZero())
        return;
    // The depth is measured along the field's up axis, the error across the surface.
    const float error = rowSeparation(normal.getY() * depth, getCollisionEpsilon());
    // The point goes through the scaled frame but the normal through the unscaled one, since
    // stretching by the cell sizes would tilt it. The sign is flipped so that the normal runs from
    // the polyhedron to the field.
    insertContactConstraint(
        m_scaledGridFrame.transformToParent(p), -m_gridFrame.transformToParent(normal), error, 0, 0, 0);
}

// Takes the ends in grid units, cuts the edge to the field and lets walkEdge() report its
// crossings with the grid, each of which may add a contact.
void RBConvexPolyhedronHeightFieldDetector::handleEdge(const Point& p0, const Point& p1, float margin)
{
    Point a = p0, b = p1;
    if (!clip(a, b))
        return;
    const heightfield::Grid grid(*m_heightField);
    // Measured in lengths, because cells that are not square would skew a direction in grid units:
    // with cells of 2 by 0.5, a step of one cell each way is (2, 0, 0.5). Set before the walk, as
    // the intercept methods read it.
    m_edgeDirection = grid.toLength(a).getVectorTo(grid.toLength(b));
    // Hands the three kinds of crossing to the detector and adds the margin, which the walk itself
    // does not pass on.
    struct Crossings {
        RBConvexPolyhedronHeightFieldDetector* detector;
        float margin;
        void u(int i, int j, float t, float y) { detector->uintercept(i, j, t, y, margin); }
        void v(int i, int j, float t, float y) { detector->vintercept(i, j, t, y, margin); }
        void d(int i, int j, float t, float s, float y) { detector->dintercept(i, j, t, s, y, margin); }
    } crossings {this, margin};
    heightfield::walkEdge(a, b, crossings);
}

// Relies on m_edgeDirection from the current handleEdge() call. A crossing that crossU() turns
// down adds nothing.
void RBConvexPolyhedronHeightFieldDetector::uintercept(int i, int j, float t, float y, float margin)
{
    heightfield::GridContact contact;
    if (m_heightField && heightfield::Grid(*m_heightField).crossU(m_edgeDirection, i, j, t, y, margin, false, &contact))
        addContactPoint(contact.point, Direction(contact.normal, false), contact.gap, margin);
}

void RBConvexPolyhedronHeightFieldDetector::vintercept(int i, int j, float t, float y, float margin)
{
    heightfield::GridContact contact;
    if (m_heightField && heightfield::Grid(*m_heightField).crossV(m_edgeDirection, i, j, t, y, margin, false, &contact))
        addContactPoint(contact.point, Direction(contact.normal, false), contact.gap, margin);
}

// Differs from the other two in passing on a second parameter, s, along with t.
void RBConvexPolyhedronHeightFieldDetector::dintercept(int i, int j, float t, float s, float y, float margin)
{
    heightfield::GridContact contact;
    if (m_heightField
        && heightfield::Grid(*m_heightField).crossDiagonal(m_edgeDirection, i, j, t, s, y, margin, false, &contact))
        addContactPoint(contact.point, Direction(contact.normal, false), contact.gap, margin);
}

} // namespace kvr
