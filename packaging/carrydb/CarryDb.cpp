/*
 * Drives one carry from start to end. It refuses an existing target, works out the programs'
 * tables from the schema and opens root's copy. A confined process then reads the copy into a
 * bounded byte stream, the whole stream is checked, and only after that is the new file written
 * from it. Each failure along the way becomes a CarryStatus with its line, and exitStatusOf turns
 * that status into the helper's exit status.
 */
#include "CarryDb.h"

#include "CopyReader.h"
#include "NewDatabase.h"
#include "RowStream.h"

#include <QFileInfo>

namespace rufwerk::carry {
namespace {

// Beyond twice the file's size (RowStream.h), room for the ends of the tables and a verdict.
constexpr qint64 kStreamSlack = 1 << 20;
// The most of a line from the reading process that is shown.
constexpr qsizetype kShownLine = 1000;

// Builds "name: why; the file is not used", the form that the not-carried lines share.
QString notUsed(const QString& fileName, const QString& why)
{
    return QStringLiteral("%1: %2; the file is not used").arg(fileName, why);
}

// A line the reading process wrote: it parsed someone else's file, so it is shown as one line.
QString shownLine(const QByteArray& line)
{
    // The reading process's bytes are decoded as UTF-8 and passed through oneLineText, so they are
    // shown on one line of at most kShownLine.
    return oneLineText(QString::fromUtf8(line), kShownLine);
}

} // namespace

int exitStatusOf(CarryStatus status)
{
    switch (status) {
    case CarryStatus::Carried:
        return 0;
    case CarryStatus::NotCarried:
        return 1;
    case CarryStatus::KeyDoesNotFit:
        return 2;
    case CarryStatus::CopyNotOpened:
        return 66;
    case CarryStatus::NotConfined:
        return 71;
    case CarryStatus::NewNotMade:
        return 73;
    }
    // Reached only by a value outside the enumerators, which then gets NewNotMade's status.
    return 73;
}

CarryOutcome carryDatabase(const CarriedDatabase& database, const QString& copy, const QString& newPath,
                           const CarryOptions& options)
{
    const QString& name = database.fileName;
    const QFileInfo target(newPath);
    // QFileInfo::exists follows links and is false for a dangling one, so a symlink is refused on
    // its own.
    if (target.exists() || target.isSymLink())
        return {CarryStatus::NewNotMade, QStringLiteral("%1: exists already").arg(newPath)};
    const std::optional<QList<ProgramTable>> tables = programTables(database.schema);
    if (!tables)
        return {CarryStatus::NewNotMade, QStringLiteral("%1: the programs' tables cannot be made").arg(name)};
    // Column counts per table in schema order, the form walkRowStream is given.
    QList<qsizetype> columnsPerTable;
    for (const ProgramTable& table : *tables)
        columnsPerTable << table.columns.size();

    CopyConnection connection;
    QString error;
    // Opened before the fork, so the confined child inherits the connection already open.
    if (!connection.open(copy, database.password, &error))
        return {CarryStatus::CopyNotOpened, error};
    // Example: a 10 MiB copy allows 2 × 10 + 1 = 21 MiB of output before the reader is killed.
    const qint64 maxBytes = 2 * connection.size() + kStreamSlack;
    const ReaderRun run = runConfined(options.limits, maxBytes, options.showReader, [&](int out) {
        return readCopy(connection.handle(), database, *tables, options.limits, out);
    });
    connection.close();
    switch (run.kind) {
    case ReaderRun::Kind::Failed:
        // Failed covers no pipe, no process, a child that could not be watched, and one that could
        // not be confined.
        return {CarryStatus::NotConfined, QStringLiteral("%1: %2").arg(name, run.error)};
    case ReaderRun::Kind::OverLimits:
        return {CarryStatus::NotCarried, overLimitsMessage(name, options.limits)};
    case ReaderRun::Kind::OverBytes:
        return {CarryStatus::NotCarried,
                notUsed(name, QStringLiteral("its rows came to more than %1 bytes").arg(maxBytes))};
    case ReaderRun::Kind::Exited:
        if (run.exitStatus != 0)
            return {CarryStatus::NotCarried,
                    notUsed(name, QStringLiteral("could not be read (the reading ended with status %1)")
                                      .arg(run.exitStatus))};
        break;
    }

    // The whole stream is checked before anything is made of it.
    const StreamEnd end =
        walkRowStream(run.output, columnsPerTable, [](qsizetype, const QList<Value>&) { return true; });
    switch (end.kind) {
    case StreamEnd::Kind::NotCarried:
        return {CarryStatus::NotCarried, shownLine(end.line)};
    case StreamEnd::Kind::KeyDoesNotFit:
        return {CarryStatus::KeyDoesNotFit, shownLine(end.line)};
    case StreamEnd::Kind::Malformed:
    case StreamEnd::Kind::Stopped:
        return {CarryStatus::NotCarried,
                notUsed(name, QStringLiteral("its rows came back malformed (%1)").arg(shownLine(end.line)))};
    case StreamEnd::Kind::Complete:
        break;
    }
    // Reads run.output a second time, now building newPath from rows that have already been
    // checked.
    const NewDatabaseResult written = writeNewDatabase(database, *tables, run.output, newPath);
    switch (written.status) {
    case NewDatabaseResult::Status::Written:
        return {CarryStatus::Carried, {}};
    case NewDatabaseResult::Status::RowsDoNotFit:
        return {CarryStatus::NotCarried,
                notUsed(name, QStringLiteral("its rows do not fit the programs' tables (%1)")
                                  .arg(oneLineText(written.error, kShownLine)))};
    case NewDatabaseResult::Status::NotWritten:
        break;
    }
    // NotWritten passes the writer's own error on as the line.
    return {CarryStatus::NewNotMade, written.error};
}

} // namespace rufwerk::carry
