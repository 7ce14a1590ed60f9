#pragma once

#include "shapecast/kvr_shapecastelement.h"
#include "shapecast/kvr_shapecastinteraction.h"

namespace kvr {

// The pair casts against characters (element id 15): the sweep meets every capsule of the
// character's element, and the closest one counts. The remote data word is the position of the
// capsule that was hit in the element's list (`CharacterElement::getGeometries`); the others are 0.

/// A point swept against a character's capsules: their line crossings. A hit exactly at the limit
/// counts, and a start inside a capsule hits at a negative length; a ray that only grazes a
/// capsule behind its start does not hit it. Of capsules hit at one length the last one counts.
class KVR_API PointShapeCastCharacterInteraction : public ShapeCastInteraction {
    KVR_ITEM(PointShapeCastCharacterInteraction, ShapeCastInteraction)

public:
    PointShapeCastCharacterInteraction();
    PointShapeCastCharacterInteraction(const PointShapeCastCharacterInteraction& other) = default;
    PointShapeCastCharacterInteraction& operator=(const PointShapeCastCharacterInteraction& other) = default;
    ~PointShapeCastCharacterInteraction() override;

protected:
    bool forceCast(float limit, float* length, Point* point, Direction* normal, int* remoteData, int* localData,
        int* extraRemoteData) override;
};

/// A convex shape swept against a character's capsules: one distance-based ray cast per capsule.
/// A hit counts only before the limit; of capsules hit at one length the first one counts.
template <class CastElement> class ConvexShapeCastCharacterInteraction : public ShapeCastInteraction {
public:
    ~ConvexShapeCastCharacterInteraction() override;

protected:
    ConvexShapeCastCharacterInteraction();
    ConvexShapeCastCharacterInteraction(const ConvexShapeCastCharacterInteraction& other);
    ConvexShapeCastCharacterInteraction& operator=(const ConvexShapeCastCharacterInteraction& other);

    void onInsert() override;
    bool forceCast(float limit, float* length, Point* point, Direction* normal, int* remoteData, int* localData,
        int* extraRemoteData) override;

private:
    Point m_hintA;
    Point m_hintB;
};

extern template class KVR_API ConvexShapeCastCharacterInteraction<SphereShapeCastElement>;
extern template class KVR_API ConvexShapeCastCharacterInteraction<CapsuleShapeCastElement>;
extern template class KVR_API ConvexShapeCastCharacterInteraction<BoxShapeCastElement>;

/// A sphere swept against a character.
class KVR_API SphereShapeCastCharacterInteraction : public ConvexShapeCastCharacterInteraction<SphereShapeCastElement> {
    using Base = ConvexShapeCastCharacterInteraction<SphereShapeCastElement>;
    KVR_ITEM(SphereShapeCastCharacterInteraction, Base)

public:
    SphereShapeCastCharacterInteraction();
    SphereShapeCastCharacterInteraction(const SphereShapeCastCharacterInteraction& other) = default;
    SphereShapeCastCharacterInteraction& operator=(const SphereShapeCastCharacterInteraction& other) = default;
    ~SphereShapeCastCharacterInteraction() override;
};

/// A capsule swept against a character.
class KVR_API CapsuleShapeCastCharacterInteraction
    : public ConvexShapeCastCharacterInteraction<CapsuleShapeCastElement> {
    using Base = ConvexShapeCastCharacterInteraction<CapsuleShapeCastElement>;
    KVR_ITEM(CapsuleShapeCastCharacterInteraction, Base)

public:
    CapsuleShapeCastCharacterInteraction();
    CapsuleShapeCastCharacterInteraction(const CapsuleShapeCastCharacterInteraction& other) = default;
    CapsuleShapeCastCharacterInteraction& operator=(const CapsuleShapeCastCharacterInteraction& other) = default;
    ~CapsuleShapeCastCharacterInteraction() override;
};

/// A box swept against a character.
class KVR_API BoxShapeCastCharacterInteraction : public ConvexShapeCastCharacterInteraction<BoxShapeCastElement> {
    using Base = ConvexShapeCastCharacterInteraction<BoxShapeCastElement>;
    KVR_ITEM(BoxShapeCastCharacterInteraction, Base)

public:
    BoxShapeCastCharacterInteraction();
    BoxShapeCastCharacterInteraction(const BoxShapeCastCharacterInteraction& other) = default;
    BoxShapeCastCharacterInteraction& operator=(const BoxShapeCastCharacterInteraction& other) = default;
    ~BoxShapeCastCharacterInteraction() override;
};

} // namespace kvr
