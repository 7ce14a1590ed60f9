#pragma once

// One world with every module, built as an application builds it, through the public headers: a
// ground of triangles with boxes, spheres and a chain of joints on it, a ragdoll read from the
// bundled scene, a car driving a circle, a sphere, a box and a line sensor, shape casts looking
// down, and a hanging cloth of verlet particles. A seeded churn inserts, removes, clones and
// destroys bodies step by step, and handlers of queued events destroy what they are told of.

#include "character/kvr_bone.h"
#include "character/kvr_character.h"
#include "character/kvr_charactermodule.h"
#include "kvr_defaultproximitydetector.h"
#include "kvr_engine.h"
#include "kvr_eventhandler.h"
#include "kvr_memorymanager.h"
#include "reader/kvr_readermodule.h"
#include "rigidbody/kvr_inertiatensor.h"
#include "rigidbody/kvr_kestrionsolver.h"
#include "rigidbody/kvr_rbballjoint.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbbrokenjointevent.h"
#include "rigidbody/kvr_rbhingejoint.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbmotionevent.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/kvr_rbtrianglemeshgeometry.h"
#include "rigidbody/kvr_rigidbody.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "sensor/kvr_boxsensor.h"
#include "sensor/kvr_linesensor.h"
#include "sensor/kvr_sensorevents.h"
#include "sensor/kvr_sensormodule.h"
#include "sensor/kvr_spheresensor.h"
#include "serialize/kvr_serializemodule.h"
#include "shapecast/kvr_shapecast.h"
#include "shapecast/kvr_shapecastelement.h"
#include "shapecast/kvr_shapecastevent.h"
#include "shapecast/kvr_shapecastmodule.h"
#include "vehicle/kvr_vcar.h"
#include "vehicle/kvr_vehiclemodule.h"
#include "vehicle/kvr_vgearbox.h"
#include "vehicle/kvr_vmotor.h"
#include "verlet/kvr_vltiterativesolver.h"
#include "verlet/kvr_vltlinearconstraint.h"
#include "verlet/kvr_vltmodule.h"
#include "verlet/kvr_vltobject.h"

#include <cmath>
#include <random>
#include <vector>

namespace kvr::test {

constexpr float kWorldStep = 1.0f / 60.0f; // seconds
constexpr float kWorldGravity = 9.81f; // m/s^2, down the y axis

/// Finite in every coordinate.
inline bool isFinite(const Vector& v)
{
    return std::isfinite(v.getX()) && std::isfinite(v.getY()) && std::isfinite(v.getZ());
}
inline bool isFinite(const Point& p) { return isFinite(Vector(p.getX(), p.getY(), p.getZ())); }

/// An engine with every module, in the order an application would insert them.
struct ModularEngine {
    ModularEngine()
        : engine(new DefaultProximityDetector)
    {
        engine.setGravity(kWorldGravity);
        engine.insert(reader);
        engine.insert(rigidBodies);
        engine.insert(new CharacterModule);
        engine.insert(new VehicleModule);
        engine.insert(new SensorModule);
        engine.insert(new ShapeCastModule);
        engine.insert(new VLTModule(new VLTIterativeSolver));
        engine.insert(serializer);
    }
    ~ModularEngine()
    {
        engine.destroyAll();
        MemoryManager::flush(0);
    }
    ModularEngine(const ModularEngine&) = delete;
    ModularEngine& operator=(const ModularEngine&) = delete;

