/*
 * Stores call records in the SQL tables tk and, when set, the current month table. A record is
 * written at once when no rows are kept and the pace allows; otherwise its encoded rows go to the
 * kept-rows journal, which retryKept later writes in order, in transactions of up to
 * kRecordsPerTransaction records. writeAll creates a missing table once and tries again, leaves
 * out records with refused values, and marks the pace failed when rows remain. Errors go to the
 * event log keyed by cause, and each success clears the causes under its prefix. MonthTableJob
 * makes sure the next month's table exists every kTicksPerEnsure save-timer ticks.
 */
#include "sql/SqlStorage.h"

#include "Cp1252.h"
#include "TextBlanks.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "core/Settings.h"
#include "sql/SqlRows.h"
#include "sql/SqlTables.h"

#include <QSet>
#include <array>

namespace rufwerk {
namespace {

// Insert, refused and create causes get a SQLSTATE or table name appended, so clearing the bare
// prefix clears all of them at once.
const QString kConnectCause = QStringLiteral("sql:connect");
const QString kInsertCause = QStringLiteral("sql:insert:");
const QString kRefusedCause = QStringLiteral("sql:refused:");
const QString kCreateCause = QStringLiteral("sql:create:");

// The NUL cause gets the element number appended, one cause per field.
const QString kNulCause = QStringLiteral("sql:nul:");
const QString kBoundCause = QStringLiteral("sql:kept:bound");

// SQLSTATE of a statement that names a table the database does not have.
const QByteArray kUndefinedTable = "42P01";
// SQLSTATE class of values the server refuses (too long, not representable): a record refused so
// is refused on every retry.
const QByteArray kDataExceptionClass = "22";

// The record fields that reach the SQL tables: elements 1 to 25, and 33, the call time text.
constexpr std::array<int, 26> kStoredElements = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                                 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 33};

// Where a record field goes, for the event log.
QString columnsOf(int element)
{
    // Element 33 goes to tk only, into row index 2 of BuildTkRow.
    if (element == 33)
        return QStringLiteral("column smdr3 of table tk");
    // tk stores a blank in smdr4 and smdr16, so these two fields reach the month table only.
    if (element == 4 || element == 16)
        return QStringLiteral("column smdr%1 of the month table").arg(element);
    return QStringLiteral("column smdr%1").arg(element);
}

QList<QByteArray> toParams(const SqlRow& row)
{
    // One parameter per column, smdr1 first, matching the insert statement's placeholders.
    return QList<QByteArray>(row.begin(), row.end());
}

QString describe(const SqlError& error)
{
    // With a state the text reads, for example, "message [42P01]".
    return error.sqlState.isEmpty()
               ? error.message
               : error.message + QStringLiteral(" [") + QString::fromLatin1(error.sqlState) + ']';
}

} // namespace

SqlStorage::SqlStorage(const ServiceSettings& settings, QByteArray cipherKey, const Clock& clock,
                       EventLog& log, QString keptRowsJournal, qsizetype keptBound)
    : m_settings(settings), m_cipherKey(std::move(cipherKey)), m_clock(clock), m_log(log),
      m_kept(std::move(keptRowsJournal), keptBound)
{
}

// The counter starts at the number of loaded rows, so the later "taken" message also counts rows
// kept before a restart.
KeptRows::Loaded SqlStorage::loadKeptRows()
{
    KeptRows::Loaded loaded = m_kept.load();
    m_keptSinceEmpty = loaded.rows;
    return loaded;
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
    // With no server set, a record is neither written nor kept.
    if (trimBlanks(m_settings.SqlServer).isEmpty())
        return;

    // The server cannot store a NUL byte in text: each field is stored without it, and the event
    // log says which field held one and what was stored.
    SqlRecord storable = record;
    // Element numbers whose field held a NUL byte, used to build the event log text.
    QList<int> fieldsWithNul;
    for (const int element : kStoredElements) {
        if (record.element[element].contains('\0')) {
            storable.element[element] = withoutNul(record.element[element]);
            fieldsWithNul << element;
        }
    }
    // Called for every record, so a field that is clean this time has its earlier NUL cause
    // cleared.
    reportNulFields(storable, fieldsWithNul);

    SqlRecordRows rows;
    // The tk row carries the time of processing, not the call time.
    rows.tk = BuildTkRow(storable, m_clock.now());
    if (m_settings.sqlMonthTables()) {
        rows.monthTable = BuildMonthTableName(0);
        rows.month = BuildMonthTableRow(storable, m_cipherKey);
    }

    // Behind kept rows a record waits its turn, so the server gets every record in its order.
    if (m_kept.isEmpty() && m_pace.due(m_clock.steadyMs())) {
        if (const std::unique_ptr<SqlServerClient> client = connect()) {
            // writeAll also counts a record left out for refused values, so 1 means written or
            // left out; either way it is not kept.
            if (writeAll(*client, {rows}) == 1)
                return;
        }
    }
    // Reached when rows are already kept, the pace is not due, the connection fails, or the write
    // fails.
    keep(rows);
}

