#include "sql/SqlStorage.h"

#include "Cp1252.h"
#include "TextBlanks.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "core/Settings.h"
#include "sql/SqlRows.h"
#include "sql/SqlTables.h"

#include <array>

namespace rufwerk {
namespace {

const QString kConnectCause = QStringLiteral("sql:connect");
const QString kTkInsertCause = QStringLiteral("sql:insert:tk:");
const QString kMonthInsertCause = QStringLiteral("sql:insert:month:");
const QString kCreateCause = QStringLiteral("sql:create:");

const QString kNulCause = QStringLiteral("sql:nul:");

// The record fields that reach the SQL tables: elements 1 to 25, and 33, the call time text.
constexpr std::array<int, 26> kStoredElements = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                                 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 33};

// Where a record field goes, for the event log.
QString columnsOf(int element)
{
    if (element == 33)
        return QStringLiteral("column smdr3 of table tk");
    if (element == 4 || element == 16)
        return QStringLiteral("column smdr%1 of the month table").arg(element);
    return QStringLiteral("column smdr%1").arg(element);
}

QList<QByteArray> toParams(const SqlRow& row)
{
    return QList<QByteArray>(row.begin(), row.end());
}

QString describe(const SqlError& error)
{
    return error.sqlState.isEmpty()
               ? error.message
               : error.message + QStringLiteral(" [") + QString::fromLatin1(error.sqlState) + ']';
}

} // namespace

SqlStorage::SqlStorage(const ServiceSettings& settings, QByteArray cipherKey, const Clock& clock,
                       EventLog& log)
    : m_settings(settings), m_cipherKey(std::move(cipherKey)), m_clock(clock), m_log(log)
{
}

SqlLogin SqlStorage::login() const
{
    return SqlLogin{m_settings.SqlServer, m_settings.SqlUser, m_settings.SqlPassword, kSqlDatabaseName};
}

QByteArray SqlStorage::BuildMonthTableName(qint16 offset) const
{
    return rufwerk::BuildMonthTableName(m_clock.now().date(), offset);
}

void SqlStorage::WriteRecordToSql(const SqlRecord& record)
{
    if (trimBlanks(m_settings.SqlServer).isEmpty())
        return;

    const SqlLogin credentials = login();
    SqlError error;
    const std::unique_ptr<SqlServerClient> client = SqlServerClient::open(credentials, &error);
    if (!client) {
        reportConnectFailure(error);
        return;
    }
    resolved(kConnectCause);

    // The server cannot store a NUL byte in text: each field is stored without it, and the event
    // log says which field held one and what was stored.
    SqlRecord storable = record;
    QList<int> fieldsWithNul;
    for (const int element : kStoredElements) {
        if (record.element[element].contains('\0')) {
            storable.element[element] = withoutNul(record.element[element]);
            fieldsWithNul << element;
        }
    }

    const SqlRow tkRow = BuildTkRow(storable, m_clock.now());
    if (!client->execute(insertRowStatement(client->quoteIdentifier("tk")), toParams(tkRow), &error)) {
        report(kTkInsertCause + QString::fromLatin1(error.sqlState),
               QStringLiteral("SQL storage: a call record could not be written to table tk: ") +
                   describe(error));
        return;
    }
    resolved(kTkInsertCause);
    reportNulFields(storable, fieldsWithNul);

    if (!m_settings.sqlMonthTables())
        return;
    const QByteArray monthTable = BuildMonthTableName(0);
    const SqlRow monthRow = BuildMonthTableRow(storable, m_cipherKey);
    if (!client->execute(insertRowStatement(client->quoteIdentifier(monthTable)), toParams(monthRow),
                         &error)) {
        report(kMonthInsertCause + QString::fromLatin1(error.sqlState),
               QStringLiteral("SQL storage: a call record could not be written to table ") +
                   QString::fromLatin1(monthTable) + QStringLiteral(": ") + describe(error));
        return;
    }
    resolved(kMonthInsertCause);
}

void SqlStorage::EnsureTkTable()
{
    ensureTable("tk");
}

void SqlStorage::EnsureMonthTable(qint16 offset)
{
    ensureTable(BuildMonthTableName(offset));
}

void SqlStorage::ensureStartupTables()
{
    if (m_settings.sqlMonthTables()) {
        EnsureMonthTable(0);
        EnsureMonthTable(1);
    }
    EnsureTkTable();
}

void SqlStorage::ensureTable(const QByteArray& table)
{
    if (trimBlanks(m_settings.SqlServer).isEmpty())
        return;

    const SqlLogin credentials = login();
    SqlError error;
    if (SqlTableExists(credentials, table, &error)) {
        resolved(kConnectCause);
        return;
    }
    if (!error.message.isEmpty()) {
        // Whether the table is there is unknown: creating it blindly would only wait for the
        // same server a second time.
        if (error.step == SqlError::Step::Statement) {
            report(kCreateCause + QString::fromLatin1(table),
                   QStringLiteral("SQL storage: cannot look up table ") + QString::fromLatin1(table) +
                       QStringLiteral(": ") + describe(error));
        } else {
            reportConnectFailure(error);
        }
        return;
    }
    resolved(kConnectCause);
    if (!CreateSqlTable(credentials, table, &error)) {
        if (error.step == SqlError::Step::Statement) {
            report(kCreateCause + QString::fromLatin1(table),
                   QStringLiteral("SQL storage: cannot create table ") + QString::fromLatin1(table) +
                       QStringLiteral(": ") + describe(error));
        } else {
            reportConnectFailure(error);
        }
        return;
    }
    resolved(kCreateCause + QString::fromLatin1(table));
}

void SqlStorage::reportNulFields(const SqlRecord& stored, const QList<int>& fieldsWithNul)
{
    for (const int element : kStoredElements) {
        const QString cause = kNulCause + QString::number(element);
        if (!fieldsWithNul.contains(element)) {
            m_log.clear(cause);
            continue;
        }
        report(cause, QStringLiteral("SQL storage: record field %1 (%2) held a NUL byte, which SQL text "
                                     "cannot hold; stored without it: \"%3\"")
                          .arg(element)
                          .arg(columnsOf(element), fromCp1252(stored.element[element])));
    }
}

void SqlStorage::reportConnectFailure(const SqlError& error)
{
    const QString server = fromCp1252(trimBlanks(m_settings.SqlServer));
    const QString user = fromCp1252(m_settings.SqlUser);
    report(kConnectCause, QStringLiteral("SQL storage: cannot connect to SQL server \"") + server +
                              QStringLiteral("\" as user \"") + user + QStringLiteral("\": ") +
                              withoutPassword(error.message, m_settings.SqlPassword));
}

void SqlStorage::report(const QString& cause, const QString& text)
{
    m_log.writeOnce(cause, EventType::Error, kSqlStorageEventId, text.toUtf8());
}

void SqlStorage::resolved(const QString& causePrefix)
{
    m_log.clearStartingWith(causePrefix);
}

MonthTableJob::MonthTableJob(const ServiceSettings& settings, SqlStorage& storage)
    : m_settings(settings), m_storage(storage)
{
}

void MonthTableJob::onSaveTimerTick()
{
    if (m_monthTableTicks < kTicksPerEnsure)
        ++m_monthTableTicks;
    if (m_settings.sqlMonthTables() && m_monthTableTicks >= kTicksPerEnsure) {
        m_storage.EnsureMonthTable(1);
        m_monthTableTicks = 0;
    }
}

} // namespace rufwerk