    template <class T> std::vector<T*> itemsOf(unsigned int classId) const
    {
        std::vector<T*> found;
        for (Item* item : engine.getItems())
            if (item->hasCapability(classId))
                found.push_back(static_cast<T*>(item));
        return found;
    }
    /// True when every body, character bone, car and particle of the engine is where a number says.
    bool isSound() const
    {
        for (RigidBody* body : itemsOf<RigidBody>(ClassId::kRigidBody))
            if (!isFinite(body->getOrigin()) || !isFinite(body->getVelocity()) || !isFinite(body->getAngularVelocity()))
                return false;
        for (Character* character : itemsOf<Character>(ClassId::kCharacter))
            for (Bone* bone : character->getBones())
                if (!isFinite(bone->getAbsoluteFrame().getOrigin()))
                    return false;
        for (VLTObject* cloth : itemsOf<VLTObject>(ClassId::kVLTObject))
            for (unsigned int i = 0; i < cloth->getNumParticles(); ++i)
                if (!isFinite(cloth->getParticlePosition(i)))
                    return false;
        return true;
    }

    Engine engine;
    ReaderModule* reader = new ReaderModule;
    RigidBodyModule* rigidBodies = new RigidBodyModule(new KestrionSolver);
    SerializeModule* serializer = new SerializeModule;
};

/// The whole world. Shapes and materials are items of the engine, so that `destroyAll` deletes
/// them after the bodies and a saved file carries them.
class SoakWorld : public ModularEngine {
public:
    static constexpr float kGroundSize = 60.0f; // m, a square centred on the origin
    static constexpr int kGroundCells = 12; // along each side, two triangles each
    static constexpr float kFallLimit = -20.0f; // m: a body below this has left the ground and goes
    static constexpr unsigned int kMostChurnBodies = 24;

    explicit SoakWorld(unsigned int seed)
        : m_random(seed)
    {
        buildGround();
        readRagdoll();
        buildJointChain(Point(6, 1, -6));
        buildCar();
        buildSensors();
        buildCasts();
        buildCloth(Point(-8, 4, 8));
    }

    /// One step, with the churn of the step before it: a few random insertions, removals,
    /// clones and destructions of the bodies that the churn owns.
    void step()
    {
        churn();
        engine.simulate(kWorldStep);
        ++m_steps;
    }
    /// Destroys every body the churn made, so that the world is back to its fixed part.
    void clearChurn()
    {
        for (RigidBody* body : m_churn)
            engine.destroy(body);
        m_churn.clear();
        for (RigidBody* body : m_removed)
            delete body;
        m_removed.clear();
        for (Character* character : m_characterClones)
            engine.destroy(character);
        m_characterClones.clear();
        for (Entity* part : m_partClones)
            engine.destroy(part);
        m_partClones.clear();
        if (m_pairJoint) {
            engine.destroy(m_pairJoint);
            engine.destroy(m_pair[0]);
            if (!engine.destroy(m_pair[1]))
                delete m_pair[1];
            m_pairJoint = nullptr;
            m_pairBodyOut = false;
        }
    }
    /// Everything, the churn first: a joint of the churn must leave before its bodies, and the
    /// bodies the churn holds outside the engine are deleted too.
    void destroyAll()
    {
        clearChurn();
        engine.destroyAll();
    }
    /// Everything goes while the handlers, members of this world, still live: taking the
    /// sensors out hands them their leave events.
    ~SoakWorld()
    {
        clearChurn();
        engine.destroyAll();
    }

