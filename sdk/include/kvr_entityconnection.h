#pragma once

#include "kvr_entityinteraction.h"

namespace kvr {

/// Ties two entities so that they count as touching: they wake and sleep together, and nothing
/// else happens between them.
class KVR_API EntityConnection : public EntityInteraction {
    KVR_ITEM(EntityConnection, EntityInteraction)

public:
    EntityConnection() = default;
    EntityConnection(Entity* entity1, Entity* entity2)
        : EntityInteraction(entity1, entity2)
    {
    }
    ~EntityConnection() override;

    bool hasContact() const override { return true; }
};

} // namespace kvr
