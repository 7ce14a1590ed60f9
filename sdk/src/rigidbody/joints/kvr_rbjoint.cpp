#include "rigidbody/kvr_rbjoint.h"

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "kvr_flushableobjectagent.h"
#include "kvr_interactionblock.h"
#include "kvr_remotedebug.h"
#include "rigidbody/kvr_rbconstraint.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

#include <cmath>

namespace kvr {

namespace {

/// The rows of one joint at a time, for binding, removal and summing impulses.
ScratchContainer<Array<RBConstraint*>> s_rows;

/// More rows than any joint owns: the list holds them all without growing, and a list that
/// can't get this much room says so before any row is lost.
constexpr unsigned int kRoomForRows = 32;

bool isRigidBody(const Entity* entity) { return entity && entity->hasCapability(ClassId::kRigidBody); }

} // namespace

RBJoint::RBJoint() { announce(RemoteDebug::kJoint, className()); }

RBJoint::RBJoint(RigidBody* body1, RigidBody* body2, bool blockInteractions)
    : EntityInteraction(body1, body2)
    , m_blockInteractions(blockInteractions)
{
    announce(RemoteDebug::kJoint, className());
}

RBJoint::~RBJoint()
{
    leaveEngines();
    // Still held after leaving: the engine that listed the block was deleted before the joint and
    // never took it out, so the block is the joint's alone.
    delete m_interactionBlock;
}

/// The scratch list, empty and with room for every row of a joint; null when memory for it has
/// run out (reported by the list).
Array<RBConstraint*>* RBJoint::emptyRowList()
{
    Array<RBConstraint*>& rows = s_rows.get();
    rows.clear();
    if (rows.getCapacity() < kRoomForRows)
        rows.reserve(kRoomForRows);
    return rows.getCapacity() >= kRoomForRows ? &rows : nullptr;
}

float RBJoint::getConstraintMagnitude()
{
    Array<RBConstraint*>* list = emptyRowList();
    if (!list)
        return 0.0f;
    Array<RBConstraint*>& rows = *list;
    collectConstraints(&rows);
    float sum = 0.0f;
    for (const RBConstraint* row : rows)
        sum += std::fabs(row->getMagnitude());
    rows.clear();
    return sum;
}

void RBJoint::collectConstraints(Array<RBConstraint*>*) { }

void RBJoint::collectOwnRows(Array<RBConstraint*>*) { }

void RBJoint::bindRows()
{
    if (!isRigidBody(getEntity1()) || !isRigidBody(getEntity2()))
        return;
    // Without the list the rows are bound as they are handed over (`insertRow`).
    Array<RBConstraint*>* list = emptyRowList();
    if (!list)
        return;
    Array<RBConstraint*>& rows = *list;
    collectOwnRows(&rows);
    for (RBConstraint* row : rows) {
        row->setBody1(getRigidBody1());
        row->setBody2(getRigidBody2());
    }
    rows.clear();
}

void RBJoint::insertRow(RBConstraint& row)
{
    // Rows are bound at insertion through the scratch list; a row left unbound there because
    // memory for the list ran out is bound now, so that no row without bodies is solved.
    if (KVR_UNLIKELY(!row.getBody1() || !row.getBody2())) {
        row.setBody1(getRigidBody1());
        row.setBody2(getRigidBody2());
    }
    m_rigidBodyModule->insertConstraint(&row);
}

void RBJoint::announceRow(const RBConstraint& row) const
{
    KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, addChild(this, &row, RemoteDebug::kRowMask));
}

void RBJoint::onInsert()
{
    // What the joint still holds from an engine that was deleted before the joint left it is not
    // this engine's: that engine's module may be gone, and its block is the joint's alone.
    m_rigidBodyModule = nullptr;
    m_awaitingBodies = false;
    dropForgottenBlock();
    // Rows and the block read the sides as rigid bodies, so anything else between them would be
    // misread; such a joint stays in the engine and does nothing.
    if (!isRigidBody(getEntity1()) || !isRigidBody(getEntity2())) {
        KVR_ERROR("RBJoint::onInsert - both entities must be rigid bodies; the joint hands over no rows");
        return;
    }
    // A row between a body and itself moves it by nothing, so such a joint holds nothing; it is
    // said once, here, and the joint goes on as it is.
    if (getEntity1() == getEntity2())
        KVR_ERROR("RBJoint::onInsert - both sides of the joint are one body, which it cannot hold to itself");
    createInteractionBlock();
    if (Engine* engine = getEngine())
        m_rigidBodyModule = static_cast<RigidBodyModule*>(engine->findModule(ClassId::kRigidBodyModule));
    else
        m_awaitingBodies = true;
}

