// A box's corners against a height field's grid.

#include "rigidbody/kvr_rbboxheightfielddetector.h"

#include "kvr_direction.h"
#include "kvr_mathutil.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "rigidbody/collision/kvr_heightfieldgrid.h"
#include "rigidbody/collision/kvr_overlapgap.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"

namespace kvr {

namespace {

/// Corner k of the box of half sizes `half`: the box's support towards + on x when bit 2 of k
/// is set, on y for bit 1, on z for bit 0.
Point cornerOf(const Point& half, int k)
{
    // For k = 5 bits 2 and 0 are set, so the direction is (1, -1, 1) and the corner lies at +x,
    // -y, +z. Running k from 0 to 7 gives the eight corners.
    return RBBoxGeometry::supportOf(half, Vector(k & 4 ? 1.0f : -1.0f, k & 2 ? 1.0f : -1.0f, k & 1 ? 1.0f : -1.0f));
}

// Null when the element has no geometry or one of another kind; the capability test is what makes
// the static cast valid. onInteract looks the box up again in each step and leaves on null.
const RBBoxGeometry* boxOf(const RBElement* element)
{
    const RBGeometry* geometry = element->getGeometry();
    return geometry && geometry->hasCapability(ClassId::kRBBoxGeometry) ? static_cast<const RBBoxGeometry*>(geometry)
                                                                        : nullptr;
}

RBHeightFieldGeometry* heightFieldOf(const RBElement* element)
{
    RBGeometry* geometry = element->getGeometry();
    return geometry && geometry->hasCapability(ClassId::kRBHeightFieldGeometry)
        ? static_cast<RBHeightFieldGeometry*>(geometry)
        : nullptr;
}

} // namespace

RBBoxHeightFieldDetector::RBBoxHeightFieldDetector()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kInteraction, className());
}

RBBoxHeightFieldDetector::~RBBoxHeightFieldDetector() = default;

void RBBoxHeightFieldDetector::onInsert()
{
    // The rest of the class takes element 1 for the box and element 2 for the field, so the swap
    // has to come before the base call and before the field is read from element 2.
    if (getElement1()->getElementId() == ElementId::kHeightField)
        swapElements();
    RBMultipleContactCollisionDetector::onInsert();
    m_heightField = heightFieldOf(getRBElement2());
}

void RBBoxHeightFieldDetector::onInteract(float dt)
{
    ProfilerSection section(Profiler::kDetectorBoxHeightfield);
    // The base call retires old rows and advances the step counter. It stands before the early
    // returns so that rows also age out in steps that find nothing.
    RBMultipleContactCollisionDetector::onInteract(dt);
    const RBBoxGeometry* box = boxOf(getRBElement1());
    if (!hasDynamicBody() || box == nullptr || m_heightField == nullptr)
        return;
    const heightfield::Grid grid(*m_heightField);
    if (!grid.isUsable())
        return;

    // addContactPoint turns its points and normals back through this frame, so it must be set
    // before a contact is handled in the step.
    m_gridFrame = heightfield::gridFrameOf(getRBElement2()->getGlobalGeometryFrame(), *m_heightField);
    m_boxFrame = m_gridFrame.transformToLocal(getRBElement1()->getGlobalGeometryFrame());
    // What the box closes along the field's up axis within the step counts as touching too.
    const Vector closing
        = m_gridFrame.transformToLocal(getRigidBody1()->getVelocity() - getRigidBody2()->getVelocity());
    // A box sinking at 3 units per second with dt = 0.01 adds 0.03 to the epsilon. A rising one
    // has a positive y in `closing` and adds nothing.
    const float margin = getCollisionEpsilon() + kvr::max(0.0f, -closing.getY() * dt);

    const Point half = box->getCorner();
    Point corners[8];
    float minX = kFloatMax, maxX = -kFloatMax, minZ = kFloatMax, maxZ = -kFloatMax, minY = kFloatMax;
    for (int k = 0; k < 8; ++k) {
        const Point inGrid = m_boxFrame.transformToParent(cornerOf(half, k));
        // Only x and z change to cell units, so that truncating them gives a cell index; y stays a
        // length. With cells 0.5 wide, x = 1.75 becomes 3.5, which lies in cell 3.
        corners[k] = Point(inGrid.getX() * grid.getInvCellX(), inGrid.getY(), inGrid.getZ() * grid.getInvCellZ());
        minX = kvr::min(minX, corners[k].getX());
        maxX = kvr::max(maxX, corners[k].getX());
        minZ = kvr::min(minZ, corners[k].getZ());
        maxZ = kvr::max(maxZ, corners[k].getZ());
        minY = kvr::min(minY, corners[k].getY());
    }
    // A footprint wholly beside the grid reads no height.
    if (!(minX < float(grid.getXResolution()) && minZ < float(grid.getZResolution()) && maxX > 0.0f && maxZ > 0.0f))
        return;

    // Skip the corners when the lowest lies above every sample under the footprint.
    const int i0 = int(kvr::max(0.0f, minX)), j0 = int(kvr::max(0.0f, minZ));
    // Stopping at the resolution less 2 keeps i1 + 1, the far side of the last cell, a valid
    // sample index. With 5 samples and maxX = 7.2, i1 is 3 and the loop ends at sample 4. A minX
    // of 4.5 starts at 4 and still reads that last column.
    const int i1 = int(kvr::min(maxX, float(grid.getXResolution() - 2)));
    const int j1 = int(kvr::min(maxZ, float(grid.getZResolution() - 2)));
    float highest = -kFloatMax;
    for (int j = j0; j <= j1 + 1; ++j)
        for (int i = i0; i <= i1 + 1; ++i)
            highest = kvr::max(highest, grid.at(i, j));
    // The margin belongs in this test too: without it a box about to reach the field within the
    // step would be dropped before its corners are looked at.
    if (!(minY < highest + margin))
        return;

    // Corners are judged one by one, so a box lying flat can get several rows, while a corner
    // beyond the field's border gives none even when its neighbours touch.
    for (const Point& corner : corners)
        if (clip(corner))
            handlePoint(corner, margin);
}

