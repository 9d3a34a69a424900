/*
 * Maps a record to its month file by the link letter in its first field and the date, makes that
 * file from a template when it does not exist, and appends records to it through EmbeddedDb.
 * prepareFile stores the chosen name in m_monthFileName, which writeRows then opens, so
 * prepareFile runs before each write, as writeRows does itself.
 */
#include "storage/MonthFiles.h"

#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "ProgramFolder.h"
#include "core/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace rufwerk {

MonthFiles::MonthFiles(QString folder, QString templateFolder, QByteArray password, const Clock& clock)
    : m_folder(std::move(folder)), m_templateFolder(std::move(templateFolder)),
      m_password(std::move(password)), m_clock(clock)
{
}

std::optional<QString> MonthFiles::BaseNameForLink(char linkLetter)
{
    // A space gives tk.mdb; 'B' to 'J' give tk.001 to tk.009 ('B' - 'A' = 1, padded to three
    // digits); any other letter gives no file.
    if (linkLetter == ' ')
        return QStringLiteral("tk.mdb");
    if (linkLetter >= 'B' && linkLetter <= 'J')
        return QStringLiteral("tk.%1").arg(linkLetter - 'A', 3, 10, QLatin1Char('0'));
    return std::nullopt;
}

QString MonthFiles::MonthFileNameFor(const QDate& day, const QString& baseName)
{
    // Two-digit month, four-digit year, then the base name: March 2024 with tk.003 gives
    // 032024tk.003.
    return QStringLiteral("%1%2")
               .arg(day.month(), 2, 10, QLatin1Char('0'))
               .arg(day.year(), 4, 10, QLatin1Char('0')) +
           baseName;
}

std::optional<QString> MonthFiles::monthFileOf(const AccessRecord& record, const QDate& day)
{
    const QByteArray& line = record.daten[0];
    // The link letter is byte 12 of the first field; a shorter field gives '\0', which has no
    // month file.
    const std::optional<QString> baseName = BaseNameForLink(line.size() >= 12 ? line[11] : '\0');
    if (!baseName)
        return std::nullopt;
    return MonthFileNameFor(day, *baseName);
}

bool MonthFiles::PrepareMonthFile(const QString& baseName, QString* error)
{
    return prepareFile(MonthFileNameFor(m_clock.now().date(), baseName), error);
}

bool MonthFiles::prepareFile(const QString& fileName, QString* error)
{
    m_monthFileName = fileName;
    const QString target = QDir(m_folder).filePath(m_monthFileName);
    const QFileInfo existing(target);
    // A symbolic link counts as present even when its target is missing, so no copy is made in its
    // place.
    if (existing.exists() || existing.isSymLink())
        return true; // an ordinary file of that name is used as it is; anything else fails the open

    QFile source(installedFile(QString::fromLatin1(kTemplateName), m_templateFolder));
    if (!source.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("template: %1").arg(source.errorString());
        return false;
    }
    // The leading dot keeps the temporary copy out of the "*tk.*" month-file pattern's reach as a
    // month (its first characters are no number) and out of sight of a directory listing.
    QTemporaryFile copy(QDir(m_folder).filePath(QStringLiteral(".month-file-XXXXXX")));
    // Auto-removal stays on until the rename succeeds, so a failed step leaves no temporary copy
    // behind.
    copy.setAutoRemove(true);
    if (!copy.open()) {
        if (error)
            *error = QStringLiteral("copy: %1").arg(copy.errorString());
        return false;
    }
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 16);
        // An empty read with an error ends the loop; the check after it reports that error.
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            break;
        if (copy.write(chunk) != chunk.size()) {
            if (error)
                *error = QStringLiteral("copy: %1").arg(copy.errorString());
            return false;
        }
    }
    if (source.error() != QFileDevice::NoError || !copy.flush()) {
        if (error)
            *error = QStringLiteral("copy: %1").arg(source.errorString());
        return false;
    }
    copy.close();
    // rename never replaces an existing file, so a month file that appeared meanwhile is kept.
    if (!QFile::rename(copy.fileName(), target)) {
        if (error)
            *error = QStringLiteral("rename to %1 failed").arg(m_monthFileName);
        return false;
    }
    copy.setAutoRemove(false);
    return true;
}

bool MonthFiles::WriteRecordToAccess(const AccessRecord& record, QString* error)
{
    const std::optional<QString> fileName = monthFileOf(record, m_clock.now().date());
    if (!fileName) {
        if (error)
            *error = QStringLiteral("no month file for this link");
        return false;
    }
    return writeRows(*fileName, {record}, error);
}

bool MonthFiles::writeRows(const QString& fileName, const QList<AccessRecord>& records, QString* error)
{
    // Sets m_monthFileName and creates the file from the template when missing.
    prepareFile(fileName);
    static const QStringList columns = {
        QStringLiteral("daten1"), QStringLiteral("daten2"), QStringLiteral("daten3"),
        QStringLiteral("daten4"), QStringLiteral("daten5"), QStringLiteral("daten6"),
        QStringLiteral("daten7"), QStringLiteral("daten8"),
    };
    QList<DbWrite> writes;
    writes.reserve(records.size());
    // Each record becomes one append of its eight daten fields into daten1 to daten8, and
    // applyWrites gets them all as one list.
    for (const AccessRecord& record : records)
        writes.append(DbWrite::append(QString::fromLatin1(kTable), columns,
                                      QList<QByteArray>(record.daten.begin(), record.daten.end())));
    EmbeddedDb db(QDir(m_folder).filePath(m_monthFileName), m_password, monthFileSchema());
    db.setBusyTimeoutMs(kWriteBusyTimeoutMs);
    return db.applyWrites(writes, error);
}

} // namespace rufwerk
