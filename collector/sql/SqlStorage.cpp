#include "sql/SqlStorage.h"

#include "Cp1252.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "core/Settings.h"
#include "sql/SqlRows.h"
#include "sql/SqlTables.h"

namespace rufwerk {
namespace {

const QString kConnectCause = QStringLiteral("sql:connect");
const QString kTkInsertCause = QStringLiteral("sql:insert:tk:");
const QString kMonthInsertCause = QStringLiteral("sql:insert:month:");
const QString kCreateCause = QStringLiteral("sql:create:");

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
    if (m_settings.SqlServer.trimmed().isEmpty())
        return;

    const SqlLogin credentials = login();
    SqlError error;
    const std::unique_ptr<SqlServerClient> client = SqlServerClient::open(credentials, &error);
    if (!client) {
        reportConnectFailure(error);
        return;
    }
    resolved(kConnectCause);

    const SqlRow tkRow = BuildTkRow(record, m_clock.now());
    if (!client->execute(insertRowStatement(client->quoteIdentifier("tk")), toParams(tkRow), &error)) {
        report(kTkInsertCause + QString::fromLatin1(error.sqlState),
               QStringLiteral("SQL storage: a call record could not be written to table tk: ") +
                   describe(error));
        return;
    }
    resolved(kTkInsertCause);

    if (!m_settings.sqlMonthTables())
        return;
    const QByteArray monthTable = BuildMonthTableName(0);
    const SqlRow monthRow = BuildMonthTableRow(record, m_cipherKey);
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
    if (m_settings.SqlServer.trimmed().isEmpty())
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

void SqlStorage::reportConnectFailure(const SqlError& error)
{
    const QString server = fromCp1252(m_settings.SqlServer.trimmed());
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
