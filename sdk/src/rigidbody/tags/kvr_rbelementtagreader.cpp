/*
 * Turns an element tag into the element class that fits its geometry. Attributes and a child frame
 * are only gathered at first; onEnd() then lets createElement() choose the class, sets the layer
 * and holds the result for the enclosing body. Geometry and material are looked up by name while
 * the attributes are read, so both must be findable by then.
 */
#include "rigidbody/kvr_rbelementtagreader.h"

#include "kvr_debug.h"
#include "reader/kvr_frametagreader.h"
#include "rigidbody/kvr_rbboxgeometry.h"
#include "rigidbody/kvr_rbcapsulegeometry.h"
#include "rigidbody/kvr_rbconvexpolyhedrongeometry.h"
#include "rigidbody/kvr_rbcustomtrianglemeshgeometry.h"
#include "rigidbody/kvr_rbheightfieldelement.h"
#include "rigidbody/kvr_rbheightfieldgeometry.h"
#include "rigidbody/kvr_rbmaterial.h"
#include "rigidbody/kvr_rbspheregeometry.h"
#include "rigidbody/tags/kvr_tagsupport.h"

namespace kvr {

RBElementTagReader::RBElementTagReader(const RBElementTagReader& other)
    : ItemTagReader(other)
    , m_localFrame(other.m_localFrame)
    , m_geometry(other.m_geometry)
    , m_material(other.m_material)
    , m_layer(other.m_layer)
    , m_geometryName(other.m_geometryName)
{
}

// The gathered values are copied but not m_element, so an assignment does not hand over an element
// already made.
RBElementTagReader& RBElementTagReader::operator=(const RBElementTagReader& other)
{
    ItemTagReader::operator=(other);
    m_localFrame = other.m_localFrame;
    m_geometry = other.m_geometry;
    m_material = other.m_material;
    m_layer = other.m_layer;
    m_geometryName = other.m_geometryName;
    return *this;
}

RBElementTagReader::~RBElementTagReader() = default;

TagReader* RBElementTagReader::clone() const { return KVR_NEW RBElementTagReader; }

Item* RBElementTagReader::getItem() { return m_element; }

void RBElementTagReader::onAttribute(String name, int value)
{
    // The int reading, so that a hexadecimal mask keeps its bits and -1 sets all of them.
    if (name == "layer")
        m_layer = static_cast<unsigned int>(value);
    ItemTagReader::onAttribute(name, value);
}

void RBElementTagReader::onAttribute(String name, String value)
{
    if (name == "geometry") {
        // The name is kept for the message in onEnd(), where a failed lookup is reported. A
        // missing material is reported at once and does not prevent the element, which is then
        // made with a null material.
        m_geometryName = value;
        m_geometry = tags::findItem<RBGeometry>(*this, value);
    } else if (name == "material") {
        m_material = tags::findItem<RBMaterial>(*this, value);
        if (!m_material)
            KVR_ERROR("RBElementTagReader - material " << value << " not found!");
    }
    // Past the item's "name": an element is never inserted into a container by itself.
    TagReader::onAttribute(name, value);
}

void RBElementTagReader::onChildEnd(String name, TagReader* child)
{
    // The frame places the element; if there are several frame children, the last one counts.
    if (auto* frame = dynamic_cast<FrameTagReader*>(child))
        m_localFrame = frame->getFrame();
    ItemTagReader::onChildEnd(name, child);
}

RBElement* RBElementTagReader::createElement()
{
    // The first matching test wins, and each static_cast relies on the hasCapability() test just
    // before it. A missing geometry and one of a class not listed here both give null.
    RBGeometry* geometry = m_geometry;
    if (!geometry)
        return nullptr;
    // A box is a convex polyhedron and a height field a custom triangle mesh, so each is asked
    // for before its base.
    if (geometry->hasCapability(RBSphereGeometry::classID()))
        return KVR_NEW RBSphereElement(static_cast<RBSphereGeometry*>(geometry), m_material, m_localFrame);
    if (geometry->hasCapability(RBBoxGeometry::classID()))
        return KVR_NEW RBBoxElement(static_cast<RBBoxGeometry*>(geometry), m_material, m_localFrame);
    if (geometry->hasCapability(RBCapsuleGeometry::classID()))
        return KVR_NEW RBCapsuleElement(static_cast<RBCapsuleGeometry*>(geometry), m_material, m_localFrame);
    if (geometry->hasCapability(RBConvexPolyhedronGeometry::classID()))
        return KVR_NEW RBConvexPolyhedronElement(
            static_cast<RBConvexPolyhedronGeometry*>(geometry), m_material, m_localFrame);
    if (geometry->hasCapability(RBHeightFieldGeometry::classID()))
        return KVR_NEW RBHeightFieldElement(static_cast<RBHeightFieldGeometry*>(geometry), m_material, m_localFrame);
    if (geometry->hasCapability(RBCustomTriangleMeshGeometry::classID()))
        return KVR_NEW RBCustomTriangleMeshElement(
            static_cast<RBCustomTriangleMeshGeometry*>(geometry), m_material, m_localFrame);
    return nullptr;
}

void RBElementTagReader::onEnd()
{
    // An element that already exists is kept, and just its layer is set again.
    if (!m_element)
        m_element = createElement();
    if (m_element) {
        m_element->setInteractionLayer(m_layer);
        // The enclosing body takes it over; an element that no body takes dies with the reader.
        holdItem(m_element);
    } else {
        // Reached when the lookup failed and also when createElement() has no element class for
        // the geometry; the reader then holds no item, but the base class still ends normally.
        KVR_ERROR("RBElementTagReader - geometry " << m_geometryName << " not found!");
    }
    ItemTagReader::onEnd();
}

} // namespace kvr
