/*
 * Turns the tags of a shape cast and its elements into a ShapeCast holding ShapeCastElements.
 * Attributes and child frames are gathered in the readers' fields while a tag is open, and the
 * objects are filled from those fields when it ends. An element reader builds its element in onEnd
 * through the virtual makeElement and holds it; the enclosing cast reader then takes it over in
 * onChildEnd. The cast therefore has to exist before its first child ends, while its type,
 * direction and length are set only at its own end.
 */
#include "shapecast/kvr_shapecasttagreaders.h"

#include "kvr_mathutil.h"
#include "reader/kvr_frametagreader.h"
#include "shapecast/kvr_shapecast.h"
#include "shapecast/kvr_shapecastelement.h"

namespace kvr {

namespace {

// Number of floats a direction or corner attribute must carry; with any other count the attribute
// is ignored and the field keeps its value.
constexpr int kVectorValues = 3;

} // namespace

// --- shapecast -------------------------------------------------------------------------------

ShapeCastTagReader::ShapeCastTagReader(const ShapeCastTagReader& other)
    : ItemTagReader(other)
{
    *this = other;
}

ShapeCastTagReader& ShapeCastTagReader::operator=(const ShapeCastTagReader& other)
{
    ItemTagReader::operator=(other);
    m_type = other.m_type;
    m_maximumLength = other.m_maximumLength;
    m_direction = other.m_direction;
    // The cast belongs to the reader that made it.
    m_cast = nullptr;
    return *this;
}

ShapeCastTagReader::~ShapeCastTagReader() = default;

// The new reader starts from the default field values, not from those of this one, so nothing read
// for one tag carries over into the next.
TagReader* ShapeCastTagReader::clone() const { return KVR_NEW ShapeCastTagReader; }

Item* ShapeCastTagReader::getItem() { return m_cast; }

void ShapeCastTagReader::makeCast()
{
    // Called for each child and again at the end of the tag, so a second call must keep the cast
    // that already holds elements.
    if (m_cast)
        return;
    m_cast = KVR_NEW ShapeCast;
    // Held until inserted, so that a document that fails inside the element leaks nothing.
    holdItem(m_cast);
}

void ShapeCastTagReader::onChildBegin(String name, TagReader* child)
{
    // The cast must exist before its elements end.
    makeCast();
    ItemTagReader::onChildBegin(name, child);
}

void ShapeCastTagReader::onChildEnd(String name, TagReader* child)
{
    // A frame goes to the cast at once, so if several are given the last one to end counts.
    // Elements are inserted in the order in which their tags end.
    if (auto* frame = dynamic_cast<FrameTagReader*>(child); frame && m_cast) {
        m_cast->setFrame(frame->getFrame());
    } else if (auto* elementReader = dynamic_cast<ShapeCastElementTagReader*>(child); elementReader && m_cast) {
        // Without a cast (memory refused) the element stays with its reader, which deletes it.
        if (auto* element = static_cast<ShapeCastElement*>(elementReader->releaseItem()))
            m_cast->insertElement(element);
    }
    ItemTagReader::onChildEnd(name, child);
}

void ShapeCastTagReader::onAttribute(String name, int value)
{
    if (name == "type")
        m_type = static_cast<unsigned int>(value);
    ItemTagReader::onAttribute(name, value);
}

void ShapeCastTagReader::onAttribute(String name, float value)
{
    if (name == "maximumlength")
        m_maximumLength = value;
    ItemTagReader::onAttribute(name, value);
}

void ShapeCastTagReader::onAttribute(String name, int count, float* values)
{
    if (name == "direction" && count == kVectorValues)
        m_direction.set(values[0], values[1], values[2], false);
    ItemTagReader::onAttribute(name, count, values);
}

void ShapeCastTagReader::onEnd()
{
    // A tag without children never reached onChildBegin, so its cast is made here. If memory is
    // refused, m_cast stays null and nothing is inserted, but the base class still sees the end of
    // the tag.
    makeCast();
    if (m_cast) {
        insertItem(m_cast);
        m_cast->setType(m_type);
        m_cast->setDirection(m_direction);
        m_cast->setMaximumLength(m_maximumLength);
    }
    ItemTagReader::onEnd();
}

// --- Element tags ----------------------------------------------------------------------------

ShapeCastElementTagReader::ShapeCastElementTagReader(const ShapeCastElementTagReader& other)
    : ItemTagReader(other)
{
    *this = other;
}

ShapeCastElementTagReader& ShapeCastElementTagReader::operator=(const ShapeCastElementTagReader& other)
{
    ItemTagReader::operator=(other);
    m_layer = other.m_layer;
    m_frame = other.m_frame;
    // The copy takes over the layer and the frame but not the element, which would otherwise have
    // two readers pointing at it.
    m_element = nullptr;
    return *this;
}

ShapeCastElementTagReader::~ShapeCastElementTagReader() = default;

Item* ShapeCastElementTagReader::getItem() { return m_element; }

void ShapeCastElementTagReader::onChildEnd(String name, TagReader* child)
{
    // Only stored here, since the element doesn't exist until onEnd passes this frame to
    // makeElement.
    if (auto* frame = dynamic_cast<FrameTagReader*>(child))
        m_frame = frame->getFrame();
    ItemTagReader::onChildEnd(name, child);
}

void ShapeCastElementTagReader::onAttribute(String name, int value)
{
    if (name == "layer")
        m_layer = static_cast<unsigned int>(value);
    ItemTagReader::onAttribute(name, value);
}

void ShapeCastElementTagReader::onEnd()
{
    // The derived reader picks the class and adds its own sizes, while the layer, common to all
    // kinds, is set here. A null result leaves nothing held, and the cast then inserts nothing for
    // this tag.
    m_element = makeElement(m_frame);
    if (m_element) {
        m_element->setInteractionLayer(m_layer);
        // Held until the enclosing cast takes it.
        holdItem(m_element);
    }
    ItemTagReader::onEnd();
}

TagReader* PointShapeCastElementTagReader::clone() const { return KVR_NEW PointShapeCastElementTagReader; }

ShapeCastElement* PointShapeCastElementTagReader::makeElement(const Frame& frame) const
{
    PointShapeCastElement* element = KVR_NEW PointShapeCastElement;
    // The frame is set after construction, so a refused allocation has to be caught before the
    // call.
    if (element)
        element->setLocalFrame(frame);
    return element;
}

TagReader* SphereShapeCastElementTagReader::clone() const { return KVR_NEW SphereShapeCastElementTagReader; }

void SphereShapeCastElementTagReader::onAttribute(String name, float value)
{
    if (name == "radius")
        m_radius = value;
    ShapeCastElementTagReader::onAttribute(name, value);
}

ShapeCastElement* SphereShapeCastElementTagReader::makeElement(const Frame& frame) const
{
    return KVR_NEW SphereShapeCastElement(frame, m_radius);
}

TagReader* CapsuleShapeCastElementTagReader::clone() const { return KVR_NEW CapsuleShapeCastElementTagReader; }

void CapsuleShapeCastElementTagReader::onAttribute(String name, float value)
{
    if (name == "radius")
        m_radius = value;
    else if (name == "length")
        m_length = value;
    // The name is passed on even when it was taken above, so the base readers see every float
    // attribute.
    ShapeCastElementTagReader::onAttribute(name, value);
}

ShapeCastElement* CapsuleShapeCastElementTagReader::makeElement(const Frame& frame) const
{
    return KVR_NEW CapsuleShapeCastElement(frame, m_radius, m_length);
}

TagReader* BoxShapeCastElementTagReader::clone() const { return KVR_NEW BoxShapeCastElementTagReader; }

void BoxShapeCastElementTagReader::onAttribute(String name, int count, float* values)
{
    if (name == "corner" && count == kVectorValues)
        m_corner.set(values[0], values[1], values[2]);
    ShapeCastElementTagReader::onAttribute(name, count, values);
}

ShapeCastElement* BoxShapeCastElementTagReader::makeElement(const Frame& frame) const
{
    return KVR_NEW BoxShapeCastElement(frame, m_corner);
}

} // namespace kvr
