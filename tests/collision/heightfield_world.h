#pragma once

// A world with a height-field ground and the four grid detectors registered for its pairs in
// place of the module's own, stepped at 1/60 s under a gravity of 10 that points down the
// field's up axis, however the field is turned. The solver is optional: without one the
// detectors make their rows and nothing moves.

#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_memorymanager.h"
#include "rigidbody/kvr_inertiatensor.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbboxheightfielddetector.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbcapsuleheightfielddetector.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbconvexpolyhedronheightfielddetector.h"
#include "rigidbody/kvr_rbheightfieldelement.h"
#include "rigidbody/kvr_rbheightfieldspheredetector.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace kvr::test {

constexpr float kFieldStep = 1.0f / 60.0f;
constexpr float kFieldGravity = 10.0f;

enum class Shape { Box, Sphere, Capsule, Polyhedron };

inline const char* nameOf(Shape shape)
{
    switch (shape) {
    case Shape::Box:
        return "box";
    case Shape::Sphere:
        return "sphere";
    case Shape::Capsule:
        return "capsule";
    case Shape::Polyhedron:
        return "polyhedron";
    }
    return "?";
}

class FieldWorld {
public:
    /// `fieldFrame` places the ground's field in the world.
    FieldWorld(bool solved, const Frame& fieldFrame = Frame())
        : engine(new DefaultProximityDetector)
        , module(new RigidBodyModule(solved ? new KestrionSolver : nullptr))
        , m_fieldFrame(fieldFrame)
    {
        const Vector up = fieldFrame.transformToParent(Vector(0.0f, 1.0f, 0.0f));
        engine.setGravity(up * -kFieldGravity);
        engine.insert(module);
        engine.registerVolatileInteraction(ElementId::kBox, ElementId::kHeightField, RBBoxHeightFieldDetector());
        engine.registerVolatileInteraction(ElementId::kSphere, ElementId::kHeightField, RBHeightFieldSphereDetector());
        engine.registerVolatileInteraction(
            ElementId::kCapsule, ElementId::kHeightField, RBCapsuleHeightFieldDetector());
        engine.registerVolatileInteraction(
            ElementId::kConvexPolyhedron, ElementId::kHeightField, RBConvexPolyhedronHeightFieldDetector());
    }
    ~FieldWorld()
    {
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    FieldWorld(const FieldWorld&) = delete;
    FieldWorld& operator=(const FieldWorld&) = delete;

    /// The static ground: `heights` (row by row along x) over xSize by zSize, centred on the
    /// field's frame.
    RigidBody* ground(const std::vector<float>& heights, int xResolution, int zResolution, float xSize, float zSize)
    {
        m_field = std::make_unique<RBHeightFieldGeometry>(heights.data(), xResolution, zResolution, xSize, zSize);
        RigidBody* body = new RigidBody(m_fieldFrame);
        body->insertElement(new RBHeightFieldElement(m_field.get(), nullptr));
        engine.insert(body);
        return body;
    }
    /// A level ground at height 0 with cells of 1 by 1 over 10 by 10.
    RigidBody* flatGround() { return ground(std::vector<float>(11 * 11, 0.0f), 11, 11, 10.0f, 10.0f); }

    /// A body of mass 1 with one shape of about half a unit's reach, at `local` in the field's
    /// frame, turned by `turn` (a rotation vector in the field's frame).
    RigidBody* shape(Shape kind, const Point& local, const Vector& turn = Vector())
    {
        Frame frame(local);
        frame.rotate(turn);
        frame = m_fieldFrame.transformToParent(frame);
        RBElement* element = nullptr;
        InertiaTensor inertia(0.1f);
        switch (kind) {
        case Shape::Box:
            m_boxes.push_back(std::make_unique<RBBoxGeometry>(Point(boxHalf)));
            element = new RBBoxElement(m_boxes.back().get(), nullptr);
            inertia = boxInertia(boxHalf);
            break;
        case Shape::Sphere:
            m_spheres.push_back(std::make_unique<RBSphereGeometry>(kRadius));
            element = new RBSphereElement(m_spheres.back().get(), nullptr);
            inertia = InertiaTensor(0.4f * kRadius * kRadius);
            break;
        case Shape::Capsule:
            m_capsules.push_back(std::make_unique<RBCapsuleGeometry>(kCapsuleExtent, kCapsuleRadius));
            element = new RBCapsuleElement(m_capsules.back().get(), nullptr);
            inertia = boxInertia(Vector(kCapsuleExtent.getX() + kCapsuleRadius, kCapsuleRadius, kCapsuleRadius));
            break;
        case Shape::Polyhedron:
            m_polyhedra.push_back(makeBlock());
            element = new RBConvexPolyhedronElement(m_polyhedra.back().get(), nullptr);
            inertia = boxInertia(kBlockHalf);
            break;
        }
        RigidBody* body = new RigidBody(frame, 1.0f, inertia);
        body->insertElement(element);
        engine.insert(body);
        m_shapes.push_back({body, kind, kind == Shape::Box ? boxHalf : kBlockHalf});
        return body;
    }

    /// How far the shape's lowest point lies above the level ground at height 0, along the
    /// field's up axis: measured from the shape's own geometry, not from any detector.
    float gap(const RigidBody* body) const
    {
        const Frame local = m_fieldFrame.transformToLocal(body->getFrame());
        float lowest = 3.4e38f;
        const auto reach = [&](const Point& p, float radius) {
            lowest = std::min(lowest, local.transformToParent(p).getY() - radius);
        };
        const Entry& entry = entryOf(body);
        switch (entry.kind) {
        case Shape::Box:
        case Shape::Polyhedron: {
            const Vector half = entry.half;
            for (int k = 0; k < 8; ++k)
                reach(Point(k & 4 ? half.getX() : -half.getX(), k & 2 ? half.getY() : -half.getY(),
                          k & 1 ? half.getZ() : -half.getZ()),
                    0.0f);
            break;
        }
        case Shape::Sphere:
            reach(Point(), kRadius);
            break;
        case Shape::Capsule:
            reach(Point(kCapsuleExtent), kCapsuleRadius);
            reach(Point() - kCapsuleExtent, kCapsuleRadius);
            break;
        }
        return lowest;
    }

    void step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            engine.simulate(kFieldStep);
    }
    /// Steps until the body sleeps, at most `limit` steps; the number taken.
    int stepUntilAsleep(const RigidBody* body, int limit)
    {
        int steps = 0;
        while (body->isActive() && steps < limit) {
            step();
            ++steps;
        }
        return steps;
    }