void SqlStorage::retryKept()
{
    if (m_kept.isEmpty() || !m_pace.due(m_clock.steadyMs()))
        return;
    // The rows stay in the journal untouched, and the pace is not charged.
    if (trimBlanks(m_settings.SqlServer).isEmpty())
        return; // kept for a server that is no longer set: they wait for it
    const std::unique_ptr<SqlServerClient> client = connect();
    if (!client)
        return;
    // Start of the time budget for this call; it is checked only after each whole batch.
    const qint64 started = m_clock.steadyMs();
    while (!m_kept.isEmpty()) {
        QList<SqlRecordRows> batch;
        // Decoding stops at the first unreadable item, so the batch holds only the readable items
        // before it.
        const qsizetype limit = std::min(kRecordsPerTransaction, m_kept.count());
        for (qsizetype i = 0; i < limit; ++i) {
            const std::optional<SqlRecordRows> rows = decodeRecordRows(m_kept.at(i));
            if (!rows)
                break;
            batch.append(*rows);
        }
        if (batch.isEmpty()) {
            // Not written by this program (the journal's checksum held): nothing to store.
            report(QStringLiteral("sql:kept:unreadable"),
                   QStringLiteral("SQL storage: a kept call record could not be read back and is left out"));
            // Drops just that one front item, then tries again from the new front.
            m_kept.written(1);
            continue;
        }
        const qsizetype done = writeAll(*client, batch);
        // The first done items leave the journal in order; a short count means writeAll failed and
        // already charged the pace.
        m_kept.written(done);
        if (done < batch.size())
            return;
        // A batch is never cut short, so one transaction can run past kRetryBudgetMs.
        if (m_clock.steadyMs() - started >= kRetryBudgetMs)
            break;
    }
    // Reached empty only when the whole journal was written; a stop on budget leaves rows for the
    // next call.
    if (m_kept.isEmpty()) {
        m_log.write(EventType::Information, kSqlStorageEventId,
                    QStringLiteral("SQL storage: the server has taken the %1 call records kept for it")
                        .arg(m_keptSinceEmpty)
                        .toUtf8());
        // Resetting the counter and clearing the bound cause lets a later overflow be reported
        // again.
        m_keptSinceEmpty = 0;
        m_log.clear(kBoundCause);
    }
}

void SqlStorage::keep(const SqlRecordRows& rows)
{
    // keep fails when the journal holds as many rows as its bound; the record is then dropped and
    // not counted.
    if (!m_kept.keep(encodeRecordRows(rows))) {
        report(kBoundCause,
               QStringLiteral("SQL storage: %1 call records are kept for the SQL server, as many as it "
                              "keeps; further records are not stored in SQL until it takes them")
                   .arg(m_kept.count()));
        return;
    }
    ++m_keptSinceEmpty;
}

std::unique_ptr<SqlServerClient> SqlStorage::connect()
{
    // A server that is down may not answer at all (the network gone): after a failure the pump's
    // tick must not wait the connect time-out for it.
    if (m_pace.waiting())
        return connectWithoutWaiting();
    // While the pace is not waiting, a blocking open is used and waits its own connect time-out.
    SqlError error;
    std::unique_ptr<SqlServerClient> client = SqlServerClient::open(login(), &error);
    if (!client) {
        reportConnectFailure(error);
        failed();
        return nullptr;
    }
    resolved(kConnectCause);
    return client;
}

