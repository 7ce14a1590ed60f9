#include "rigidbody/kvr_rigidbodymodule.h"

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_eventhandler.h"
#include "kvr_flushableobjectagent.h"
#include "kvr_materialinteraction.h"
#include "kvr_profiler.h"
#include "kvr_remotedebug.h"
#include "math/kvr_finite.h"
#include "math/kvr_valuecheck.h"
#include "platform/kvr_platform.h"
#include "reader/kvr_readerclassids.h"
#include "rigidbody/collision/kvr_rbdetectorregistry.h"
#include "rigidbody/kvr_rbcollisiondetector.h"
#include "rigidbody/kvr_rbcontactconstraint.h"
#include "rigidbody/kvr_rbcontactevent.h"
#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rbjoint.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbsolveconstraintsevent.h"
#include "rigidbody/kvr_rbsolver.h"
#include "rigidbody/kvr_rigidbody.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kvr {

namespace {

/// The pool keeps this many free rows for the next step's contacts ...
constexpr unsigned int kPooledRowsKept = 4;
/// ... and frees at most this many more in one step, so that a scene that loses its contacts
/// gives the memory back over a few steps instead of all at once.
constexpr unsigned int kPooledRowsFreedPerStep = 2;
/// The name under which the viewer shows the contact-row pool.
constexpr const char* kPoolName = "Constraint Pool";
/// Profiler section of the solve.
constexpr unsigned int kSolveSection = 5;

/// The bodies of the solve, and the sleeping or static bodies that the rows touch, which join
/// them. Process-wide: the solve phases of two engines run one at a time.
ScratchContainer<Set<RigidBody*>> s_solveSet;
ScratchContainer<Set<RigidBody*>> s_touchedBodies;
/// Up to this many touched bodies join the solve's bodies one by one rather than in a merge.
constexpr unsigned int kTouchedBodiesInsertedAlone = 4;

/// A step that gives more rows than this asks for the rows of the last step ahead of their
/// producers: a smaller world stays in the caches from one step to the next, and asking would
/// only cost instructions.
constexpr unsigned int kFetchedWorld = 8192;
/// How many rows ahead of the one given a step asks for the rows of the last step: about four
/// producers of four rows each, so that each finds its rows of the last step in the caches.
constexpr unsigned int kLastRowsFetchedAhead = 16;
/// How many rows ahead the walk for the solve's bodies asks for the bytes of a row that name its
/// bodies, which lie there in every kind of row: where the row class keeps its two body pointers,
/// so these move with that class's fields (a wrong place costs only the time saved). The walk
/// takes a few nanoseconds a row, less than a line takes to come, so the bytes are asked for far
/// ahead: at 32 rows the walk still waited on many of them.
constexpr unsigned int kBodiesFetchedAhead = 64;
constexpr unsigned int kRowBodiesFrom = 56;
constexpr unsigned int kRowBodiesTo = 72;

/// Adds `row` to the step's `rows` in a large world. Its rows come in the order of the last
/// step's, and each producer reads its rows of the last step before it gives them again: as the
/// row at place p comes, the one that came some producers later in the last step is asked for.
/// The solved rows hold the last step's rows as first, last, second-to-last, ..., second, so the
/// row given at place p then lies at n - p. Out of line, so that a small world's insertion keeps
/// its few instructions.
KVR_COLD void addFetchingAhead(Array<RBConstraint*>& rows, RBConstraint* row, const Array<RBConstraint*>& solved)
{
    const unsigned int ahead = rows.getSize() + kLastRowsFetchedAhead;
    if (ahead < solved.getSize())
        platform::fetchSoon(solved[solved.getSize() - ahead], sizeof(RBContactConstraint));
    rows.add(row);
}

float combine(RigidBodyModule::MaterialOperation operation, float a, float b)
{
    switch (operation) {
    case RigidBodyModule::SUM:
        return a + b;
    case RigidBodyModule::PRODUCT:
        return a * b;
    case RigidBodyModule::MEAN:
        return (a + b) * 0.5f;
    default:
        return 0.0f;
    }
}

/// A material's values, all 0 for a missing one.
struct Nominal {
    explicit Nominal(const RBMaterial* m)
        : staticFriction(m ? m->getNominalStaticFriction() : 0.0f)
        , dynamicFriction(m ? m->getNominalDynamicFriction() : 0.0f)
        , restitution(m ? m->getNominalRestitution() : 0.0f)
    {
    }
    float staticFriction;
    float dynamicFriction;
    float restitution;
};

bool touches(const RBConstraint* row, const RigidBody* body)
{
    return row->getBody1() == body || row->getBody2() == body;
}

/// Takes out, by the array's own removal, every row with `body` on either side.
void removeRowsOf(Array<RBConstraint*>& rows, const RigidBody* body)
{
    unsigned int i = 0;
    while (i < rows.getSize()) {
        if (touches(rows[i], body))
            rows.removeIndex(i); // the last row moves here and is looked at next
        else
            ++i;
    }
}

} // namespace