    VCar* car() const { return m_car; }
    Character* ragdoll() const { return m_ragdoll; }
    unsigned int sensorEvents() const { return m_sensorLog.events; }
    unsigned int castEvents() const { return m_castHandler.events; }
    unsigned int destroyedByHandlers() const { return m_castHandler.destroyed + m_motionHandler.destroyed; }
    unsigned int brokenJoints() const { return m_jointHandler.broken; }
    const std::vector<RigidBody*>& churnBodies() const { return m_churn; }

private:
    /// Counts the sensor events. They arrive during the step, when nothing may be inserted or
    /// removed, so it only counts.
    struct SensorLog : EventHandler {
        void handleEvent(Event* event) override
        {
            if (event->hasCapability(ClassId::kSensorEnterEvent) || event->hasCapability(ClassId::kSensorLeaveEvent))
                ++events;
        }
        unsigned int events = 0;
    };
    /// A cast's events are queued to the end of the step, where a handler may destroy items: it
    /// destroys now and then the churn body that the cast hit. A cast's results name the element
    /// it hit without keeping it, so the element is looked for among the churn's before anything
    /// is read from it: another cast's handler may have destroyed it in the same delivery.
    struct CastHandler : EventHandler {
        void handleEvent(Event* event) override
        {
            if (!event->hasCapability(ClassId::kShapeCastEvent))
                return;
            ++events;
            ShapeCast* cast = static_cast<ShapeCastEvent*>(event)->getSource();
            RigidBody* hit = cast->hasContact() ? world->churnBodyOf(cast->getRemoteElement()) : nullptr;
            if (hit && (world->m_random() % kOneIn) == 0) {
                world->forgetChurn(hit);
                world->engine.destroy(hit);
                ++destroyed;
            }
        }
        static constexpr unsigned int kOneIn = 8;
        SoakWorld* world = nullptr;
        unsigned int events = 0;
        unsigned int destroyed = 0;
    };
    /// Motion events are queued too: a churn body that fell off the ground is destroyed here.
    struct MotionHandler : EventHandler {
        void handleEvent(Event* event) override
        {
            if (!event->hasCapability(ClassId::kRBMotionEvent))
                return;
            RigidBody* body = static_cast<RBMotionEvent*>(event)->getSource();
            if (body->getOrigin().getY() < kFallLimit && world->ownsChurn(body)) {
                world->forgetChurn(body);
                world->engine.destroy(body);
                ++destroyed;
            }
        }
        SoakWorld* world = nullptr;
        unsigned int destroyed = 0;
    };
    /// A broken joint of the chain is destroyed by its handler, which hears of the break when the
    /// next step begins.
    struct JointHandler : EventHandler {
        void handleEvent(Event* event) override
        {
            if (event->hasCapability(ClassId::kRBBrokenJointEvent)) {
                world->engine.destroy(static_cast<RBBrokenJointEvent*>(event)->getSource());
                ++broken;
            }
        }
        SoakWorld* world = nullptr;
        unsigned int broken = 0;
    };

    template <class T> T* own(T* item)
    {
        engine.insert(item);
        return item;
    }

    void buildGround()
    {
        // A grid of cells with a gentle wave, so that contacts find sloped triangles.
        std::vector<Point> vertices;
        std::vector<int> indices;
        constexpr int kSide = kGroundCells + 1;
        constexpr float kCell = kGroundSize / kGroundCells;
        constexpr float kWave = 0.2f; // m
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i)
                vertices.emplace_back(i * kCell - kGroundSize / 2, kWave * std::sin(0.7f * i) * std::cos(0.5f * j),
                    j * kCell - kGroundSize / 2);
        for (int j = 0; j < kGroundCells; ++j) {
            for (int i = 0; i < kGroundCells; ++i) {
                const int a = j * kSide + i, b = a + 1, c = a + kSide, d = c + 1;
                // Wound so that the normals point up.
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
        }
        m_mesh = own(new RBTriangleMeshGeometry(
            vertices.data(), unsigned(vertices.size()), indices.data(), unsigned(indices.size() / 3)));
        m_material = own(new RBMaterial(0.8f, 0.7f, 0.1f));
        m_boxShape = own(new RBBoxGeometry(Point(0.25f, 0.25f, 0.25f)));
        m_ballShape = own(new RBSphereGeometry(0.3f));
        auto* ground = new RigidBody(Frame());
        ground->insertElement(new RBTriangleMeshElement(m_mesh, m_material));
        engine.insertNamedItem(ground, "ground");
    }

    void readRagdoll()
    {
        reader->loadXMLFromFile(KVR_EXAMPLE_SCENES "/ragdoll.xml");
        m_ragdoll = static_cast<Character*>(engine.find("ragdoll"));
    }

