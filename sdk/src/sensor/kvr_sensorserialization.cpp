// The stored forms of the sensors: the one place where they reach up to the serialization
// adapters. The pairs and the events store nothing of their own.

#include "kvr_remotedebug.h"
#include "math/kvr_valuecheck.h"
#include "sensor/kvr_boxsensor.h"
#include "sensor/kvr_linesensor.h"
#include "sensor/kvr_spheresensor.h"
#include "serialize/kvr_serializeinputadapter.h"
#include "serialize/kvr_serializeoutputadapter.h"

namespace kvr {

// The handler is a four-byte word in a file, only meaningful when handlers are stored (and the
// whole pointer in a clone); it is always read, so that what follows is read from its place.

void Sensor::serialize(SerializeOutputAdapter* out)
{
    BoundedEntity::serialize(out);
    out->writeEventHandler(m_eventHandler);
    out->writeFrame(m_frame);
}

bool Sensor::holdsElement(const Element* element) const { return element->hasCapability(ClassId::kSensorElement); }

void Sensor::serialize(SerializeInputAdapter* in)
{
    BoundedEntity::serialize(in);
    m_eventHandler = nullptr;
    in->readEventHandler(m_eventHandler);
    takeFinite(m_frame, in->readFrame(), "Sensor", "Frame");
    KVR_REMOTE_REPUBLISH(this, "Frame", m_frame);
}

void BoxSensor::serialize(SerializeOutputAdapter* out)
{
    Sensor::serialize(out);
    out->writePoint(m_corner);
}

void BoxSensor::serialize(SerializeInputAdapter* in)
{
    Sensor::serialize(in);
    // The setters refuse a size that is not a finite number, and so does the stored form.
    takeFinite(m_corner, in->readPoint(), className(), "Corner");
    KVR_REMOTE_REPUBLISH(this, "Corner", m_corner);
    keepOnlyElementOf(BoxSensorElement::classID());
}

void LineSensor::serialize(SerializeOutputAdapter* out)
{
    Sensor::serialize(out);
    out->writeReal(m_length);
}

void LineSensor::serialize(SerializeInputAdapter* in)
{
    Sensor::serialize(in);
    takeFinite(m_length, in->readReal(), className(), "Length");
    KVR_REMOTE_REPUBLISH(this, "Extent", Vector(m_length, 0.0f, 0.0f));
    keepOnlyElementOf(LineSensorElement::classID());
}

void SphereSensor::serialize(SerializeOutputAdapter* out)
{
    Sensor::serialize(out);
    out->writeReal(m_radius);
}

void SphereSensor::serialize(SerializeInputAdapter* in)
{
    Sensor::serialize(in);
    takeFinite(m_radius, in->readReal(), className(), "Radius");
    KVR_REMOTE_REPUBLISH(this, "Radius", m_radius);
    keepOnlyElementOf(SphereSensorElement::classID());
}

} // namespace kvr
