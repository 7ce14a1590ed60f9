#pragma once

#include "kvr_frame.h"
#include "reader/kvr_itemtagreader.h"

namespace kvr {

class RBElement;
class RBGeometry;
class RBMaterial;

/// "rbelement": binds a geometry and a material of the input item container to the enclosing
/// "rigidbody", which takes the element when this one ends. The element is never inserted into an
/// item container by itself, so it takes no "name".
///
/// Attributes: "geometry" and "material", names looked up when the attribute is read (relative to
/// the container's current directory unless they begin with "/"), so the items must come earlier
/// in the document; "layer", the interaction layer mask (default 1, the int reading of the
/// number). A "frame" child sets the geometry's pose in the body's frame (the last one counts).
///
/// The element class follows the geometry: sphere, box, capsule, convex polyhedron, height field
/// or custom triangle mesh (a triangle mesh among them). A geometry name that finds no geometry
/// is reported and builds no element; a material name that finds no material is reported and
/// leaves the element without one. An element that no body takes is deleted with the reader.
///
/// Readers of elements that carry more (a character's bone element, for one) derive from this
/// class: they add attributes, and may build an element of their own class by overriding
/// `createElement`.
class KVR_API RBElementTagReader : public ItemTagReader {
public:
    RBElementTagReader() = default;
    /// The copy holds no element.
    RBElementTagReader(const RBElementTagReader& other);
    RBElementTagReader& operator=(const RBElementTagReader& other);
    ~RBElementTagReader() override;

    TagReader* clone() const override;
    /// Builds the element (unless a derived reader already set one), sets its layer and holds it
    /// for the enclosing body; then the base's.
    void onEnd() override;
    void onChildEnd(String name, TagReader* child) override;
    void onAttribute(String name, int value) override;
    void onAttribute(String name, String value) override;
    using ItemTagReader::onAttribute;
    /// The element; null before the end, or when no element could be built.
    Item* getItem() override;

protected:
    /// The element for the geometry, its class chosen by the geometry's class; null when there
    /// is no geometry.
    virtual RBElement* createElement();
    /// An element a derived reader built itself, in place of `createElement`'s.
    void setElement(RBElement* element) { m_element = element; }
    RBElement* getElement() const { return m_element; }
    RBGeometry* getGeometry() const { return m_geometry; }
    RBMaterial* getMaterial() const { return m_material; }
    const Frame& getLocalFrame() const { return m_localFrame; }

private:
    Frame m_localFrame;
    RBGeometry* m_geometry = nullptr;
    RBMaterial* m_material = nullptr;
    RBElement* m_element = nullptr;
    unsigned int m_layer = 1;
    /// For the report of a geometry that was not found.
    String m_geometryName;
};

} // namespace kvr
