#pragma once

#include "reader/kvr_tagreader.h"

namespace kvr {

/// Reads a "userdata" element: its data tokens and CDATA sections, in document order, each
/// followed by one blank. A number arrives as a float and is written back with six decimals
/// ("1.500000"), the same in every locale. Item readers make one for each "userdata" child; it
/// is not registered.
class KVR_API UserDataTagReader : public TagReader {
public:
    UserDataTagReader() = default;
    UserDataTagReader(const UserDataTagReader&) = default;
    UserDataTagReader& operator=(const UserDataTagReader&) = default;
    ~UserDataTagReader() override;

    TagReader* clone() const override;
    void onContents(float value) override;
    void onContents(String text) override;
    void onCData(String text) override;

    String getUserData() const { return m_userData; }

private:
    String m_userData;
};

} // namespace kvr
