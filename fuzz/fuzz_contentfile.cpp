// A content file from the fuzzer, read whole into a world with every module, stepped and
// destroyed.

#include "kvr_fuzzworld.h"
#include "serialize/kvr_binaryserializeinputadapter.h"
#include "serialize/kvr_memorystream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kvr::fuzz::setUpProcess();
    kvr::fuzz::World world;
    {
        kvr::GrowableMemoryBuffer buffer;
        if (!buffer.write(data, static_cast<unsigned int>(size)))
            return 0;
        buffer.seek(0);
        kvr::MemoryInputStream stream(&buffer);
        kvr::BinarySerializeInputAdapter in(&stream, world.serializer);
        in.readAllItems(&world.engine);
    }
    world.stepAndCheck(3);
    return 0;
}
