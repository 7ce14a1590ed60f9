#pragma once

#include "kvr_interaction.h"

namespace kvr {

/// A persistent interaction between two entities, inserted by the application (joints derive
/// from it) and kept until it is removed. The entities are not owned. Insert it with both sides
/// set: one with a missing side is reported and left out of the simulation. An entity deleted
/// while the interaction is inserted is forgotten: that side reads null from then on, and the
/// interaction can still be removed and deleted. One deleted while its entities still list it
/// (its engine was deleted with it inserted) leaves their lists.
class KVR_API EntityInteraction : public Interaction {
    KVR_ITEM(EntityInteraction, Interaction)
    KVR_SERIALIZED

public:
    Entity* getEntity1() const override { return m_entity1; }
    Entity* getEntity2() const override { return m_entity2; }
    /// While the interaction is inserted another entity is reported and not taken: remove the
    /// interaction, change its entities and insert it again.
    void setEntity1(Entity* entity);
    void setEntity2(Entity* entity);
    /// Entity 2 when `entity` is entity 1, else entity 1 (also for a stranger).
    Entity* getOtherEntity(const Entity* entity) const { return entity == m_entity1 ? m_entity2 : m_entity1; }

protected:
    EntityInteraction();
    EntityInteraction(Entity* entity1, Entity* entity2);
    EntityInteraction(const EntityInteraction& other);
    EntityInteraction& operator=(const EntityInteraction& other);
    ~EntityInteraction() override;

private:
    friend class Engine;
    friend class Entity;

    /// Sets every side that is `entity` to null, as it is deleted.
    void forgetEntity(const Entity* entity);
    /// False, reported, while the interaction is inserted.
    bool takesNewEntity() const;
    void announceEntityInteraction();
    void replaceEntity(Entity*& side, Entity* entity, const char* label);

    Entity* m_entity1 = nullptr;
    Entity* m_entity2 = nullptr;
};

} // namespace kvr