    RigidBody* box(const Point& at)
    {
        auto* body = new RigidBody(Frame(at), 1.0f, InertiaTensor(1.0f / 24.0f)); // 1 kg cube of 0.5 m
        body->insertElement(new RBBoxElement(m_boxShape, m_material));
        return body;
    }
    RigidBody* ball(const Point& at)
    {
        auto* body = new RigidBody(Frame(at), 1.0f, InertiaTensor(0.036f)); // 2/5 m r^2
        body->insertElement(new RBSphereElement(m_ballShape, m_material));
        return body;
    }

    void buildJointChain(const Point& top)
    {
        // Hung from a static post: a ball joint, then hinges, the last one breakable.
        constexpr int kLinks = 4;
        constexpr float kLink = 0.6f;
        auto* post = new RigidBody(Frame(top + Vector(0, kLink, 0)));
        post->insertElement(new RBBoxElement(m_boxShape, m_material));
        engine.insert(post);
        RigidBody* previous = post;
        m_jointHandler.world = this;
        for (int i = 0; i < kLinks; ++i) {
            RigidBody* link = own(box(top + Vector(kLink * i, 0, 0)));
            const Point anchor = top + Vector(kLink * i, kLink / 2, 0);
            if (i == 0) {
                engine.insert(new RBBallJoint(previous, link, anchor, true));
            } else {
                auto* hinge = new RBHingeJoint(previous, link, anchor, Direction(0, 0, 1, true), true);
                if (i == kLinks - 1) {
                    hinge->setJointEventHandler(&m_jointHandler);
                    hinge->setLinearBreakThreshold(kBreakingImpulse);
                }
                engine.insert(hinge);
            }
            previous = link;
        }
    }

    void buildCar()
    {
        // A 1200 kg car driving a slow circle about the origin's side of the ground.
        const Matrix inertia(1500, 0, 0, 0, 1800, 0, 0, 0, 500); // kg m^2
        auto* car = new VCar(Frame(Point(-12, 0.6f, -12)), 1200.0f, inertia);
        const Vector up(0, 1, 0);
        car->setFrontAxis(Point(0, 0, 1.3f), Vector(0.8f, 0, 0), up);
        car->setRearAxis(Point(0, 0, -1.3f), Vector(0.8f, 0, 0), up);
        car->setDrive(VCar::kRearWheelDrive);
        car->updateConnections();
        car->getGearbox()->setGear(1);
        car->getGearbox()->setClutch(1.0f);
        car->getMotor()->setInput(0.15f);
        car->setSteeringAngle(0.35f); // rad
        engine.insertNamedItem(car, "car");
        m_car = car;
    }

    void buildSensors()
    {
        m_sensorLog = SensorLog();
        auto* sphere = new SphereSensor(2.0f, Frame(Point(0, 0.5f, 0)));
        auto* boxSensor = new BoxSensor(Point(3, 1, 3), Frame(Point(4, 0.5f, 4)));
        auto* line = new LineSensor(10.0f, Frame(Point(-5, 0.3f, 0)));
        for (Sensor* sensor :
            {static_cast<Sensor*>(sphere), static_cast<Sensor*>(boxSensor), static_cast<Sensor*>(line)}) {
            sensor->setSensorEventHandler(&m_sensorLog);
            engine.insert(sensor);
            m_sensors.push_back(sensor);
        }
    }

    void buildCasts()
    {
        m_castHandler.world = this;
        m_motionHandler.world = this;
        constexpr int kCasts = 3;
        for (int i = 0; i < kCasts; ++i) {
            auto* cast = new ShapeCast(
                Frame(Point(-3.0f + 3.0f * i, 6, 2)), Direction(0, -1, 0, true), 8.0f, ShapeCast::kClosestHit);
            cast->insertElement(new SphereShapeCastElement(0.2f));
            cast->setShapeCastEventHandler(&m_castHandler);
            engine.insert(cast);
            m_casts.push_back(cast);
        }
    }