MaterialInteractionTable::~MaterialInteractionTable()
{
    for (unsigned int b = 0; b < getBucketCount(); ++b)
        if (const Set<MaterialInteraction*>* bucket = getBucketSet(b))
            for (MaterialInteraction* record : *bucket)
                delete record;
}

// --- Life ------------------------------------------------------------------------------------

RigidBodyModule::RigidBodyModule()
    : RigidBodyModule(nullptr)
{
}

RigidBodyModule::RigidBodyModule(RBSolver* solver)
    : m_solver(solver)
    , m_materialInteractions(KVR_NEW MaterialInteractionTable)
{
    if (!m_materialInteractions)
        KVR_ERROR("Out of memory for the table of material pairs");
    if (m_solver)
        m_solver->setRigidBodyModule(this);
    createDBGInformation();
    m_nextModule = s_firstModule;
    s_firstModule = this;
}

RigidBodyModule* RigidBodyModule::s_firstModule = nullptr;

void RigidBodyModule::forgetDeletedAnchor(const RigidBody* body)
{
    for (RigidBodyModule* module = s_firstModule; module; module = module->m_nextModule)
        if (module->m_worldAnchor == body)
            module->m_worldAnchor = nullptr;
}

RigidBodyModule::~RigidBodyModule()
{
    leaveEngines();
    // Still held after leaving: its engine was deleted first and forgot it, so nothing else will.
    deleteForgottenAnchor();
    for (RigidBodyModule** link = &s_firstModule; *link; link = &(*link)->m_nextModule)
        if (*link == this) {
            *link = m_nextModule;
            break;
        }
    KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, removeChild(this, &m_pool, RemoteDebug::kRowMask));
    RemoteDebug::removeObject(&m_pool, RemoteDebug::kRowMask);
    if (m_solver)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, m_solver, RemoteDebug::kObjectMask));
    delete m_materialInteractions;
    delete m_solver;
}

void RigidBodyModule::createDBGInformation()
{
    announce(RemoteDebug::kPlainObject, className());
    KVR_REMOTE_PUBLISH(this, "Collision Epsilon", m_collisionEpsilon);
    KVR_REMOTE_PUBLISH(this, "Angular Damping", m_angularDamping);
    KVR_REMOTE_PUBLISH(this, "Linear Damping", m_linearDamping);
    KVR_REMOTE_PUBLISH(this, "Deactivation Timer", m_deactivationTimer);
    KVR_REMOTE_PUBLISH(this, "Rest Velocity", m_restVelocity);
    KVR_REMOTE_PUBLISH(this, "Deactivation Threshold", m_deactivationThreshold);
    KVR_REMOTE_PUBLISH(this, "Friction Operation", static_cast<unsigned int>(m_frictionOperation));
    KVR_REMOTE_PUBLISH(this, "Restitution Operation", static_cast<unsigned int>(m_restitutionOperation));
    KVR_REMOTE_PUBLISH(this, "Deactivation Flushing", m_deactivationFlushing);
    // The pool is shown under the module, and the rows given back to it under the pool.
    KVR_REMOTE_DEBUG(
        RemoteDebug::kRowMask, createObject(&m_pool, RemoteDebug::kPlainObject, kPoolName, RemoteDebug::kRowMask));
    KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, addChild(this, &m_pool, RemoteDebug::kRowMask));
    if (m_solver)
        KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, m_solver, RemoteDebug::kObjectMask));
}

// --- Settings --------------------------------------------------------------------------------

void RigidBodyModule::setCollisionEpsilon(float epsilon)
{
    if (!acceptsFinite(isFinite(epsilon), className(), "Collision epsilon"))
        return;
    m_collisionEpsilon = epsilon;
    KVR_REMOTE_REPUBLISH(this, "Collision Epsilon", m_collisionEpsilon);
}