bool RBBoxHeightFieldDetector::clip(const Point& p) const { return heightfield::fieldCovers(m_heightField, p); }

// Shortens the segment in place, so callers that need the original ends must pass copies. False
// means that there is nothing left to walk.
bool RBBoxHeightFieldDetector::clip(Point& a, Point& b) const { return heightfield::clipToField(m_heightField, a, b); }

void RBBoxHeightFieldDetector::handlePoint(const Point& p, float margin)
{
    heightfield::GridContact contact;
    if (heightfield::touchField(m_heightField, p, margin, &contact))
        addContactPoint(contact.point, contact.normal, contact.gap, margin);
}

// Expects the point in grid units and the normal in the field's own frame, as the grid contacts
// deliver them. A normal of zero length gives no row.
void RBBoxHeightFieldDetector::addContactPoint(const Point& p, const Vector& normal, float depth, float /*margin*/)
{
    const Direction up(normal, false);
    if (m_heightField == nullptr || up.isZero())
        return;
    const heightfield::Grid grid(*m_heightField);
    const Point point = m_gridFrame.transformToParent(grid.toLength(p));
    // The depth is measured along the field's up axis; across the surface it is shorter by
    // the normal's share of that axis, however the field is turned in the world.
    const float error = rowSeparation(up.getY() * depth, getCollisionEpsilon());
    // With a normal whose y is 0.8, a depth of 0.05 counts as 0.04 across the surface. The normal
    // is turned round because a row's axis runs from element 1, the box, to element 2. The hash
    // code 0 makes the base create a new row here instead of searching for an earlier one.
    insertContactConstraint(point, -m_gridFrame.transformToParent(up), error, 0, 0, 0);
}

void RBBoxHeightFieldDetector::handleEdge(const Point& p0, const Point& p1, float margin)
{
    // Works on copies because clip moves both ends to the part over the field.
    Point a = p0, b = p1;
    if (!clip(a, b))
        return;
    const heightfield::Grid grid(*m_heightField);
    // The intercept methods read this member, so it has to be set before walkEdge starts calling
    // them. It is taken in lengths, since cell units would distort the direction wherever cells
    // are not of unit size.
    m_edgeDirection = grid.toLength(a).getVectorTo(grid.toLength(b));
    // Hands the walk's callbacks on to the three intercept methods and adds the margin, which the
    // walk itself does not carry.
    struct Crossings {
        RBBoxHeightFieldDetector* detector;
        float margin;
        void u(int i, int j, float t, float y) { detector->uintercept(i, j, t, y, margin); }
        void v(int i, int j, float t, float y) { detector->vintercept(i, j, t, y, margin); }
        void d(int i, int j, float t, float s, float y) { detector->dintercept(i, j, t, s, y, margin); }
    } crossings {this, margin};
    heightfield::walkEdge(a, b, crossings);
}

void RBBoxHeightFieldDetector::uintercept(int i, int j, float t, float y, float margin)
{
    heightfield::GridContact contact;
    // The null test must come first, as building the Grid dereferences the field. The contact is
    // read only after the crossing has reported success.
    if (m_heightField && heightfield::Grid(*m_heightField).crossU(m_edgeDirection, i, j, t, y, margin, true, &contact))
        addContactPoint(contact.point, contact.normal, contact.gap, margin);
}

void RBBoxHeightFieldDetector::vintercept(int i, int j, float t, float y, float margin)
{
    heightfield::GridContact contact;
    if (m_heightField && heightfield::Grid(*m_heightField).crossV(m_edgeDirection, i, j, t, y, margin, true, &contact))
        addContactPoint(contact.point, contact.normal, contact.gap, margin);
}

void RBBoxHeightFieldDetector::dintercept(int i, int j, float t, float s, float y, float margin)
{
    heightfield::GridContact contact;
    if (m_heightField
        && heightfield::Grid(*m_heightField).crossDiagonal(m_edgeDirection, i, j, t, s, y, margin, true, &contact))
        addContactPoint(contact.point, contact.normal, contact.gap, margin);
}

} // namespace kvr
