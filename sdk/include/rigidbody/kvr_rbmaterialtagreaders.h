#pragma once

#include "reader/kvr_itemtagreader.h"

namespace kvr {

class RBMaterial;

/// "rbmaterial": builds an `RBMaterial` when the element begins and inserts it into the output
/// item container under its "name" when it ends. "nominalstaticfriction",
/// "nominaldynamicfriction" and "nominalrestitution" set its values (default 0, unchecked).
/// Takes a "userdata" child. A material whose document fails before its end is deleted.
class KVR_API RBMaterialTagReader : public ItemTagReader {
public:
    RBMaterialTagReader() = default;
    /// The copy holds no material.
    RBMaterialTagReader(const RBMaterialTagReader& other);
    RBMaterialTagReader& operator=(const RBMaterialTagReader& other);
    ~RBMaterialTagReader() override;

    TagReader* clone() const override;
    void onBegin() override;
    void onEnd() override;
    void onAttribute(String name, float value) override;
    using ItemTagReader::onAttribute;
    Item* getItem() override;

private:
    RBMaterial* m_material = nullptr;
};

/// "rbmaterialinteraction": the friction and restitution of contacts between two materials,
/// stored in the rigid-body module in place of the values combined from the materials' own.
/// "material1" and "material2" name materials of the input container, in either order, looked up
/// at the element's end; "staticfriction" and "dynamicfriction" default to 0, "restitution" to 1.
/// A name that finds no material is reported ("Material1 does not exist.", "Material2 does not
/// exist."), and so is a reader module outside an engine or an engine without a rigid-body module;
/// the pair is then not stored. Builds no item.
class KVR_API RBMaterialInteractionTagReader : public TagReader {
public:
    RBMaterialInteractionTagReader() = default;
    RBMaterialInteractionTagReader(const RBMaterialInteractionTagReader&) = default;
    RBMaterialInteractionTagReader& operator=(const RBMaterialInteractionTagReader&) = default;
    ~RBMaterialInteractionTagReader() override;

    TagReader* clone() const override;
    void onEnd() override;
    void onAttribute(String name, float value) override;
    void onAttribute(String name, String value) override;
    using TagReader::onAttribute;

private:
    String m_material1;
    String m_material2;
    float m_staticFriction = 0.0f;
    float m_dynamicFriction = 0.0f;
    float m_restitution = 1.0f;
};

} // namespace kvr