// The dampings, the deactivation threshold and the rest velocity may be infinite: a body then stops
// within its step, always counts as calm, or never bounces. Only a value that is not a number,
// which would spread into every body, is refused; the collision epsilon and the deactivation timer,
// whose infinity gives no number either, must be finite.
void RigidBodyModule::setLinearDamping(float damping)
{
    if (!acceptsNumber(damping, className(), "Linear damping"))
        return;
    m_linearDamping = damping;
    KVR_REMOTE_REPUBLISH(this, "Linear Damping", m_linearDamping);
}

void RigidBodyModule::setAngularDamping(float damping)
{
    if (!acceptsNumber(damping, className(), "Angular damping"))
        return;
    m_angularDamping = damping;
    KVR_REMOTE_REPUBLISH(this, "Angular Damping", m_angularDamping);
}

void RigidBodyModule::setDeactivationTimer(float seconds)
{
    if (!acceptsFinite(isFinite(seconds), className(), "Deactivation timer"))
        return;
    m_deactivationTimer = seconds;
    KVR_REMOTE_REPUBLISH(this, "Deactivation Timer", m_deactivationTimer);
}

void RigidBodyModule::setDeactivationThreshold(float threshold)
{
    if (!acceptsNumber(threshold, className(), "Deactivation threshold"))
        return;
    m_deactivationThreshold = threshold;
    KVR_REMOTE_REPUBLISH(this, "Deactivation Threshold", m_deactivationThreshold);
}

void RigidBodyModule::setRestVelocity(float velocity)
{
    if (!acceptsNumber(velocity, className(), "Rest velocity"))
        return;
    m_restVelocity = velocity;
    KVR_REMOTE_REPUBLISH(this, "Rest Velocity", m_restVelocity);
}

void RigidBodyModule::setFrictionOperation(MaterialOperation operation)
{
    m_frictionOperation = operation;
    KVR_REMOTE_REPUBLISH(this, "Friction Operation", static_cast<unsigned int>(m_frictionOperation));
}

void RigidBodyModule::setRestitutionOperation(MaterialOperation operation)
{
    m_restitutionOperation = operation;
    KVR_REMOTE_REPUBLISH(this, "Restitution Operation", static_cast<unsigned int>(m_restitutionOperation));
}

void RigidBodyModule::setDeactivationFlushing(bool flushing)
{
    m_deactivationFlushing = flushing;
    KVR_REMOTE_REPUBLISH(this, "Deactivation Flushing", m_deactivationFlushing);
}

// --- Materials -------------------------------------------------------------------------------

void RigidBodyModule::setMaterialProperties(
    RBMaterial* m1, RBMaterial* m2, float dynamicFriction, float staticFriction, float restitution)
{
    if (!m_materialInteractions)
        m_materialInteractions = KVR_NEW MaterialInteractionTable;
    if (!m_materialInteractions) {
        KVR_ERROR("Out of memory for the table of material pairs: the pair keeps its nominal values");
        return;
    }
    MaterialInteraction* record = m_materialInteractions->findPair(m1, m2);
    if (!record) {
        record = KVR_NEW MaterialInteraction(m1, m2);
        if (!record) {
            KVR_ERROR("Out of memory for a material pair: the pair keeps its nominal values");
            return;
        }
        if (!m_materialInteractions->insert(record)) {
            delete record;
            return;
        }
    }
    record->dynamicFriction = dynamicFriction;
    record->staticFriction = staticFriction;
    record->restitution = restitution;
}

void RigidBodyModule::unsetMaterialProperties(RBMaterial* m1, RBMaterial* m2)
{
    MaterialInteraction* record = m_materialInteractions ? m_materialInteractions->findPair(m1, m2) : nullptr;
    if (record) {
        m_materialInteractions->remove(record);
        delete record;
    }
}

void RigidBodyModule::getMaterialProperties(
    const RBMaterial* m1, const RBMaterial* m2, float* dynamicFriction, float* staticFriction, float* restitution) const
{
    if (const MaterialInteraction* record
        = m_materialInteractions ? m_materialInteractions->findPair(m1, m2) : nullptr) {
        *dynamicFriction = record->dynamicFriction;
        *staticFriction = record->staticFriction;
        *restitution = record->restitution;
        return;
    }
    // An element without a material touches like one with no friction and no bounce.
    const Nominal a(m1);
    const Nominal b(m2);
    *dynamicFriction = combine(m_frictionOperation, a.dynamicFriction, b.dynamicFriction);
    *staticFriction = combine(m_frictionOperation, a.staticFriction, b.staticFriction);
    *restitution = combine(m_restitutionOperation, a.restitution, b.restitution);
}