void RBJoint::completeInsertion(RigidBodyModule* module)
{
    if (!m_awaitingBodies)
        return;
    // A side is null when its body was deleted while the joint waited.
    const Entity* entity1 = getEntity1();
    const Entity* entity2 = getEntity2();
    Engine* engine = module->getEngine();
    const Engine* engine1 = entity1 ? entity1->getEngine() : nullptr;
    const Engine* engine2 = entity2 ? entity2->getEngine() : nullptr;
    // As if the joint were inserted now: with a body in its engine, and neither body in another,
    // where the block would go to that engine instead.
    if (!engine || !engine->contains(this) || (!engine1 && !engine2) || (engine1 && engine1 != engine)
        || (engine2 && engine2 != engine))
        return;
    m_awaitingBodies = false;
    createInteractionBlock();
    if (!m_rigidBodyModule)
        m_rigidBodyModule = module;
}

bool RBJoint::canHandOverRows() const
{
    // A side is null when its body was deleted while the joint stayed.
    const Entity* entity1 = getEntity1();
    const Entity* entity2 = getEntity2();
    if (!m_rigidBodyModule || !entity1 || !entity2)
        return false;
    const Engine* engine = entity1->getEngine();
    return engine && engine == entity2->getEngine();
}

void RBJoint::onRemove()
{
    m_awaitingBodies = false;
    if (destroyInteractionBlock()) {
        // Without the block the bodies may collide now.
        for (RigidBody* body : {getRigidBody1(), getRigidBody2()}) {
            if (isRigidBody(body) && body->isDynamic())
                body->requestActivation();
        }
    }
    // Every owned row, not only those reported now: a joint that broke in its last step still
    // has its rows among the module's solved rows, which must not outlive the joint.
    if (m_rigidBodyModule) {
        if (Array<RBConstraint*>* rows = emptyRowList()) {
            collectOwnRows(rows);
            for (RBConstraint* row : *rows)
                m_rigidBodyModule->removeConstraint(row);
            rows->clear();
        } else if (isRigidBody(getEntity1()) && isRigidBody(getEntity2())) {
            // Without the list the joint's rows are found by their bodies; the other rows of
            // those bodies leave this step with them.
            m_rigidBodyModule->dropRowsOf(getRigidBody1());
            m_rigidBodyModule->dropRowsOf(getRigidBody2());
        }
    }
    m_rigidBodyModule = nullptr;
}

void RBJoint::createInteractionBlock()
{
    if (!m_blockInteractions || m_interactionBlock || !isRigidBody(getEntity1()) || !isRigidBody(getEntity2()))
        return;
    Engine* engine = getEngine();
    if (!engine)
        return;
    InteractionBlock* block = KVR_NEW InteractionBlock(getRigidBody1(), getRigidBody2());
    if (!block) {
        KVR_ERROR("Out of memory for the interaction block of a joint: its bodies may collide");
        return;
    }
    block->setManaged(true);
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, block, RemoteDebug::kObjectMask));
    m_interactionBlock = block;
    m_blockEngine = engine;
    engine->insert(block);
}

void RBJoint::dropForgottenBlock()
{
    // Leaving an engine takes the block with it, so a joint that enters one holds a block only
    // when the engine that listed it was deleted first. That engine is no longer there to be
    // asked, also when the bodies have not entered this one yet; the block goes (its own
    // deletion takes it out of any engine that still lists it), and the joint makes one here.
    if (!m_interactionBlock)
        return;
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, m_interactionBlock, RemoteDebug::kObjectMask));
    delete m_interactionBlock;
    m_interactionBlock = nullptr;
    m_blockEngine = nullptr;
}

bool RBJoint::destroyInteractionBlock()
{
    if (!m_interactionBlock)
        return false;
    InteractionBlock* block = m_interactionBlock;
    Engine* engine = m_blockEngine;
    m_interactionBlock = nullptr;
    m_blockEngine = nullptr;
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, removeChild(this, block, RemoteDebug::kObjectMask));
    // Through the engine that lists it, even when both bodies have left that engine already.
    if (!engine || !engine->destroy(block))
        delete block;
    return true;
}

void RBJoint::serialize(SerializeOutputAdapter* out)
{
    EntityInteraction::serialize(out);
    out->writeBool(m_blockInteractions);
}

void RBJoint::serialize(SerializeInputAdapter* in)
{
    EntityInteraction::serialize(in);
    // A joint works on rigid bodies: any other entity of a damaged file fails the read.
    if (!in->checkClass(getEntity1(), ClassId::kRigidBody))
        setEntity1(nullptr);
    if (!in->checkClass(getEntity2(), ClassId::kRigidBody))
        setEntity2(nullptr);
    m_blockInteractions = in->readBool();
}

} // namespace kvr
