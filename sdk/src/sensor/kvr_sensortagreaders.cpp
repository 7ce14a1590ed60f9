/*
 * Builds sphere, line and box sensors from their tags. Attributes and a nested frame tag only fill
 * members while the tag is open; onEnd() then makes the sensor from them and inserts it. Each
 * clone() starts a fresh reader with nothing copied.
 */
#include "sensor/kvr_sensortagreaders.h"

#include "reader/kvr_frametagreader.h"
#include "reader/kvr_readermodule.h"
#include "sensor/kvr_boxsensor.h"
#include "sensor/kvr_linesensor.h"
#include "sensor/kvr_spheresensor.h"

namespace kvr {

namespace {

constexpr unsigned int kCornerValues = 3;

} // namespace

// --- Shared part -----------------------------------------------------------------------------

SensorTagReader::SensorTagReader(const SensorTagReader& other)
    : ItemTagReader(other)
    , m_frame(other.m_frame)
{
}

SensorTagReader& SensorTagReader::operator=(const SensorTagReader& other)
{
    ItemTagReader::operator=(other);
    m_frame = other.m_frame;
    // The child reader belongs to the other reader's tag, so only the frame already taken from it
    // is copied.
    m_frameReader = nullptr;
    return *this;
}

SensorTagReader::~SensorTagReader() = default;

TagReader* SensorTagReader::getTagReader(String path)
{
    if (path.endsWith("/frame")) {
        m_frameReader = KVR_NEW FrameTagReader;
        return m_frameReader;
    }
    return ItemTagReader::getTagReader(path);
}

void SensorTagReader::onChildEnd(String name, TagReader* child)
{
    // The matching address is what makes the cast valid; dropping it afterwards keeps a later
    // child from being taken for this one.
    if (child && child == m_frameReader) {
        m_frame = static_cast<FrameTagReader*>(child)->getFrame();
        m_frameReader = nullptr;
    }
    ItemTagReader::onChildEnd(name, child);
}

// The stored frame is relative to the reader's output frame: if that is only shifted by 10 along
// x, a sensor at x = 2 lands at 12.
Frame SensorTagReader::getWorldFrame() const
{
    const ReaderModule* reader = getReaderModule();
    return reader ? reader->getOutputFrame().transformToParent(m_frame) : m_frame;
}

// --- Sphere ----------------------------------------------------------------------------------

TagReader* SphereSensorTagReader::clone() const { return KVR_NEW SphereSensorTagReader; }

void SphereSensorTagReader::onAttribute(String name, float value)
{
    if (name == "radius")
        m_radius = value;
    SensorTagReader::onAttribute(name, value);
}

void SphereSensorTagReader::onEnd()
{
    // The constructor replaces a radius that is not finite by 0, so a sensor is still inserted.
    m_item = KVR_NEW SphereSensor(m_radius, getWorldFrame());
    insertItem(m_item);
    SensorTagReader::onEnd();
}

Item* SphereSensorTagReader::getItem() { return m_item; }

// --- Line ------------------------------------------------------------------------------------

TagReader* LineSensorTagReader::clone() const { return KVR_NEW LineSensorTagReader; }

void LineSensorTagReader::onAttribute(String name, float value)
{
    if (name == "length")
        m_length = value;
    SensorTagReader::onAttribute(name, value);
}

void LineSensorTagReader::onEnd()
{
    m_item = KVR_NEW LineSensor(m_length, getWorldFrame());
    insertItem(m_item);
    SensorTagReader::onEnd();
}

Item* LineSensorTagReader::getItem() { return m_item; }

// --- Box -------------------------------------------------------------------------------------

TagReader* BoxSensorTagReader::clone() const { return KVR_NEW BoxSensorTagReader; }

void BoxSensorTagReader::onAttribute(String name, int count, float* values)
{
    // The corner holds half sizes: 1, 2, 3 gives a box of 2 by 4 by 6. With another count the
    // corner keeps its former value.
    if (name == "corner" && count == int(kCornerValues))
        m_corner.set(values[0], values[1], values[2]);
    SensorTagReader::onAttribute(name, count, values);
}

void BoxSensorTagReader::onEnd()
{
    m_item = KVR_NEW BoxSensor(m_corner, getWorldFrame());
    insertItem(m_item);
    SensorTagReader::onEnd();
}

Item* BoxSensorTagReader::getItem() { return m_item; }

} // namespace kvr
