#pragma once

#include "rigidbody/kvr_rbelement.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"

namespace kvr {

/// Binds a height field to a rigid body. Its bounds are the field's box, from its lowest to its
/// highest sample, placed at the element's frame.
class KVR_API RBHeightFieldElement : public RBElement {
    KVR_ITEM(RBHeightFieldElement, RBElement)

public:
    RBHeightFieldElement();
    /// The element does not own the geometry or the material; the material may be null.
    RBHeightFieldElement(RBHeightFieldGeometry* geometry, RBMaterial* material);
    RBHeightFieldElement(RBHeightFieldGeometry* geometry, RBMaterial* material, const Frame& frame);
    RBHeightFieldElement(const RBHeightFieldElement& other);
    ~RBHeightFieldElement() override;

    unsigned int getElementId() const override { return ElementId::kHeightField; }
    /// The geometry as a height field; null when there is none.
    RBHeightFieldGeometry* getHeightFieldGeometry() const;

    /// Only a `RBHeightFieldGeometry` fits; setting or reading another geometry is refused.
    unsigned int getGeometryClassID() const override { return RBHeightFieldGeometry::classID(); }
    void computeBounds(AABB& bounds, const Frame& frame) const override;
};

} // namespace kvr
