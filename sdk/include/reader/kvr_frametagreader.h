#pragma once

#include "kvr_frame.h"
#include "reader/kvr_tagreader.h"

namespace kvr {

/// "frame": places everything inside it in a frame of its own, given relative to the output
/// frame in force where the element begins. "origin" sets the local origin (the first three
/// numbers of a list; a single number is not a list and is ignored). "rotation" turns the local
/// frame by a rotation vector, whose direction is the axis and whose length the angle in radians,
/// applied after the present rotation; several compose in document order. Lists shorter than
/// three numbers are ignored.
///
/// Before each child the reader module's output frame becomes the saved frame composed with the
/// local one, so nested frames compose; at the end the saved frame comes back (after a failed
/// document the reader module puts back the frame the load began with). Readers of other elements that take a
/// "frame" child read it with `getFrame`.
class KVR_API FrameTagReader : public TagReader {
public:
    FrameTagReader() = default;
    FrameTagReader(const FrameTagReader&) = default;
    FrameTagReader& operator=(const FrameTagReader&) = default;
    ~FrameTagReader() override;

    TagReader* clone() const override;
    void onBegin() override;
    void onEnd() override;
    void onChildBegin(String name, TagReader* child) override;
    void onAttribute(String name, int count, float* values) override;
    using TagReader::onAttribute;

    /// The local frame, relative to the frame the element stands in.
    Frame getFrame() const { return m_localFrame; }

private:
    Frame m_savedFrame;
    Frame m_localFrame;
};

} // namespace kvr
