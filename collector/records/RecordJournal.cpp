/*
 * Keeps a list of byte items in an append-only file. The file holds a magic line and then entries:
 * 'A' adds an item and 'T' drops the oldest n items. decode() replays the entries up to the first
 * bad one. rewrite() replaces the file atomically with one 'A' entry per item and reopens it for
 * appending; added() and taken() then append entries, and sync() flushes them. A failed write
 * marks the journal broken: nothing more is appended, and needsRewrite() asks for a rewrite.
 */
#include "records/RecordJournal.h"

#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <unistd.h>

namespace rufwerk {
namespace {

// The size excludes the terminating NUL, so only the 18 visible bytes are written and compared.
constexpr char kMagic[] = "RUFWERK-JOURNAL 1\n";
constexpr qsizetype kMagicSize = sizeof(kMagic) - 1;
constexpr char kAdded = 'A';
constexpr char kTaken = 'T';
// An entry is one kind byte, a big-endian 4-byte value, the payload ('A' only), then a big-endian
// CRC over all the bytes before it.
constexpr qsizetype kHeadSize = 5; // kind and 4-byte length or count
constexpr qsizetype kCrcSize = 4;

// The table is built at compile time, one entry per byte value.
constexpr std::array<quint32, 256> makeCrcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<quint32, 256> kCrcTable = makeCrcTable();

// CRC-32 (the one of zlib and Ethernet).
quint32 crc32(QByteArrayView bytes)
{
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes)
        c = kCrcTable[(c ^ static_cast<uchar>(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void putU32(QByteArray& out, quint32 value)
{
    std::array<uchar, 4> raw{};
    qToBigEndian(value, raw.data());
    out.append(reinterpret_cast<const char*>(raw.data()), 4);
}

quint32 getU32(QByteArrayView bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.data() + at);
}

// Adding "abc" gives 'A', 00 00 00 03, "abc" and four CRC bytes: 12 bytes in all.
QByteArray entry(char kind, quint32 lengthOrCount, QByteArrayView payload)
{
    QByteArray out;
    out.reserve(kHeadSize + payload.size() + kCrcSize);
    out.append(kind);
    putU32(out, lengthOrCount);
    out.append(payload);
    putU32(out, crc32(out));
    return out;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

RecordJournal::RecordJournal(QString path) : m_path(std::move(path)) {}

RecordJournal::~RecordJournal()
{
    closeFile();
}

JournalContent RecordJournal::decode(QByteArrayView bytes)
{
    JournalContent content;
    if (bytes.size() < kMagicSize || bytes.first(kMagicSize) != QByteArrayView(kMagic, kMagicSize)) {
        content.status = JournalStatus::NotJournal;
        return content;
    }
    std::deque<QByteArray> items;
    qsizetype at = kMagicSize;
    // The status stays Damaged unless the loop ends exactly at the end of the bytes.
    content.status = JournalStatus::Damaged;
    for (;;) {
        if (at == bytes.size()) {
            content.status = JournalStatus::Ok;
            break;
        }
        // A trailing entry that was cut short ends the replay; the items before it stay.
        if (bytes.size() - at < kHeadSize + kCrcSize)
            break;
        const char kind = bytes.at(at);
        const quint32 value = getU32(bytes, at + 1);
        const qsizetype payload = kind == kAdded ? static_cast<qsizetype>(value) : 0;
        // The length is checked by subtraction, so a huge length value cannot overflow the
        // position.
        if ((kind != kAdded && kind != kTaken) || bytes.size() - at - kHeadSize - kCrcSize < payload)
            break;
        const qsizetype crcAt = at + kHeadSize + payload;
        if (crc32(bytes.sliced(at, crcAt - at)) != getU32(bytes, crcAt))
            break;
        if (kind == kAdded) {
            items.emplace_back(bytes.sliced(at + kHeadSize, payload).toByteArray());
        } else {
            // A count larger than the items held marks the rest damaged.
            if (value > items.size())
                break;
            items.erase(items.begin(), items.begin() + value);
        }
        at = crcAt + kCrcSize;
    }
    // A damaged journal still gives the items replayed before the damage.
    content.items = QList<QByteArray>(items.begin(), items.end());
    return content;
}

JournalContent RecordJournal::read(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {{}, JournalStatus::Missing};
    // A pipe or device under that name would block or never end: only a plain file is read.
    if (!info.isFile())
        return {{}, JournalStatus::Unreadable};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, JournalStatus::Unreadable};
    return decode(file.readAll());
}

QByteArray RecordJournal::encode(const QList<QByteArray>& items)
{
    QByteArray out(kMagic, kMagicSize);
    for (const QByteArray& item : items)
        out += entry(kAdded, static_cast<quint32>(item.size()), item);
    return out;
}

bool RecordJournal::rewrite(const QList<QByteArray>& items, QString* error)
{
    auto fail = [&](const QString& why) {
        m_broken = true;
        m_writeError = why;
        if (error)
            *error = why;
        return false;
    };
    QString why;
    // When this fails, m_broken is set and added() and taken() write nothing until a rewrite
    // succeeds.
    if (!writeFileAtomically(m_path, encode(items), &why))
        return fail(why);
    // The old descriptor belongs to the file just replaced.
    closeFile();
    // O_APPEND makes every entry go to the end of the replaced file.
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (m_fd < 0)
        return fail(QStringLiteral("cannot open %1: %2").arg(m_path, errnoText()));
    m_broken = false;
    m_dirty = false; // the atomic write has flushed it
    // The counters start again from the file just written; needsRewrite() compares them.
    m_held = items.size();
    m_taken = 0;
    m_writeError.clear();
    return true;
}

void RecordJournal::writeEntry(const QByteArray& bytes)
{
    if (m_broken)
        return; // the next rewrite puts everything held into the file
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // write() may take only part of the entry, so the loop continues from where it stopped.
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so ENOSPC supplies a reason for the message.
            if (n == 0)
                errno = ENOSPC;
            // A part of the entry may be in the file: nothing appended behind it could be read.
            m_broken = true;
            m_writeError = QStringLiteral("cannot write %1: %2").arg(m_path, errnoText());
            return;
        }
        data += n;
        left -= n;
    }
    m_dirty = true;
}

void RecordJournal::added(const QByteArray& item)
{
    // The count grows even while broken, because the next rewrite is given the full list.
    ++m_held;
    writeEntry(entry(kAdded, static_cast<quint32>(item.size()), item));
}

void RecordJournal::taken(qsizetype count)
{
    if (count <= 0)
        return;
    m_held = std::max<qsizetype>(0, m_held - count);
    m_taken += count;
    writeEntry(entry(kTaken, static_cast<quint32>(count), {}));
}

bool RecordJournal::sync(QString* error)
{
    // Returns true when nothing was written since the last flush or no file is open.
    if (!m_dirty || m_fd < 0)
        return true;
    if (::fdatasync(m_fd) != 0) {
        if (error)
            *error = QStringLiteral("cannot flush %1: %2").arg(m_path, errnoText());
        return false;
    }
    m_dirty = false;
    return true;
}

bool RecordJournal::remove(QString* error)
{
    closeFile();
    // Marking the journal broken stops added() and taken() from writing until a rewrite.
    m_broken = true;
    m_held = 0;
    m_taken = 0;
    // A file that is already gone counts as removed.
    if (::unlink(QFile::encodeName(m_path).constData()) != 0 && errno != ENOENT) {
        if (error)
            *error = QStringLiteral("cannot remove %1: %2").arg(m_path, errnoText());
        return false;
    }
    return true;
}

bool RecordJournal::needsRewrite() const
{
    // Once m_taken reaches kMinTakenBeforeRewrite and is at least m_held (say 40 held after 40
    // taken), the file mostly holds entries that cancel out.
    return m_broken || (m_taken >= kMinTakenBeforeRewrite && m_taken >= m_held);
}

void RecordJournal::closeFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // With no descriptor left, there is nothing to flush.
    m_dirty = false;
}

} // namespace rufwerk