// --- Rows ------------------------------------------------------------------------------------

void RigidBodyModule::insertConstraint(RBConstraint* row)
{
    // A producer may have given the row other bodies since the filing was made.
    forgetSolvedRowFiling();
    if (KVR_UNLIKELY(m_solvedRows.getSize() > kFetchedWorld))
        return addFetchingAhead(m_rows, row, m_solvedRows);
    m_rows.add(row);
}

void RigidBodyModule::removeConstraint(RBConstraint* row)
{
    m_rows.remove(row);
    dropSolvedRows(nullptr, row);
}

RBContactConstraint* RigidBodyModule::createContactConstraint()
{
    // A row from the pool may still be among the solved rows, and is about to get new bodies.
    forgetSolvedRowFiling();
    RBContactConstraint* row = m_pool.get();
    if (row)
        KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, removeChild(&m_pool, row, RemoteDebug::kRowMask));
    return row;
}

RBContactConstraint* RigidBodyModule::createContactConstraint(RBElement* element1, RBElement* element2)
{
    float dynamicFriction = 0.0f;
    float staticFriction = 0.0f;
    float restitution = 0.0f;
    getMaterialProperties(
        element1->getMaterial(), element2->getMaterial(), &dynamicFriction, &staticFriction, &restitution);
    forgetSolvedRowFiling();
    RBContactConstraint* row = m_pool.get();
    if (!row)
        return nullptr;
    row->setBody1(static_cast<RigidBody*>(element1->getBoundedEntity()));
    row->setBody2(static_cast<RigidBody*>(element2->getBoundedEntity()));
    row->setElement1(element1);
    row->setElement2(element2);
    row->setStaticFriction(staticFriction);
    row->setDynamicFriction(dynamicFriction);
    row->setRestitution(restitution);
    row->reset();
    KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, removeChild(&m_pool, row, RemoteDebug::kRowMask));
    return row;
}

void RigidBodyModule::destroyContactConstraint(RBContactConstraint* row)
{
    if (row)
        KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, addChild(&m_pool, row, RemoteDebug::kRowMask));
    m_pool.release(row);
}

// --- Bodies ----------------------------------------------------------------------------------

void RigidBodyModule::deleteForgottenAnchor()
{
    // An anchor made for an engine that was deleted before it is in no engine any more; it has
    // nobody but this module. Its joints forget it as it goes.
    if (m_worldAnchor && !m_worldAnchor->getEngine()) {
        RigidBody* anchor = m_worldAnchor;
        m_worldAnchor = nullptr;
        delete anchor;
    }
}

void RigidBodyModule::onInsert()
{
    Engine* engine = getEngine();
    deleteForgottenAnchor();
    registerCollisionDetectors(*engine);
    registerTagReaders();
    // Bodies inserted before the module get it now, and the active ones join the solve.
    adoptBodies(this);
    // Joints inserted ahead of their bodies, whose bodies came while the engine had no module,
    // get their blocks. A block goes in at the end of the items, which are walked by index.
    const Array<Item*>& items = engine->getItems();
    for (unsigned int i = 0; i < items.getSize(); ++i)
        if (items[i]->hasCapability(ClassId::kRBJoint))
            static_cast<RBJoint*>(items[i])->completeInsertion(this);
    for (Entity* entity : engine->getActiveEntities())
        if (entity->hasCapability(ClassId::kRigidBody))
            m_activeBodies.insert(static_cast<RigidBody*>(entity));
}

void RigidBodyModule::onRemove()
{
    Engine* engine = getEngine();
    if (m_worldAnchor) {
        // A joint of the application's may still hold the anchor: then it stays in the engine as
        // a plain static body, which the engine deletes with the rest, so the joint never refers
        // to a deleted body.
        RigidBody* anchor = m_worldAnchor;
        m_worldAnchor = nullptr;
        if (anchor->getPersistentInteractions().isEmpty())
            engine->destroy(anchor);
    }
    // The collision detectors hold contact rows from this module's pool, and would go on making
    // them through it: they leave with it, giving their rows back while it is whole. A module
    // inserted later registers its own, and the engine hands the pairs over to them again.
    for (Item* item : engine->getItems()) {
        if (!item->hasCapability(ClassId::kRigidBody))
            continue;
        for (Element* element = static_cast<RigidBody*>(item)->getElements().getFirst(); element;
             element = element->getNextInList()) {
            const Set<ElementInteraction*>& held = element->getVolatileInteractions();
            for (unsigned int i = held.getSize(); i-- > 0;)
                if (i < held.getSize() && held[i]->hasCapability(ClassId::kRBCollisionDetector))
                    engine->destroyVolatileInteraction(held[i]);
        }
    }
    unregisterCollisionDetectors(*engine);
    unregisterTagReaders();
    adoptBodies(nullptr);
    m_activeBodies.clear();
}

