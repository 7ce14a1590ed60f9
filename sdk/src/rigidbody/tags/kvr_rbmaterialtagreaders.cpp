/*
 * Reads materials, and the friction and restitution values for pairs of materials. A material is
 * made at the begin callback, receives its values directly from the attributes and is inserted at
 * the end tag. An interaction makes no item: it stores two names and three numbers, and at the end
 * tag it resolves the names and hands the pair to the rigid body module, reached through the
 * reader module's engine.
 */
#include "rigidbody/kvr_rbmaterialtagreaders.h"

#include "kvr_debug.h"
#include "kvr_engine.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rigidbodymodule.h"
#include "rigidbody/tags/kvr_tagsupport.h"

namespace kvr {

// --- rbmaterial --------------------------------------------------------------------------------

RBMaterialTagReader::RBMaterialTagReader(const RBMaterialTagReader& other)
    : ItemTagReader(other)
{
}

// Assigns the base state alone; the target keeps the material it already has.
RBMaterialTagReader& RBMaterialTagReader::operator=(const RBMaterialTagReader& other)
{
    ItemTagReader::operator=(other);
    return *this;
}

RBMaterialTagReader::~RBMaterialTagReader() = default;

TagReader* RBMaterialTagReader::clone() const { return KVR_NEW RBMaterialTagReader; }

Item* RBMaterialTagReader::getItem() { return m_material; }

void RBMaterialTagReader::onBegin()
{
    // Made before the attributes, which set its values at once; held until it is inserted.
    if (!m_material) {
        m_material = KVR_NEW RBMaterial();
        holdItem(m_material);
    }
    ItemTagReader::onBegin();
}

void RBMaterialTagReader::onAttribute(String name, float value)
{
    // Without a material there is nothing to set, so the value is dropped here but still passed to
    // the base class.
    if (m_material) {
        if (name == "nominalstaticfriction")
            m_material->setNominalStaticFriction(value);
        else if (name == "nominaldynamicfriction")
            m_material->setNominalDynamicFriction(value);
        else if (name == "nominalrestitution")
            m_material->setNominalRestitution(value);
    }
    ItemTagReader::onAttribute(name, value);
}

void RBMaterialTagReader::onEnd()
{
    insertItem(m_material);
    ItemTagReader::onEnd();
}

// --- rbmaterialinteraction ---------------------------------------------------------------------

RBMaterialInteractionTagReader::~RBMaterialInteractionTagReader() = default;

TagReader* RBMaterialInteractionTagReader::clone() const { return KVR_NEW RBMaterialInteractionTagReader; }

void RBMaterialInteractionTagReader::onAttribute(String name, float value)
{
    if (name == "staticfriction")
        m_staticFriction = value;
    else if (name == "dynamicfriction")
        m_dynamicFriction = value;
    else if (name == "restitution")
        m_restitution = value;
    TagReader::onAttribute(name, value);
}

// Stores the names alone; the lookup waits for onEnd(), so material1 and material2 may come in
// either order.
void RBMaterialInteractionTagReader::onAttribute(String name, String value)
{
    if (name == "material1")
        m_material1 = value;
    else if (name == "material2")
        m_material2 = value;
    TagReader::onAttribute(name, value);
}

void RBMaterialInteractionTagReader::onEnd()
{
    // Every missing part is reported; the pair is stored only when all are there, since a pair
    // keyed on a missing material would set the values of contacts that have no material.
    RBMaterial* material1 = tags::findItem<RBMaterial>(*this, m_material1);
    if (!material1)
        KVR_ERROR("Material1 does not exist.");
    RBMaterial* material2 = tags::findItem<RBMaterial>(*this, m_material2);
    if (!material2)
        KVR_ERROR("Material2 does not exist.");
    // Null either when there is no reader module or when that module has no engine; one message
    // covers both cases.
    Engine* engine = getReaderModule() ? getReaderModule()->getEngine() : nullptr;
    RigidBodyModule* module = nullptr;
    if (!engine) {
        KVR_ERROR("ReaderModule not inserted into engine.");
    } else {
        // The cast makes no check of its own and relies on the class id to select a
        // RigidBodyModule; a null result stays null and is reported next.
        module = static_cast<RigidBodyModule*>(engine->findModule(RigidBodyModule::classID()));
        if (!module)
            KVR_ERROR("RigidBodyModule not inserted into engine.");
    }
    // The engine needs no test here, because module can be non-null only when an engine was found.
    if (material1 && material2 && module)
        module->setMaterialProperties(material1, material2, m_dynamicFriction, m_staticFriction, m_restitution);
    TagReader::onEnd();
}

} // namespace kvr