    void buildCloth(const Point& corner)
    {
        // A square of particles hung by its top row, held together by stiff links.
        constexpr unsigned int kSide = 8;
        constexpr float kSpacing = 0.15f;
        auto* cloth = new VLTObject;
        for (unsigned int j = 0; j < kSide; ++j) {
            for (unsigned int i = 0; i < kSide; ++i) {
                const unsigned int p
                    = cloth->insertParticle(corner + Vector(kSpacing * i, 0, kSpacing * j), j == 0 ? 1e9f : 0.05f);
                if (j == 0)
                    cloth->setParticleIsActive(p, false);
                if (i > 0)
                    cloth->insertLinearConstraint(new VLTStiffLinearConstraint(cloth, p - 1, p));
                if (j > 0)
                    cloth->insertLinearConstraint(new VLTStiffLinearConstraint(cloth, p - kSide, p));
            }
        }
        engine.insert(cloth);
    }

    bool ownsChurn(const Entity* entity) const
    {
        for (RigidBody* body : m_churn)
            if (body == entity)
                return true;
        return false;
    }
    /// The churn body that owns the element, found by address alone; null for any other.
    RigidBody* churnBodyOf(const Element* element) const
    {
        for (RigidBody* body : m_churn)
            for (Element* part = body->getElements().getFirst(); part; part = part->getNextInList())
                if (part == element)
                    return body;
        return nullptr;
    }
    void forgetChurn(RigidBody* body)
    {
        for (std::size_t i = 0; i < m_churn.size(); ++i) {
            if (m_churn[i] == body) {
                m_churn[i] = m_churn.back();
                m_churn.pop_back();
                return;
            }
        }
    }

    float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(m_random); }
    unsigned int pick(std::size_t count) { return unsigned(m_random() % count); }

    void churn()
    {
        // Each kind of change has its own chance in each step.
        const unsigned int roll = unsigned(m_random() % kRollRange);
        if (roll < kInsertChance && m_churn.size() < kMostChurnBodies) {
            const Point at(uniform(-6, 6), uniform(2, 5), uniform(-6, 6));
            RigidBody* body = (m_random() & 1) ? box(at) : ball(at);
            body->setMotionEventHandler(&m_motionHandler);
            m_churn.push_back(own(body));
        } else if (roll < kRemoveChance && !m_churn.empty()) {
            // Removed, kept aside for a while, then inserted again where it was.
            const unsigned int i = pick(m_churn.size());
            engine.remove(m_churn[i]);
            m_removed.push_back(m_churn[i]);
            m_churn[i] = m_churn.back();
            m_churn.pop_back();
        } else if (roll < kReinsertChance && !m_removed.empty()) {
            const unsigned int i = pick(m_removed.size());
            m_churn.push_back(own(m_removed[i]));
            m_removed[i] = m_removed.back();
            m_removed.pop_back();
        } else if (roll < kCloneChance && !m_churn.empty() && m_churn.size() < kMostChurnBodies) {
            RigidBody* original = m_churn[pick(m_churn.size())];
            auto* copy = static_cast<RigidBody*>(original->clone());
            copy->translate(Vector(0, 1, 0));
            m_churn.push_back(own(copy));
        } else if (roll < kDestroyChance && !m_churn.empty()) {
            const unsigned int i = pick(m_churn.size());
            engine.destroy(m_churn[i]);
            m_churn[i] = m_churn.back();
            m_churn.pop_back();
        } else if (roll < kJointChance) {
            churnJointedPair();
        } else if (roll < kPartChance) {
            churnParts();
        } else if (roll < kCharacterChance) {
            // A second ragdoll comes and goes.
            if (m_characterClones.empty()) {
                auto* copy = m_ragdoll->clone(&engine);
                if (copy) {
                    copy->translate(Vector(uniform(-4, 4), 2, uniform(-4, 4)));
                    m_characterClones.push_back(own(copy));
                }
            } else {
                engine.destroy(m_characterClones.back());
                m_characterClones.pop_back();
            }
        }
    }