void RigidBodyModule::adoptBodies(RigidBodyModule* module)
{
    for (Item* item : getEngine()->getItems()) {
        if (item->hasCapability(ClassId::kRBJoint)) {
            // Joints hand their rows to the module in every step: a module that leaves, and may be
            // deleted, is forgotten, and one that comes takes the joints between rigid bodies that
            // have none.
            RBJoint* joint = static_cast<RBJoint*>(item);
            const bool betweenBodies = joint->getEntity1() && joint->getEntity1()->hasCapability(ClassId::kRigidBody)
                && joint->getEntity2() && joint->getEntity2()->hasCapability(ClassId::kRigidBody);
            if (module ? !joint->m_rigidBodyModule && betweenBodies : joint->m_rigidBodyModule == this)
                joint->m_rigidBodyModule = module;
            continue;
        }
        if (!item->hasCapability(ClassId::kRigidBody))
            continue;
        RigidBody* body = static_cast<RigidBody*>(item);
        // Another module of the same kind may have been first; leaving, take only our own.
        if (module ? !body->m_module : body->m_module == this)
            body->m_module = module;
    }
}

RigidBody* RigidBodyModule::getWorldAnchor()
{
    if (!m_worldAnchor && getEngine()) {
        m_worldAnchor = KVR_NEW RigidBody();
        if (m_worldAnchor)
            getEngine()->insert(m_worldAnchor);
    }
    return m_worldAnchor;
}

void RigidBodyModule::onItemInserted(Item* item)
{
    // A reader module that comes after this module learns of the rigid-body elements now.
    if (item->hasCapability(ClassId::kReaderModule)) {
        registerTagReaders();
        return;
    }
    if (!item->hasCapability(ClassId::kRigidBody))
        return;
    RigidBody* body = static_cast<RigidBody*>(item);
    if (m_solver)
        m_solver->bodyInserted(body);
    if (body->isActive())
        m_activeBodies.insert(body);
    // A joint inserted ahead of its bodies gets its block and this module as they come, before
    // proximity detection first pairs them. A block's insertion changes no entity's joints.
    for (EntityInteraction* interaction : body->getPersistentInteractions())
        if (interaction->hasCapability(ClassId::kRBJoint))
            static_cast<RBJoint*>(interaction)->completeInsertion(this);
}

void RigidBodyModule::onItemRemoved(Item* item)
{
    // The reader module keeps what the application registered; what modules gave, they take back.
    if (item->hasCapability(ClassId::kReaderModule)) {
        unregisterTagReadersFrom(item);
        return;
    }
    if (!item->hasCapability(ClassId::kRigidBody))
        return;
    // An anchor that someone else took out of the engine is made again when next asked for.
    if (item == m_worldAnchor)
        m_worldAnchor = nullptr;
    forgetBody(static_cast<RigidBody*>(item));
}

void RigidBodyModule::forgetBody(RigidBody* body)
{
    if (m_solver)
        m_solver->bodyRemoved(body);
    m_activeBodies.remove(body);
    // The application may delete the body as soon as this returns: nothing of the step may
    // refer to it any more, neither its rows nor, in the middle of a solve phase, the set
    // being solved or the contact being handed out.
    dropRowsOf(body);
    if (m_solveSet) {
        const int index = m_solveSet->indexOf(body);
        if (index >= 0) {
            m_solveSet->removeIndex(unsigned(index));
            if (unsigned(index) < m_solveSetCursor)
                --m_solveSetCursor;
        }
    }
    // Its queued motion events leave the engine's queue with it (`Event::getSourceItem`).
}

void RigidBodyModule::dropRowsOf(const RigidBody* body)
{
    removeRowsOf(m_rows, body);
    dropSolvedRows(body, nullptr);
    if (m_rowBeingHandedOut && touches(m_rowBeingHandedOut, body))
        m_rowBeingHandedOut = nullptr;
}

