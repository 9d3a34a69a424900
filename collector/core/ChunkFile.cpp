/*
 * Stores a list of byte chunks in a framed file and reads it back. The file starts with a magic
 * line, then each chunk as a length, a CRC-16 and its bytes, then an end mark and the chunk count.
 * encodeChunks and decodeChunks work on memory; writeChunkFile encodes and replaces the file
 * atomically, and readChunkFile decodes a plain file through the same decodeFrom as decodeChunks.
 * A read that stops early keeps the whole chunks before the point where it stopped.
 */
#include "core/ChunkFile.h"

#include "AtomicFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <array>
#include <limits>

namespace rufwerk {

namespace {

constexpr char kMagic[] = "RUFWERK-CHUNKS 1\n";
constexpr qsizetype kMagicSize = sizeof(kMagic) - 1;
// A length field with this value marks the end, so no chunk may be this long.
constexpr quint32 kEndMark = 0xFFFFFFFFu;

quint16 crcOf(const QByteArray& chunk)
{
    return qChecksum(QByteArrayView(chunk), Qt::ChecksumItuV41);
}

void putU32(QByteArray& out, quint32 value)
{
    std::array<uchar, 4> raw{};
    qToBigEndian(value, raw.data());
    out.append(reinterpret_cast<const char*>(raw.data()), 4);
}

void putU16(QByteArray& out, quint16 value)
{
    std::array<uchar, 2> raw{};
    qToBigEndian(value, raw.data());
    out.append(reinterpret_cast<const char*>(raw.data()), 2);
}

// Loops because a device may return fewer bytes than asked; a short or failed read returns false.
bool readExactly(QIODevice& in, char* into, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 got = in.read(into + done, size - done);
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

// Reads from an open device of known size; stops at the first damage, keeping what came before.
ChunkFileContent decodeFrom(QIODevice& in, qint64 totalSize)
{
    ChunkFileContent content;
    char magic[kMagicSize];
    if (totalSize < kMagicSize || !readExactly(in, magic, kMagicSize) ||
        QByteArrayView(magic, kMagicSize) != QByteArrayView(kMagic, kMagicSize)) {
        content.status = ChunkFileStatus::NotChunkFile;
        return content;
    }
    // The status stays Damaged unless the end mark and a matching count are reached, so any early
    // return reports damage.
    content.status = ChunkFileStatus::Damaged;
    for (;;) {
        uchar head[4];
        if (!readExactly(in, reinterpret_cast<char*>(head), 4))
            return content;
        const quint32 length = qFromBigEndian<quint32>(head);
        if (length == kEndMark) {
            uchar count[4];
            if (!readExactly(in, reinterpret_cast<char*>(count), 4))
                return content;
            // Ok requires the count to match and nothing to follow the count; trailing bytes leave
            // the file Damaged.
            if (qFromBigEndian<quint32>(count) == static_cast<quint32>(content.chunks.size()) && in.atEnd())
                content.status = ChunkFileStatus::Ok;
            return content;
        }
        uchar crc[2];
        if (!readExactly(in, reinterpret_cast<char*>(crc), 2))
            return content;
        // The length is checked against the bytes still in the file before anything is allocated,
        // so a garbled length such as 4000000000 in a 100-byte file stops the read instead of
        // reserving gigabytes.
        const qint64 remaining = totalSize - in.pos();
        if (static_cast<qint64>(length) > remaining)
            return content;
        QByteArray chunk(static_cast<qsizetype>(length), Qt::Uninitialized);
        if (length > 0 && !readExactly(in, chunk.data(), length))
            return content;
        if (crcOf(chunk) != qFromBigEndian<quint16>(crc))
            return content;
        content.chunks.append(chunk);
    }
}

} // namespace

// Each chunk costs 6 bytes of framing: a 3-byte chunk takes 9 bytes, and an empty list encodes to
// the magic line plus 8 bytes.
QByteArray encodeChunks(const QList<QByteArray>& chunks)
{
    QByteArray out(kMagic, kMagicSize);
    for (const QByteArray& chunk : chunks) {
        putU32(out, static_cast<quint32>(chunk.size()));
        putU16(out, crcOf(chunk));
        out.append(chunk);
    }
    putU32(out, kEndMark);
    putU32(out, static_cast<quint32>(chunks.size()));
    return out;
}

ChunkFileContent decodeChunks(const QByteArray& bytes)
{
    // QBuffer needs a non-const QByteArray, hence the local copy.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return decodeFrom(buffer, copy.size());
}

bool writeChunkFile(const QString& path, const QList<QByteArray>& chunks, QString* error)
{
    for (const QByteArray& chunk : chunks) {
        // A chunk this long would write a length that reads back as the end mark, so the save is
        // refused and nothing is written.
        if (static_cast<quint64>(chunk.size()) >= kEndMark) {
            if (error)
                *error = QStringLiteral("chunk too large for %1").arg(path);
            return false;
        }
    }
    // Never in place: a cut-off or short save leaves the previous file whole.
    return writeFileAtomically(path, encodeChunks(chunks), error);
}

ChunkFileContent readChunkFile(const QString& path)
{
    QFile file(path);
    const QFileInfo info(path);
    if (!info.exists())
        return {{}, ChunkFileStatus::Missing};
    // A pipe or device under that name would block or never end: only a plain file is read.
    if (!info.isFile())
        return {{}, ChunkFileStatus::Unreadable};
    if (!file.open(QIODevice::ReadOnly))
        return {{}, ChunkFileStatus::Unreadable};
    // The file's size bounds every length check in decodeFrom.
    return decodeFrom(file, file.size());
}

} // namespace rufwerk
