#pragma once

// The class identifiers of the serialization classes: the 10000s. Stored in files, so a number
// never changes once given out.

namespace kvr::ClassId {

constexpr unsigned int kSerializeModule = 10001;
constexpr unsigned int kSerializeInputEvent = 10002;

} // namespace kvr::ClassId