unsigned int RigidBodyModule::solvedRowBucket(const void* key) const
{
    // Fibonacci hashing of the address above its alignment; the bucket count is a power of two.
    const std::uint64_t address = reinterpret_cast<std::uintptr_t>(key) >> 4;
    const std::uint64_t mixed = address * 0x9E3779B97F4A7C15ull;
    return static_cast<unsigned int>(mixed >> 32) & (m_solvedRowBuckets.getSize() - 1);
}

void RigidBodyModule::dropSolvedRows(const RigidBody* body, const RBConstraint* row)
{
    if (m_solvedRows.isEmpty())
        return;
    // While the rows are being handed out the solved rows are still growing: scan them.
    if (m_handingOutRows) {
        closeSolvedRowGaps();
        if (row)
            m_solvedRows.remove(const_cast<RBConstraint*>(row));
        else
            removeRowsOf(m_solvedRows, body);
        return;
    }
    // One removal is met by a scan, which may well empty the rows (a ground that every contact
    // touches); a second one without a change between pays for the filing. A filing that
    // memory could not hold whole would miss rows, so the scan serves until one can.
    const bool filed = m_solvedRowLookup == kFiled || (m_solvedRowLookup == kFileNext && fileSolvedRows());
    if (!filed) {
        for (RBConstraint*& slot : m_solvedRows) {
            if (slot && (row ? slot == row : touches(slot, body))) {
                slot = nullptr;
                ++m_droppedSolvedRows;
            }
        }
        m_solvedRowLookup = kFileNext;
        return;
    }
    const void* const key = row ? static_cast<const void*>(row) : body;
    const unsigned int byRow = row ? 1u : 0u;
    for (unsigned int next = m_solvedRowBuckets[solvedRowBucket(key)]; next != 0;) {
        const SolvedRowEntry& entry = m_solvedRowFiling[next - 1];
        next = entry.next;
        if (entry.key != key || entry.byRow != byRow)
            continue;
        RBConstraint*& slot = m_solvedRows[entry.position];
        // A row filed under a body is asked again: its producer may have moved it since.
        if (slot && (row || touches(slot, body))) {
            slot = nullptr;
            ++m_droppedSolvedRows;
        }
    }
}

bool RigidBodyModule::fileSolvedRows()
{
    closeSolvedRowGaps();
    const unsigned int rows = m_solvedRows.getSize();
    m_solvedRowFiling.clear();
    m_solvedRowFiling.reserve(3 * rows);
    if (m_solvedRowFiling.getCapacity() < 3 * rows)
        return false;
    // Each row under its body 1, its body 2 when that differs, and itself.
    for (unsigned int i = 0; i < rows; ++i) {
        const RBConstraint* row = m_solvedRows[i];
        m_solvedRowFiling.add({row->getBody1(), i, 0u, 0u});
        if (row->getBody2() != row->getBody1())
            m_solvedRowFiling.add({row->getBody2(), i, 0u, 0u});
        m_solvedRowFiling.add({row, i, 0u, 1u});
    }
    if (!linkSolvedRowFiling()) {
        m_solvedRowFiling.clear();
        return false;
    }
    m_solvedRowLookup = kFiled;
    return true;
}

bool RigidBodyModule::linkSolvedRowFiling()
{
    // At least as many buckets as entries keep the chains short, and few enough that they stay
    // in the cache while the entries are chained.
    const unsigned int entries = m_solvedRowFiling.getSize();
    if (entries >= (1u << 30))
        return false;
    unsigned int buckets = 1;
    while (buckets < entries)
        buckets *= 2;
    m_solvedRowBuckets.clear();
    m_solvedRowBuckets.reserve(buckets);
    if (m_solvedRowBuckets.getCapacity() < buckets)
        return false;
    for (unsigned int i = 0; i < buckets; ++i)
        m_solvedRowBuckets.add(0u);
    for (unsigned int i = 0; i < entries; ++i) {
        SolvedRowEntry& entry = m_solvedRowFiling[i];
        unsigned int& head = m_solvedRowBuckets[solvedRowBucket(entry.key)];
        entry.next = head;
        head = i + 1;
    }
    return true;
}

void RigidBodyModule::closeSolvedRowGaps() const
{
    if (m_droppedSolvedRows == 0)
        return;
    RBConstraint** kept = m_solvedRows.begin();
    for (RBConstraint* row : m_solvedRows)
        if (row)
            *kept++ = row;
    while (m_solvedRows.getSize() > unsigned(kept - m_solvedRows.begin()))
        m_solvedRows.removeIndex(m_solvedRows.getSize() - 1);
    m_droppedSolvedRows = 0;
    m_solvedRowLookup = kScanNext;
}