std::unique_ptr<SqlServerClient> SqlStorage::connectWithoutWaiting()
{
    SqlError error;
    const qint64 now = m_clock.steadyMs();
    // One attempt lives across calls: it starts on the first call and is polled for up to
    // kConnectStepWaitMs on each call after that.
    if (!m_attempt) {
        m_attempt = SqlConnectAttempt::start(login(), &error);
        m_attemptStartedMs = now;
        if (!m_attempt) {
            reportConnectFailure(error);
            failed();
            return nullptr;
        }
    }
    switch (m_attempt->poll(kConnectStepWaitMs, &error)) {
    case SqlConnectAttempt::State::Pending:
        // Still pending within kConnectTimeoutMs returns no client but keeps the attempt, and no
        // failure is recorded.
        if (now - m_attemptStartedMs < SqlServerClient::kConnectTimeoutMs)
            return nullptr;
        error =
            SqlError{SqlError::Step::Connect,
                     {},
                     QStringLiteral("no answer within %1 s").arg(SqlServerClient::kConnectTimeoutMs / 1000)};
        break;
    case SqlConnectAttempt::State::Failed:
        break;
    case SqlConnectAttempt::State::Connected: {
        std::unique_ptr<SqlServerClient> client = m_attempt->takeClient();
        // The attempt is dropped once its client is taken, so the next connect starts fresh.
        m_attempt.reset();
        resolved(kConnectCause);
        return client;
    }
    }
    // Failed or timed out: dropping the attempt means the next call starts a new one.
    m_attempt.reset();
    reportConnectFailure(error);
    failed();
    return nullptr;
}

void SqlStorage::failed()
{
    // Records the failure time so that due() holds back retries for a while.
    m_pace.failed(m_clock.steadyMs());
}

qsizetype SqlStorage::writeAll(SqlServerClient& client, const QList<SqlRecordRows>& records)
{
    // done counts the records, from the front, that were written or left out.
    qsizetype done = 0;
    // Each table is created at most once per call, so a table that stays missing ends the loop
    // instead of repeating.
    QSet<QByteArray> created;
    while (done < records.size()) {
        const QList<SqlRecordRows> rest = records.mid(done);
        const Outcome outcome = writeRows(client, rest);
        if (outcome.kind == Outcome::All) {
            done = records.size();
            break;
        }
        if (outcome.kind == Outcome::TableMissing && !created.contains(outcome.table)) {
            // A table found missing is created (for a month table, that of the record's own
            // month), and the same rows go once more.
            created.insert(outcome.table);
            SqlError error;
            // The create result only clears the cause; if it failed, the next TableMissing for the
            // same table breaks the loop.
            if (client.execute(createTableStatement(client.quoteIdentifier(outcome.table)), {}, &error))
                resolved(kCreateCause + QString::fromLatin1(outcome.table));
            continue;
        }
        if (outcome.kind == Outcome::Refused) {
            // The server will never take these values: the records before them go, the record is
            // left out, and the ones after it follow.
            if (outcome.at > 0 && writeRows(client, rest.first(outcome.at)).kind != Outcome::All)
                break;
            // The transaction was rolled back, so the records before the refused one were written
            // again just above. For a batch of 5 with index 2 refused, records 0 and 1 are
            // written, done becomes 3, and records 3 and 4 follow.
            done += outcome.at + 1;
            report(kRefusedCause + QString::fromLatin1(outcome.error.sqlState),
                   QStringLiteral("SQL storage: a call record could not be written to table ") +
                       QString::fromLatin1(outcome.table) +
                       QStringLiteral(" and is left out, the server refuses its values: ") +
                       describe(outcome.error));
            continue;
        }
        // A plain failure, or a table still missing after its one create, leaves the rest of the
        // records unwritten.
        break;
    }
    // A partial write charges the pace; a full write resets it and clears every insert cause.
    if (done < records.size()) {
        failed();
    } else {
        m_pace.succeeded();
        resolved(kInsertCause);
    }
    return done;
}