    /// The contact rows the last step handed on.
    std::vector<RBContactConstraint*> rows() const
    {
        std::vector<RBContactConstraint*> contacts;
        for (RBConstraint* row : module->getSolvedConstraints())
            if (row->hasCapability(ClassId::kRBContactConstraint))
                contacts.push_back(static_cast<RBContactConstraint*>(row));
        return contacts;
    }

    /// The field's up axis in the world.
    Vector up() const { return m_fieldFrame.transformToParent(Vector(0.0f, 1.0f, 0.0f)); }
    RBHeightFieldGeometry* field() const { return m_field.get(); }

    static constexpr float kRadius = 0.5f;
    static constexpr float kCapsuleRadius = 0.3f;
    inline static const Vector kCapsuleExtent {0.6f, 0.0f, 0.0f};
    inline static const Vector kBoxHalf {0.5f, 0.5f, 0.5f};
    /// The polyhedron: a block of these half sizes, built from its faces.
    inline static const Vector kBlockHalf {0.6f, 0.4f, 0.5f};

    /// The half sizes of the boxes made from now on.
    Vector boxHalf = kBoxHalf;

    Engine engine;
    RigidBodyModule* module;

private:
    static InertiaTensor boxInertia(const Vector& half)
    {
        const float xx = 4 * half.getX() * half.getX(), yy = 4 * half.getY() * half.getY(),
                    zz = 4 * half.getZ() * half.getZ();
        return InertiaTensor((yy + zz) / 12.0f, (xx + zz) / 12.0f, (xx + yy) / 12.0f);
    }
    static std::unique_ptr<RBConvexPolyhedronGeometry> makeBlock()
    {
        // Vertex k has + on x for bit 2, on y for bit 1, on z for bit 0; faces wind
        // counter-clockwise seen from outside.
        Point points[8];
        for (int k = 0; k < 8; ++k)
            points[k] = Point(k & 4 ? kBlockHalf.getX() : -kBlockHalf.getX(),
                k & 2 ? kBlockHalf.getY() : -kBlockHalf.getY(), k & 1 ? kBlockHalf.getZ() : -kBlockHalf.getZ());
        const int faces[]
            = {0, 1, 3, 2, -1, 4, 6, 7, 5, -1, 0, 4, 5, 1, -1, 2, 3, 7, 6, -1, 0, 2, 6, 4, -1, 1, 5, 7, 3, -1};
        return std::make_unique<RBConvexPolyhedronGeometry>(points, 8, faces, sizeof(faces) / sizeof(faces[0]));
    }
    struct Entry {
        const RigidBody* body;
        Shape kind;
        Vector half; // of a box or the block
    };
    const Entry& entryOf(const RigidBody* body) const
    {
        for (const Entry& entry : m_shapes)
            if (entry.body == body)
                return entry;
        return m_shapes.front();
    }

    Frame m_fieldFrame;
    std::vector<Entry> m_shapes;
    // Shared by the elements, which `destroyAll` deletes before these go.
    std::unique_ptr<RBHeightFieldGeometry> m_field;
    std::vector<std::unique_ptr<RBBoxGeometry>> m_boxes;
    std::vector<std::unique_ptr<RBSphereGeometry>> m_spheres;
    std::vector<std::unique_ptr<RBCapsuleGeometry>> m_capsules;
    std::vector<std::unique_ptr<RBConvexPolyhedronGeometry>> m_polyhedra;
};

} // namespace kvr::test

namespace kvr::test {

/// A grid detector whose protected members a test may call. Registered as a prototype, it
/// makes probes of its own kind, and the latest one inserted is `last()`.
template <class Detector> class DetectorProbe : public Detector {
public:
    Item* createNewInstance() const override { return new DetectorProbe; }
    ~DetectorProbe() override
    {
        if (s_last == this)
            s_last = nullptr;
    }
    static DetectorProbe* last() { return s_last; }

    using Detector::closestPoints;
    using Detector::getClosest;

protected:
    void onInsert() override
    {
        Detector::onInsert();
        s_last = this;
    }

private:
    inline static DetectorProbe* s_last = nullptr;
};

/// The edge walk of a box or polyhedron detector, open to tests.
template <class Detector> class EdgeProbe : public Detector {
public:
    Item* createNewInstance() const override { return new EdgeProbe; }
    ~EdgeProbe() override
    {
        if (s_last == this)
            s_last = nullptr;
    }
    static EdgeProbe* last() { return s_last; }

    using Detector::clip;
    using Detector::handleEdge;

protected:
    void onInsert() override
    {
        Detector::onInsert();
        s_last = this;
    }

private:
    inline static EdgeProbe* s_last = nullptr;
};

} // namespace kvr::test