void RigidBodyModule::onEntityActivated(Entity* entity)
{
    if (entity->hasCapability(ClassId::kRigidBody))
        m_activeBodies.insert(static_cast<RigidBody*>(entity));
}

void RigidBodyModule::onEntityDeactivated(Entity* entity)
{
    if (entity->hasCapability(ClassId::kRigidBody))
        m_activeBodies.remove(static_cast<RigidBody*>(entity));
}

// --- The solve phase -------------------------------------------------------------------------

void RigidBodyModule::afterInteract(float dt)
{
    if (m_constraintEventHandler) {
        RBSolveConstraintsEvent event(&m_rows, this);
        m_constraintEventHandler->handleEvent(&event);
    }

    Set<RigidBody*>& bodies = s_solveSet.get();
    m_solveSet = &bodies;
    buildSolveSet();
    const bool bodyHandlers = handOutSolveConstraintsEvents();

    Profiler::begin(kSolveSection, true);
    if (m_solver)
        m_solver->solve(&bodies, &m_rows, dt);
    Profiler::end(kSolveSection);

    bodies.clear();
    m_solveSet = nullptr;
    m_solvedRows.clear();
    m_droppedSolvedRows = 0;
    forgetSolvedRowFiling();
    m_handingOutRows = true;
    handOutSolvedRows(bodyHandlers);
    m_handingOutRows = false;
    m_pool.trim(kPooledRowsKept, kPooledRowsFreedPerStep);
}

void RigidBodyModule::buildSolveSet()
{
    // The active bodies and the sleeping or static bodies that rows touch, in one merge.
    // Most of those rows rest on one ground, which the set then holds already: the body last
    // added is not looked up again.
    Set<RigidBody*>& touched = s_touchedBodies.get();
    touched.clear();
    const RigidBody* lastTouched = nullptr;
    const auto touch = [&touched, &lastTouched](RigidBody* body) {
        if (body != lastTouched && !body->isActive()) {
            touched.insert(body);
            lastTouched = body;
        }
    };
    const unsigned int rowCount = m_rows.getSize();
    if (KVR_UNLIKELY(rowCount > kFetchedWorld)) {
        // A large world's rows and bodies are not in the caches. Only the bytes that hold a row's
        // two bodies are asked for, well ahead, and the bodies themselves a little later, once
        // those bytes have come: the walk does so little with each row that asking for whole rows
        // only fills the queue of lines on their way.
        RBConstraint* const* const rows = m_rows.getData();
        for (unsigned int i = 0; i < rowCount; ++i) {
            if (i + kBodiesFetchedAhead < rowCount) {
                platform::fetchBytes(rows[i + kBodiesFetchedAhead], kRowBodiesFrom, kRowBodiesTo);
            }
            if (i + kBodiesFetchedAhead / 2 < rowCount) {
                const RBConstraint* const nearer = rows[i + kBodiesFetchedAhead / 2];
                platform::fetchLine(nearer->getBody1());
                platform::fetchLine(nearer->getBody2());
            }
            touch(rows[i]->getBody1());
            touch(rows[i]->getBody2());
        }
    } else {
        for (const RBConstraint* row : m_rows) {
            touch(row->getBody1());
            touch(row->getBody2());
        }
    }
    // A union first makes room for twice what the set holds, so a set of many active bodies
    // would double for the few at rest that rows touch (in a large world most often the one
    // ground). Room for both is made once, with a quarter more, so that bodies waking up or
    // coming to rest on others seldom make it grow again, and those few go in one at a time.
    const Set<RigidBody*>& active = m_activeBodies.get();
    const unsigned int needed = active.getSize() + touched.getSize();
    if (m_solveSet->getCapacity() < needed)
        m_solveSet->reserve(needed + needed / 4);
    m_solveSet->insertAll(active);
    if (touched.getSize() <= kTouchedBodiesInsertedAlone) {
        for (RigidBody* body : touched)
            m_solveSet->insert(body);
    } else {
        m_solveSet->insertAll(touched);
    }
    touched.clear();
}

bool RigidBodyModule::handOutSolveConstraintsEvents()
{
    // Every body of a row is in the set, so this walk, which reads each body anyway, also finds
    // out whether a row could reach a body's contact handler. A handler called here may give
    // one to a body already passed, so after any call the rows look at their bodies.
    bool bodyHandlers = false;
    // By index, since a handler may remove a body from the set (`forgetBody` keeps the cursor).
    for (m_solveSetCursor = 0; m_solveSetCursor < m_solveSet->getSize(); ++m_solveSetCursor) {
        RigidBody* body = (*m_solveSet)[m_solveSetCursor];
        if (body->getContactEventHandler())
            bodyHandlers = true;
        if (EventHandler* handler = body->getConstraintEventHandler()) {
            bodyHandlers = true;
            RBSolveConstraintsEvent event(&m_rows, body);
            handler->handleEvent(&event);
        }
    }
    return bodyHandlers;
}