SqlStorage::Outcome SqlStorage::writeRows(SqlServerClient& client, const QList<SqlRecordRows>& records)
{
    Outcome outcome;
    // Rolls back, then classifies by SQLSTATE: 42P01 means the table is missing, class 22 means
    // the values are refused, and anything else is reported as a failure. at is the index within
    // records of the record that hit the error.
    auto refused = [&](const QByteArray& table, qsizetype at) {
        (void)client.execute("rollback", {});
        outcome.table = table;
        outcome.at = at;
        if (outcome.error.sqlState == kUndefinedTable) {
            outcome.kind = Outcome::TableMissing;
        } else if (outcome.error.sqlState.startsWith(kDataExceptionClass)) {
            outcome.kind = Outcome::Refused;
        } else {
            outcome.kind = Outcome::Failed;
            report(kInsertCause + QString::fromLatin1(outcome.error.sqlState),
                   QStringLiteral("SQL storage: a call record could not be written to table ") +
                       QString::fromLatin1(table) + QStringLiteral(" (it is kept and written later): ") +
                       describe(outcome.error));
        }
        return outcome;
    };
    // A failed begin is treated as a connection fault, not as a problem with one record.
    if (!client.execute("begin", {}, &outcome.error)) {
        reportConnectFailure(outcome.error);
        outcome.kind = Outcome::Failed;
        return outcome;
    }
    // The tk statement is built once; the month statement is built per record because kept rows
    // can name different month tables.
    const QByteArray tkInsert = insertRowStatement(client.quoteIdentifier("tk"));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const SqlRecordRows& rows = records[i];
        if (!client.execute(tkInsert, toParams(rows.tk), &outcome.error))
            return refused("tk", i);
        if (rows.monthTable.isEmpty())
            continue;
        if (!client.execute(insertRowStatement(client.quoteIdentifier(rows.monthTable)), toParams(rows.month),
                            &outcome.error))
            return refused(rows.monthTable, i);
    }
    // A failed commit leaves all records in this transaction unwritten, so the caller keeps them.
    if (!client.execute("commit", {}, &outcome.error)) {
        (void)client.execute("rollback", {});
        report(kInsertCause + QString::fromLatin1(outcome.error.sqlState),
               QStringLiteral("SQL storage: call records could not be committed (they are kept and "
                              "written later): ") +
                   describe(outcome.error));
        outcome.kind = Outcome::Failed;
        return outcome;
    }
    outcome.kind = Outcome::All;
    return outcome;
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
    // Creates the current and next month tables before tk.
    if (m_settings.sqlMonthTables()) {
        EnsureMonthTable(0);
        EnsureMonthTable(1);
    }
    EnsureTkTable();
}

void SqlStorage::ensureTable(const QByteArray& table)
{
    // Does nothing with no server set or while the pace holds retries back.
    if (trimBlanks(m_settings.SqlServer).isEmpty() || !m_pace.due(m_clock.steadyMs()))
        return;

    const SqlLogin credentials = login();
    SqlError error;
    if (SqlTableExists(credentials, table, &error)) {
        resolved(kConnectCause);
        return;
    }
    // A non-empty message means the lookup itself failed, as opposed to finding no table.
    if (!error.message.isEmpty()) {
        // Whether the table is there is unknown: creating it blindly would only wait for the
        // same server a second time.
        if (error.step == SqlError::Step::Statement) {
            report(kCreateCause + QString::fromLatin1(table),
                   QStringLiteral("SQL storage: cannot look up table ") + QString::fromLatin1(table) +
                       QStringLiteral(": ") + describe(error));
        } else {
            reportConnectFailure(error);
            // Only connection faults charge the pace; a failed statement is reported under this
            // table's create cause.
            failed();
        }
        return;
    }
    resolved(kConnectCause);
    // A failed create that is a connection fault is reported but does not charge the pace.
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
    // Every stored element is visited so that clean fields have their causes cleared.
    for (const int element : kStoredElements) {
        const QString cause = kNulCause + QString::number(element);
        if (!fieldsWithNul.contains(element)) {
            m_log.clear(cause);
            continue;
        }
        // The message shows the stored text without NULs, decoded from Cp1252.
        report(cause, QStringLiteral("SQL storage: record field %1 (%2) held a NUL byte, which SQL text "
                                     "cannot hold; stored without it: \"%3\"")
                          .arg(element)
                          .arg(columnsOf(element), fromCp1252(stored.element[element])));
    }
}

void SqlStorage::reportConnectFailure(const SqlError& error)
{
    // The server name is trimmed of blanks, and the error text is passed through withoutPassword
    // together with the password.
    const QString server = fromCp1252(trimBlanks(m_settings.SqlServer));
    const QString user = fromCp1252(m_settings.SqlUser);
    report(kConnectCause, QStringLiteral("SQL storage: cannot connect to SQL server \"") + server +
                              QStringLiteral("\" as user \"") + user + QStringLiteral("\": ") +
                              withoutPassword(error.message, m_settings.SqlPassword));
}

void SqlStorage::report(const QString& cause, const QString& text)
{
    // Logged under the cause key, which resolved later clears by prefix.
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
    // The counter stops at kTicksPerEnsure, so when month tables are switched on, the next tick
    // ensures the table at once.
    if (m_monthTableTicks < kTicksPerEnsure)
        ++m_monthTableTicks;
    if (m_settings.sqlMonthTables() && m_monthTableTicks >= kTicksPerEnsure) {
        m_storage.EnsureMonthTable(1);
        m_monthTableTicks = 0;
    }
}

} // namespace rufwerk
