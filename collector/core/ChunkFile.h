#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace rufwerk {

// A file of byte chunks in order, for "buffer.dat" and the queued record lines. Any byte may
// occur in a chunk (CR, LF, NUL). Layout: the line "RUFWERK-CHUNKS 1\n", then per chunk a
// 4-byte big-endian length, a 2-byte big-endian CRC-16 of the chunk and the chunk's bytes, then the
// end mark 0xFFFFFFFF followed by the 4-byte chunk count.

enum class ChunkFileStatus {
    Ok,           // every chunk read, end mark and count as written
    Missing,      // no such file
    Unreadable,   // the file exists but cannot be opened
    NotChunkFile, // wrong first line: nothing taken from it
    Damaged,      // truncated or garbled: the whole chunks before the damage are kept
};

struct ChunkFileContent {
    QList<QByteArray> chunks;
    ChunkFileStatus status = ChunkFileStatus::Missing;
};

// Writes the chunks to a temporary file beside path and renames it over path, so a save that fails
// or is cut off leaves the previous file whole. Returns false (and the reason in *error) on failure.
[[nodiscard]] bool writeChunkFile(const QString& path, const QList<QByteArray>& chunks,
                                  QString* error = nullptr);

// Reads a chunk file. Never trusts a length beyond the bytes the file really holds, so hostile or
// damaged files cost no more memory than their own size.
[[nodiscard]] ChunkFileContent readChunkFile(const QString& path);

// The same two steps on bytes in memory (for tests and fuzzing).
[[nodiscard]] QByteArray encodeChunks(const QList<QByteArray>& chunks);
[[nodiscard]] ChunkFileContent decodeChunks(const QByteArray& bytes);

} // namespace rufwerk
