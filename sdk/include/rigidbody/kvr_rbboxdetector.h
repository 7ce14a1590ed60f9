#pragma once

#include "rigidbody/kvr_rbmultiplecontactcollisiondetector.h"

#include <cstdint>

namespace kvr {

class OBB;

/// Two boxes (element ids 7 and 7). The fifteen candidate separating axes are tested in the
/// coordinates of element 1's box; the first that separates the boxes, or else the one of least
/// overlap, decides the contacts:
///
/// - a face axis: the feature of the other box that faces the chosen face (a corner, an edge or
///   a face) is clipped to that face's rectangle, and each point left becomes a contact, on the
///   other box's surface. The face's owner becomes element 1: when the face belongs to element
///   2's box, the detector swaps its elements for good, and later rows, events and steps see
///   the reference box first.
/// - an edge-edge axis: one contact, midway between the nearest points of the two edge lines.
///
/// A contact is made up to the epsilon plus the distance the boxes cover along the normal in
/// one step at their current relative speed, in either direction. The axis chosen is tested
/// first in the next step, so a resting or separated pair usually settles after one axis.
/// Unlike the other pair detectors, two boxes that are both not dynamic still get contacts.
///
/// Rows are named by hash codes from the axis, the point's index and whether the elements are
/// swapped, so a row is refreshed only by the same feature in the same element order.
class KVR_API RBBoxDetector : public RBMultipleContactCollisionDetector {
    KVR_ITEM(RBBoxDetector, RBMultipleContactCollisionDetector)

public:
    /// Numbering of the candidate axes: 1 to 3 box A's x, y, z; 4 to 6 box B's; 7 + 3j + i the
    /// cross product of A's axis i and B's axis j (7 Ax × Bx, 8 Ay × Bx, ..., 15 Az × Bz).
    enum Axis : int {
        kFirstFaceAxisOfB = 4,
        kFirstEdgeAxis = 7,
        kLastAxis = 15,
    };

    RBBoxDetector();
    RBBoxDetector(const RBBoxDetector& other) = default;
    RBBoxDetector& operator=(const RBBoxDetector& other) = default;
    ~RBBoxDetector() override;

    /// The axis (1 to 15) chosen in the latest step, a face of element 2's box already counted
    /// as element 1's after the swap; 0 for a new pair.
    int getLastAxis() const { return m_lastAxis; }

protected:
    /// Starts a new pair with no last axis. The elements stay in the order given.
    void onInsert() override;
    void onInteract(float dt) override;

    /// The axis number to use for boxes `a` and `b`: the first that separates them, the last
    /// axis tried first (after the face axes when it is an edge axis); when none does, the one
    /// of least overlap along the unit axis, edge axes of nearly parallel edges left out and
    /// the lowest number winning ties. Never 0. Reads the last axis and leaves it unchanged.
    int findSeparatingAxis(const OBB& a, const OBB& b) const;

    /// The point midway between the nearest points of the lines p1 + s d1 and p2 + t d2 (unit
    /// directions); p1 when they are nearly parallel.
    static Point intersect(const Point& p1, const Vector& d1, const Point& p2, const Vector& d2);

    /// The squared distance between the segments p1 + s d1, |s| <= extent1, and p2 + t d2,
    /// |t| <= extent2 (unit directions), when the nearest points of the two lines lie on both
    /// segments; s and t then receive their parameters. Otherwise, and for nearly parallel
    /// lines, the largest finite float and nothing written.
    static float minDistSqr(const Point& p1, const Vector& d1, const Point& p2, const Vector& d2, float extent1,
        float extent2, float* s, float* t);

private:
    struct Pair;
    void findFaceContacts(Pair& pair, int axis, float dt);
    void findEdgeContact(const Pair& pair, int axis, float dt);
    /// Gives each of the `count` clipped points of a face contact a key by which its row is known
    /// from step to step, in `keys`. `flatAxes` are the axes of box 2 along which its feature
    /// extends.
    static void keyPoints(const Pair& pair, const int sideAxes[2], const int flatAxes[2], int flatCount,
        const Point* points, int count, int* keys);
    /// Keys for the four points of a cut face when they are the corners of a rectangle along the
    /// reference face's sides; false, and `keys` not to be used, when they are not.
    static bool keyCorners(const int sideAxes[2], const Point* points, int* keys);
    int hashCode(int axis, int pointKey) const;

    std::int16_t m_lastAxis = 0;
    /// Flips with every swap of the elements, so that rows made in the other order are not
    /// refreshed with bodies the wrong way round.
    bool m_swapped = false;
};

} // namespace kvr