    /// Two boxes joined by a hinge come, one of them is taken out and put back while the joint
    /// stays, and they go again: the joint first, since it refers to the bodies.
    void churnJointedPair()
    {
        if (m_pairJoint == nullptr) {
            const Point at(uniform(-6, 6), uniform(2, 4), uniform(-6, 6));
            m_pair[0] = own(box(at));
            m_pair[1] = own(box(at + Vector(0.6f, 0, 0)));
            m_pairJoint
                = own(new RBHingeJoint(m_pair[0], m_pair[1], at + Vector(0.3f, 0, 0), Direction(0, 1, 0, true), true));
        } else if (!m_pairBodyOut) {
            engine.remove(m_pair[1]);
            m_pairBodyOut = true;
        } else if (m_pair[1]->getEngine() == nullptr) {
            engine.insert(m_pair[1]);
        } else {
            engine.destroy(m_pairJoint);
            engine.destroy(m_pair[0]);
            engine.destroy(m_pair[1]);
            m_pairJoint = nullptr;
            m_pairBodyOut = false;
        }
    }
    /// A copy of a sensor, a cast or the car comes or goes; or the car leaves and comes back.
    void churnParts()
    {
        if (!m_partClones.empty()) {
            engine.destroy(m_partClones.back());
            m_partClones.pop_back();
            return;
        }
        switch (m_random() % 4) {
        case 0:
            m_partClones.push_back(own(static_cast<Entity*>(m_sensors[pick(m_sensors.size())]->clone())));
            break;
        case 1:
            m_partClones.push_back(own(static_cast<Entity*>(m_casts[pick(m_casts.size())]->clone())));
            break;
        case 2: {
            auto* copy = static_cast<VCar*>(m_car->clone());
            copy->translate(Vector(0, 0, 6));
            m_partClones.push_back(own(copy));
            break;
        }
        default:
            // A removed item loses its name; the car comes back under its own.
            engine.remove(m_car);
            engine.insertNamedItem(m_car, "car");
            break;
        }
    }

    static constexpr unsigned int kRollRange = 1000;
    static constexpr unsigned int kInsertChance = 60;
    static constexpr unsigned int kRemoveChance = kInsertChance + 15;
    static constexpr unsigned int kReinsertChance = kRemoveChance + 15;
    static constexpr unsigned int kCloneChance = kReinsertChance + 15;
    static constexpr unsigned int kDestroyChance = kCloneChance + 40;
    static constexpr unsigned int kJointChance = kDestroyChance + 6;
    static constexpr unsigned int kPartChance = kJointChance + 6;
    static constexpr unsigned int kCharacterChance = kPartChance + 4;
    /// Less than a step's share of the weight of the link that the joint holds (1 kg g dt), so
    /// that it breaks soon and its handler destroys it.
    static constexpr float kBreakingImpulse = 0.1f; // N s

    std::mt19937 m_random;
    RBTriangleMeshGeometry* m_mesh = nullptr;
    RBMaterial* m_material = nullptr;
    RBBoxGeometry* m_boxShape = nullptr;
    RBSphereGeometry* m_ballShape = nullptr;
    Character* m_ragdoll = nullptr;
    VCar* m_car = nullptr;
    SensorLog m_sensorLog;
    CastHandler m_castHandler;
    MotionHandler m_motionHandler;
    JointHandler m_jointHandler;
    std::vector<RigidBody*> m_churn;
    std::vector<RigidBody*> m_removed;
    std::vector<Character*> m_characterClones;
    std::vector<Sensor*> m_sensors;
    std::vector<ShapeCast*> m_casts;
    std::vector<Entity*> m_partClones;
    RigidBody* m_pair[2] = {};
    RBHingeJoint* m_pairJoint = nullptr;
    bool m_pairBodyOut = false;
    unsigned int m_steps = 0;
};

} // namespace kvr::test
