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

/// The rows of one joint at a time, for removal and for summing impulses.
ScratchContainer<Array<RBConstraint*>> s_rows;

bool isRigidBody(const Entity* entity) { return entity && entity->hasCapability(ClassId::kRigidBody); }

} // namespace

RBJoint::RBJoint() { announce(RemoteDebug::kJoint, className()); }

RBJoint::RBJoint(RigidBody* body1, RigidBody* body2, bool blockInteractions)
    : EntityInteraction(body1, body2)
    , m_blockInteractions(blockInteractions)
{
    announce(RemoteDebug::kJoint, className());
}

RBJoint::~RBJoint() = default;

float RBJoint::getConstraintMagnitude()
{
    Array<RBConstraint*>& rows = s_rows.get();
    rows.clear();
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
    Array<RBConstraint*>& rows = s_rows.get();
    rows.clear();
    collectOwnRows(&rows);
    for (RBConstraint* row : rows) {
        row->setBody1(getRigidBody1());
        row->setBody2(getRigidBody2());
    }
    rows.clear();
}

void RBJoint::insertRow(RBConstraint& row) { m_rigidBodyModule->insertConstraint(&row); }

void RBJoint::announceRow(const RBConstraint& row) const
{
    KVR_REMOTE_DEBUG(RemoteDebug::kRowMask, addChild(this, &row, RemoteDebug::kRowMask));
}

void RBJoint::onInsert()
{
    // Rows and the block read the sides as rigid bodies, so anything else between them would be
    // misread; such a joint stays in the engine and does nothing.
    if (!isRigidBody(getEntity1()) || !isRigidBody(getEntity2())) {
        KVR_ERROR("RBJoint::onInsert - both entities must be rigid bodies; the joint hands over no rows");
        return;
    }
    createInteractionBlock();
    if (Engine* engine = getEngine())
        m_rigidBodyModule = static_cast<RigidBodyModule*>(engine->findModule(ClassId::kRigidBodyModule));
}

void RBJoint::onRemove()
{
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
        Array<RBConstraint*>& rows = s_rows.get();
        rows.clear();
        collectOwnRows(&rows);
        for (RBConstraint* row : rows)
            m_rigidBodyModule->removeConstraint(row);
        rows.clear();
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
    if (!block)
        return;
    block->setManaged(true);
    KVR_REMOTE_DEBUG(RemoteDebug::kObjectMask, addChild(this, block, RemoteDebug::kObjectMask));
    m_interactionBlock = block;
    m_blockEngine = engine;
    engine->insert(block);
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
    m_blockInteractions = in->readBool();
}

} // namespace kvr
