// Any "buffer.dat" bytes through the chunk reader; what it keeps must encode back to a valid file.
#include "core/ChunkFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const rufwerk::ChunkFileContent content = rufwerk::decodeChunks(bytes);
    qsizetype total = 0;
    for (const QByteArray& chunk : content.chunks)
        total += chunk.size();
    if (total > bytes.size())
        std::abort(); // never more than the file holds
    const rufwerk::ChunkFileContent again = rufwerk::decodeChunks(rufwerk::encodeChunks(content.chunks));
    if (again.status != rufwerk::ChunkFileStatus::Ok || again.chunks != content.chunks)
        std::abort();
    return 0;
}
