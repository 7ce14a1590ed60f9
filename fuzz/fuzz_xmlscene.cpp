// An XML scene from the fuzzer, read into a world with every module, stepped and destroyed.

#include "kvr_fuzzworld.h"
#include "reader/kvr_readermodule.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kvr::fuzz::setUpProcess();
    // The reader takes text up to its terminating zero; a zero inside the input ends it there.
    const std::string text(reinterpret_cast<const char*>(data), size);
    kvr::fuzz::World world;
    world.reader->loadXMLFromString(text.c_str());
    world.stepAndCheck(3);
    return 0;
}