void RigidBodyModule::handOutSolvedRows(bool bodyHandlers)
{
    // The solved rows are at most the rows handed in. Room for all of them is made at once when
    // that is more than doubling would make, so that a large world's solved rows do not double
    // their way up to it and keep up to half of the last block spare (field 128: 65,536 rows in
    // 81,919 slots); a world that grows by a little still doubles, and takes a block seldom.
    const unsigned int count = m_rows.getSize();
    const unsigned int room = m_solvedRows.getCapacity();
    if (room < count)
        m_solvedRows.reserve(count > 2 * room + 1 ? count : 2 * room + 1);
    // Row 0 leaves and the last row takes its place, so the rows come out as first, last,
    // second-to-last, ..., second; the solved rows keep that order.
    if (!bodyHandlers && !m_contactEventHandler) {
        // No handler to hand a row to: the rows move over in that order without being read,
        // which in a large world saves a pass through every row and its bodies.
        if (count > 0)
            m_solvedRows.add(m_rows[0]);
        for (unsigned int i = count; i-- > 1;)
            m_solvedRows.add(m_rows[i]);
        m_rows.clear();
        return;
    }
    while (!m_rows.isEmpty()) {
        RBConstraint* row = m_rows.removeIndex(0);
        m_rowBeingHandedOut = row;
        // Most rows reach no handler: ask for the row's class only when one is set.
        if ((m_contactEventHandler || row->getBody1()->getContactEventHandler()
                || row->getBody2()->getContactEventHandler())
            && row->hasCapability(ClassId::kRBContactConstraint))
            handOutContactEvent(static_cast<RBContactConstraint*>(row));
        // A handler that removed one of the row's bodies has taken the row out of the step.
        if (m_rowBeingHandedOut)
            m_solvedRows.add(row);
    }
    m_rowBeingHandedOut = nullptr;
}

void RigidBodyModule::handOutContactEvent(RBContactConstraint* row)
{
    EventHandler* handler1 = row->getBody1()->getContactEventHandler();
    EventHandler* handler2 = row->getBody2()->getContactEventHandler();
    if (!handler1 && !handler2 && !m_contactEventHandler)
        return;
    RBContactEvent event(row->getBody1(), row->getBody2(), row->getPoint(), row->getAxis(), row->getMagnitude(),
        Vector(row->getFrictionDirection()), row->getFrictionMagnitude(), row->getElement1(), row->getElement2(),
        row->getGeometryData1(), row->getGeometryData2(), row->getExtraGeometryData1(), row->getExtraGeometryData2());
    // Each handler in turn, unless one before it removed a body of the contact.
    EventHandler* const handlers[] = {handler1, handler2, m_contactEventHandler};
    for (EventHandler* handler : handlers) {
        if (!m_rowBeingHandedOut)
            return;
        if (handler)
            handler->handleEvent(&event);
    }
}

// --- Solve-constraints event -----------------------------------------------------------------

void RBSolveConstraintsEvent::getJointConstraints(RigidBody* body, Array<RBConstraint*>* out) const
{
    for (EntityInteraction* interaction : body->getPersistentInteractions())
        if (interaction->isActive() && interaction->hasCapability(ClassId::kRBJoint))
            static_cast<RBJoint*>(interaction)->collectConstraints(out);
}

void RBSolveConstraintsEvent::getContactConstraints(RigidBody* body, Array<RBConstraint*>* out) const
{
    for (const Element* element = body->getElements().getFirst(); element; element = element->getNextInList())
        for (ElementInteraction* interaction : element->getVolatileInteractions())
            if (interaction->isActive() && interaction->hasCapability(ClassId::kRBCollisionDetector))
                static_cast<RBCollisionDetector*>(interaction)->collectConstraints(out);
}

void RBSolveConstraintsEvent::getAllConstraints(RigidBody* body, Array<RBConstraint*>* out) const
{
    if (!m_rows)
        return;
    for (RBConstraint* row : *m_rows)
        if (touches(row, body))
            out->add(row);
}

} // namespace kvr
