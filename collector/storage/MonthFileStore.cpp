/*
 * Keeps month-file rows that could not be written in a journal of encoded rows and writes them
 * later in order. A new row goes straight to its file only when no kept row waits for that file,
 * which keeps each file's order. A failed write starts the retry pace and keeps the row. retryKept
 * replays the journal from its oldest end in same-file batches, removing a batch only after its
 * file took it, and m_keptPerFile follows the journal.
 */
#include "storage/MonthFileStore.h"

#include "core/Clock.h"
#include "core/EventLog.h"
#include "storage/MonthFiles.h"

#include <QDataStream>
#include <QIODevice>

namespace rufwerk {
namespace {

// Decoding rejects any other first byte, so such a row is read back as unreadable.
constexpr quint8 kRowVersion = 1;
constexpr int kEventId = 109;
const QString kFileCause = QStringLiteral("monthfile:");
const QString kBoundCause = QStringLiteral("monthfile-kept:bound");

} // namespace

QByteArray encodeMonthFileRow(const KeptMonthFileRow& row)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // A fixed stream version keeps the byte layout the same from run to run.
    out.setVersion(QDataStream::Qt_6_0);
    // Layout: version byte, file name as UTF-8 bytes, then each daten field as a byte array in
    // order.
    out << kRowVersion << row.fileName.toUtf8();
    for (const QByteArray& value : row.record.daten)
        out << value;
    return bytes;
}

std::optional<KeptMonthFileRow> decodeMonthFileRow(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint8 version = 0;
    QByteArray fileName;
    in >> version >> fileName;
    if (version != kRowVersion)
        return std::nullopt;
    KeptMonthFileRow row;
    row.fileName = QString::fromUtf8(fileName);
    // A short or damaged stream leaves a status other than Ok and leftover bytes fail atEnd, so
    // only a row of exactly this layout decodes.
    for (QByteArray& value : row.record.daten)
        in >> value;
    // Only a plain month-file name: the row must not lead a write out of the service's own folder.
    if (in.status() != QDataStream::Ok || !in.atEnd() || row.fileName.isEmpty() ||
        row.fileName.contains(QLatin1Char('/')) || row.fileName.startsWith(QLatin1Char('.')))
        return std::nullopt;
    return row;
}

MonthFileStore::MonthFileStore(MonthFiles& files, const Clock& clock, EventLog& log, QString keptRowsJournal,
                               qsizetype keptBound)
    : m_files(files), m_clock(clock), m_log(log), m_kept(std::move(keptRowsJournal), keptBound)
{
}

KeptRows::Loaded MonthFileStore::loadKeptRows()
{
    KeptRows::Loaded loaded = m_kept.load();
    m_keptPerFile.clear();
    // Counts are rebuilt from the journal; a row that does not decode counts for no file and is
    // later dropped by retryKept.
    for (qsizetype i = 0; i < m_kept.count(); ++i) {
        if (const std::optional<KeptMonthFileRow> row = decodeMonthFileRow(m_kept.at(i)))
            ++m_keptPerFile[row->fileName];
    }
    m_keptSinceEmpty = loaded.rows;
    return loaded;
}

void MonthFileStore::WriteRecordToAccess(const AccessRecord& record)
{
    const std::optional<QString> fileName = MonthFiles::monthFileOf(record, m_clock.now().date());
    if (!fileName)
        return; // a line of no link has no month file
    const KeptMonthFileRow row{*fileName, record};
    // Behind kept rows of its file a row waits its turn, so the file gets them in their order.
    if (m_keptPerFile.value(*fileName) == 0) {
        QString error;
        if (m_files.writeRows(*fileName, {record}, &error)) {
            // Clearing the cause lets a later failure of this file be reported again.
            m_log.clear(kFileCause + *fileName);
            return;
        }
        failed(*fileName, error);
    }
    keep(row);
}

void MonthFileStore::keep(const KeptMonthFileRow& row)
{
    // At the bound keep returns false: the row is dropped and neither count grows.
    if (!m_kept.keep(encodeMonthFileRow(row))) {
        m_log.writeOnce(kBoundCause, EventType::Error, kEventId,
                        QStringLiteral("Month files: %1 call records are kept for month files that cannot "
                                       "be written, as many as are kept; further records for them are "
                                       "not stored until they take the kept ones")
                            .arg(m_kept.count())
                            .toUtf8());
        return;
    }
    ++m_keptPerFile[row.fileName];
    ++m_keptSinceEmpty;
}

void MonthFileStore::failed(const QString& fileName, const QString& error)
{
    // Starts the retry interval; retryKept does nothing until the pace says a retry is due.
    m_pace.failed(m_clock.steadyMs());
    m_log.writeOnce(kFileCause + fileName, EventType::Error, kEventId,
                    QStringLiteral("Month file %1 cannot be written (%2); its call records are kept and "
                                   "written when it can be")
                        .arg(fileName, error)
                        .toUtf8());
}

void MonthFileStore::retryKept()
{
    if (m_kept.isEmpty() || !m_pace.due(m_clock.steadyMs()))
        return;
    const qint64 started = m_clock.steadyMs();
    while (!m_kept.isEmpty()) {
        // The oldest rows that go to one file, in one transaction.
        QString fileName;
        QList<AccessRecord> batch;
        // A batch is the run of same-file rows at the oldest end, at most 500: with kept rows A,
        // A, B, A the batches are A, A, then B, then A.
        const qsizetype limit = std::min(kRowsPerTransaction, m_kept.count());
        for (qsizetype i = 0; i < limit; ++i) {
            const std::optional<KeptMonthFileRow> row = decodeMonthFileRow(m_kept.at(i));
            // A row that does not decode ends the batch before it; on the next pass it comes
            // first, the batch is empty and it is dropped.
            if (!row || (i > 0 && row->fileName != fileName))
                break;
            fileName = row->fileName;
            batch.append(row->record);
        }
        if (batch.isEmpty()) {
            m_log.writeOnce(QStringLiteral("monthfile-kept:unreadable"), EventType::Error, kEventId,
                            "Month files: a kept call record could not be read back and is left out");
            m_kept.written(1);
            continue;
        }
        QString error;
        if (!m_files.writeRows(fileName, batch, &error)) {
            failed(fileName, error);
            // Returning before m_pace.succeeded leaves the pace failed, so the next attempt waits
            // a full interval; the batch stays in the journal.
            return;
        }
        m_log.clear(kFileCause + fileName);
        m_kept.written(batch.size());
        if ((m_keptPerFile[fileName] -= batch.size()) <= 0)
            m_keptPerFile.remove(fileName);
        // After kRetryBudgetMs the rest waits for the next tick, with the pace already counted as
        // succeeded.
        if (m_clock.steadyMs() - started >= kRetryBudgetMs)
            break;
    }
    m_pace.succeeded();
    if (m_kept.isEmpty()) {
        m_log.write(EventType::Information, kEventId,
                    QStringLiteral("Month files: the %1 call records kept for them are written")
                        .arg(m_keptSinceEmpty)
                        .toUtf8());
        m_keptSinceEmpty = 0;
        // Clearing the bound cause lets reaching the bound again be reported again.
        m_log.clear(kBoundCause);
    }
}

} // namespace rufwerk
