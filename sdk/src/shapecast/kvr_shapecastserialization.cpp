// The stored forms of the shape casts and their elements: the one place where they reach up to
// the serialization adapters. The pair casts and the event store nothing of their own.

#include "kvr_remotedebug.h"
#include "math/kvr_valuecheck.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"
#include "shapecast/kvr_shapecast.h"
#include "shapecast/kvr_shapecastelement.h"

namespace kvr {

namespace {

/// Files before this version end a shape cast before its mode.
constexpr unsigned short kFirstVersionWithMode = 0x1503;
constexpr int kModeCount = 3;

} // namespace

void ShapeCast::serialize(SerializeOutputAdapter* out)
{
    BoundedEntity::serialize(out);
    out->writeFrame(m_frame);
    out->writeReal(m_maximumLength);
    out->writeTuple(m_direction);
    out->writeEventHandler(m_eventHandler);
    out->writeInt32(m_mode);
}

bool ShapeCast::holdsElement(const Element* element) const
{
    return element->hasCapability(ClassId::kShapeCastElement);
}

void ShapeCast::serialize(SerializeInputAdapter* in)
{
    BoundedEntity::serialize(in);
    // The sweep's values are refused as the setters refuse them, and the cast keeps its own.
    takeFinite(m_frame, in->readFrame(), "ShapeCast", "Frame");
    takeFinite(m_maximumLength, in->readReal(), "ShapeCast", "Maximum length");
    const Vector direction = in->readVector();
    if (acceptsFinite(isFinite(direction), "ShapeCast", "Direction"))
        m_direction.set(direction, true);
    // The handler word is always there; it names a handler only where handlers travel.
    m_eventHandler = nullptr;
    in->readEventHandler(m_eventHandler);
    int mode = kClosestHit;
    if (in->getFileVersion() >= kFirstVersionWithMode) {
        mode = in->readInt32();
        if (!in->checkIndex(mode, kModeCount))
            mode = kClosestHit;
    }
    setShapeCastMode(static_cast<ShapeCastMode>(mode));
    KVR_REMOTE_REPUBLISH(this, "Frame", m_frame);
    KVR_REMOTE_REPUBLISH(this, "Maximum Length", m_maximumLength);
    KVR_REMOTE_REPUBLISH(this, "Direction", Vector(m_direction));
    KVR_REMOTE_REPUBLISH(this, "Shape Cast Event Handler", static_cast<const void*>(m_eventHandler));
    KVR_REMOTE_REPUBLISH(this, "ShapeCast Mode", static_cast<unsigned int>(m_mode));
}

void ShapeCastElement::serialize(SerializeOutputAdapter* out)
{
    Element::serialize(out);
    out->writeFrame(m_localFrame);
}

void ShapeCastElement::serialize(SerializeInputAdapter* in)
{
    Element::serialize(in);
    takeFinite(m_localFrame, in->readFrame(), getClassName(), "Frame");
    KVR_REMOTE_REPUBLISH(this, "Frame", m_localFrame);
}

void SphereShapeCastElement::serialize(SerializeOutputAdapter* out)
{
    ShapeCastElement::serialize(out);
    out->writeReal(m_radius);
}

void SphereShapeCastElement::serialize(SerializeInputAdapter* in)
{
    ShapeCastElement::serialize(in);
    takeFinite(m_radius, in->readReal(), className(), "Radius");
    KVR_REMOTE_REPUBLISH(this, "Radius", m_radius);
}

void CapsuleShapeCastElement::serialize(SerializeOutputAdapter* out)
{
    ShapeCastElement::serialize(out);
    out->writeReal(m_radius);
    out->writeReal(m_length);
}

void CapsuleShapeCastElement::serialize(SerializeInputAdapter* in)
{
    ShapeCastElement::serialize(in);
    takeFinite(m_radius, in->readReal(), className(), "Radius");
    takeFinite(m_length, in->readReal(), className(), "Length");
    KVR_REMOTE_REPUBLISH(this, "Radius", m_radius);
    KVR_REMOTE_REPUBLISH(this, "Length", m_length);
}

void BoxShapeCastElement::serialize(SerializeOutputAdapter* out)
{
    ShapeCastElement::serialize(out);
    out->writePoint(m_corner);
}

void BoxShapeCastElement::serialize(SerializeInputAdapter* in)
{
    ShapeCastElement::serialize(in);
    takeFinite(m_corner, in->readPoint(), className(), "Half size");
    KVR_REMOTE_REPUBLISH(this, "Corner", m_corner);
}

} // namespace kvr
