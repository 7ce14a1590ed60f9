#pragma once

#include "kvr_frame.h"
#include "kvr_tuple.h"
#include "reader/kvr_itemtagreader.h"

namespace kvr {

class BoxSensor;
class FrameTagReader;
class LineSensor;
class SphereSensor;

/// What the three sensor tags share: a "frame" child, which places the sensor relative to the
/// output frame in force where the element stands (the identity without one), and the "name"
/// attribute and "userdata" children of every item tag. At its end a reader builds its sensor
/// and inserts it into the output container under its name.
class KVR_API SensorTagReader : public ItemTagReader {
public:
    SensorTagReader() = default;
    SensorTagReader(const SensorTagReader& other);
    SensorTagReader& operator=(const SensorTagReader& other);
    ~SensorTagReader() override;

    /// Takes the frame of a "frame" child; then the base's.
    void onChildEnd(String name, TagReader* child) override;
    /// A path ending in "/frame" gets a frame reader; any other the base's.
    TagReader* getTagReader(String path) override;

protected:
    /// The sensor's world frame: the output frame composed with the child frame.
    Frame getWorldFrame() const;

private:
    Frame m_frame;
    /// The frame reader this reader made last, recognised again at its `onChildEnd`.
    TagReader* m_frameReader = nullptr;
};

/// "spheresensor": attribute "radius", one number, default 0.
class KVR_API SphereSensorTagReader : public SensorTagReader {
public:
    TagReader* clone() const override;
    void onAttribute(String name, float value) override;
    using SensorTagReader::onAttribute;
    void onEnd() override;
    Item* getItem() override;

private:
    float m_radius = 0.0f;
    SphereSensor* m_item = nullptr;
};

/// "linesensor": attribute "length", one number, default 0.
class KVR_API LineSensorTagReader : public SensorTagReader {
public:
    TagReader* clone() const override;
    void onAttribute(String name, float value) override;
    using SensorTagReader::onAttribute;
    void onEnd() override;
    Item* getItem() override;

private:
    float m_length = 0.0f;
    LineSensor* m_item = nullptr;
};

/// "boxsensor": attribute "corner", exactly three numbers (the half sizes), default (0, 0, 0); a
/// list of another length is ignored.
class KVR_API BoxSensorTagReader : public SensorTagReader {
public:
    TagReader* clone() const override;
    void onAttribute(String name, int count, float* values) override;
    using SensorTagReader::onAttribute;
    void onEnd() override;
    Item* getItem() override;

private:
    Point m_corner;
    BoxSensor* m_item = nullptr;
};

} // namespace kvr
