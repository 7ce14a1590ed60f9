#pragma once

#include "kvr_direction.h"
#include "kvr_frame.h"
#include "kvr_mathutil.h"
#include "reader/kvr_itemtagreader.h"

namespace kvr {

class ShapeCast;
class ShapeCastElement;

/// "shapecast": a `ShapeCast` in the output container, under the tag's "name". Attributes:
/// "type" (the entity type, a number), "maximumlength" (a number, default the largest float) and
/// "direction" (exactly three numbers, normalised; default (1, 0, 0)). Children: a "frame", which
/// becomes the cast's frame as it stands (enclosing frames do not move a cast), and the element
/// tags, whose elements the cast takes. A cast read from a scene is in mode 0 and has no handler.
class KVR_API ShapeCastTagReader : public ItemTagReader {
public:
    ShapeCastTagReader() = default;
    /// Copies the values read; the copy holds no cast.
    ShapeCastTagReader(const ShapeCastTagReader& other);
    ShapeCastTagReader& operator=(const ShapeCastTagReader& other);
    ~ShapeCastTagReader() override;

    TagReader* clone() const override;
    void onChildBegin(String name, TagReader* child) override;
    void onChildEnd(String name, TagReader* child) override;
    void onAttribute(String name, int value) override;
    void onAttribute(String name, float value) override;
    void onAttribute(String name, int count, float* values) override;
    using ItemTagReader::onAttribute;
    void onEnd() override;
    Item* getItem() override;

private:
    void makeCast();

    unsigned int m_type = 0;
    float m_maximumLength = kFloatMax;
    Direction m_direction {1.0f, 0.0f, 0.0f, true};
    ShapeCast* m_cast = nullptr;
};

/// What the four element tags share: "layer" (the interaction layer word, a number, default 1)
/// and a "frame" child, the element's frame relative to its cast's. At its end a reader builds
/// its element, which the enclosing "shapecast" takes; an element outside one is dropped.
class KVR_API ShapeCastElementTagReader : public ItemTagReader {
public:
    ShapeCastElementTagReader() = default;
    ShapeCastElementTagReader(const ShapeCastElementTagReader& other);
    ShapeCastElementTagReader& operator=(const ShapeCastElementTagReader& other);
    ~ShapeCastElementTagReader() override;

    void onChildEnd(String name, TagReader* child) override;
    void onAttribute(String name, int value) override;
    using ItemTagReader::onAttribute;
    void onEnd() override;
    /// The element built at the end of the tag; null before.
    Item* getItem() override;

protected:
    /// The element of the tag from the values read, or null when memory is refused.
    virtual ShapeCastElement* makeElement(const Frame& frame) const = 0;

private:
    unsigned int m_layer = 1;
    Frame m_frame;
    ShapeCastElement* m_element = nullptr;
};

/// "pointshapecastelement": no values of its own.
class KVR_API PointShapeCastElementTagReader : public ShapeCastElementTagReader {
public:
    TagReader* clone() const override;

protected:
    ShapeCastElement* makeElement(const Frame& frame) const override;
};

/// "sphereshapecastelement": "radius", a number, default 0.
class KVR_API SphereShapeCastElementTagReader : public ShapeCastElementTagReader {
public:
    TagReader* clone() const override;
    void onAttribute(String name, float value) override;
    using ShapeCastElementTagReader::onAttribute;

protected:
    ShapeCastElement* makeElement(const Frame& frame) const override;

private:
    float m_radius = 0.0f;
};

/// "capsuleshapecastelement": "radius" and "length" (between the centres of the end spheres,
/// along the element's x axis), numbers, default 0.
class KVR_API CapsuleShapeCastElementTagReader : public ShapeCastElementTagReader {
public:
    TagReader* clone() const override;
    void onAttribute(String name, float value) override;
    using ShapeCastElementTagReader::onAttribute;

protected:
    ShapeCastElement* makeElement(const Frame& frame) const override;

private:
    float m_radius = 0.0f;
    float m_length = 0.0f;
};

/// "boxshapecastelement": "corner", exactly three numbers (the half sizes), default (0, 0, 0); a
/// list of another length is ignored.
class KVR_API BoxShapeCastElementTagReader : public ShapeCastElementTagReader {
public:
    TagReader* clone() const override;
    void onAttribute(String name, int count, float* values) override;
    using ShapeCastElementTagReader::onAttribute;

protected:
    ShapeCastElement* makeElement(const Frame& frame) const override;

private:
    Point m_corner;
};

} // namespace kvr
