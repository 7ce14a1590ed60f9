#pragma once

// Saving a whole engine to a content file in memory and reading it into another.

#include "kvr_engine.h"
#include "serialize/kvr_binaryserializeinputadapter.h"
#include "serialize/kvr_binaryserializeoutputadapter.h"
#include "serialize/kvr_memorystream.h"
#include "serialize/kvr_serializemodule.h"

#include <vector>

namespace kvr::test {

using FileBytes = std::vector<unsigned char>;

/// Every item of the engine (modules are left out by the default filter) and what they refer to.
inline FileBytes saveEngine(Engine& engine, SerializeModule* serializer, bool* failed)
{
    GrowableMemoryBuffer buffer;
    {
        MemoryOutputStream stream(&buffer);
        BinarySerializeOutputAdapter out(&stream, serializer);
        out.writeAllItems(&engine, true);
        out.close();
        *failed = out.hasFailed();
    }
    return FileBytes(buffer.getData(), buffer.getData() + buffer.getSize());
}

/// Reads every item of the file into the engine; answers whether the read succeeded.
inline bool loadEngine(const FileBytes& file, Engine& engine, SerializeModule* serializer)
{
    GrowableMemoryBuffer buffer;
    buffer.write(file.data(), static_cast<unsigned int>(file.size()));
    buffer.seek(0);
    MemoryInputStream stream(&buffer);
    BinarySerializeInputAdapter in(&stream, serializer);
    in.readAllItems(&engine);
    return !in.hasFailed();
}

} // namespace kvr::test
