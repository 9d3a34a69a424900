/*
 * Checks the record pump as the host wires it: a queue of raw lines, a record store that writes
 * month files and SQL records, and senders that pass messages on, all driven by a manual clock.
 * Every 500 ms of schedule time the pump takes one line off the queue, then the month-file store
 * retries any rows it kept. The tests push lines, advance the schedule, and then look at the
 * monitor messages, the SQL records, the month files in the program folder and the queue count.
 * The routing table shows how the SQL mode and the link letter choose where a line goes.
 */
#include "HiddenValues.h"
#include "RecordLineBuilder.h"
#include "Recorders.h"
#include "SqlCipherShell.h"
#include "TestSupport.h"
#include "core/Clock.h"
#include "core/Settings.h"
#include "core/TimerSchedule.h"
#include "feed/ClientSenders.h"
#include "pump/RecordPump.h"
#include "pump/RecordStore.h"
#include "records/RecordQueue.h"
#include "storage/MonthFileStore.h"
#include "storage/MonthFiles.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <memory>

using namespace rufwerk;
using rufwerk::test::at;
using rufwerk::test::monthFileRows;
using rufwerk::test::ProgramFolder;
using rufwerk::test::recordLine;
using rufwerk::test::typicalLine;

namespace {

using test::RecordingSenders;

// Collects each SQL record the store hands over, so a test can compare single element fields
// afterwards.
class RecordingSqlSink final : public SqlRecordSink {
public:
    void WriteRecordToSql(const SqlRecord& record) override { records << record; }
    QList<SqlRecord> records;
};

QByteArray password()
{
    // Both the template and the month-file reads use this value, so it must match the one given to
    // MonthFiles.
    return HiddenValues::build().MonthFileDbPassword;
}

// The pump wired as the host wires it: a 500 ms timer, the record queue, real month files.
struct PumpFixture {
    // Members are built in the order they are declared, not the order of this list. MonthFiles
    // needs folder and clock, and store needs monthFileStore and sql, so reordering the fields
    // would pass objects that are not built yet. The clock starts at 1 Dec 2010, 10:00:00, which
    // gives month files the name 122010tk.*.
    explicit PumpFixture(qint16 sqlMode, QByteArray comMode = "1", bool withTemplate = true)
        : clock(at(2010, 12, 1, 10, 0, 0)), monthFiles(folder.path(), folder.path(), password(), clock),
          monthFileStore(monthFiles, clock, log), store(settings, clock, monthFileStore, &sql),
          pump(queue, store, senders), schedule(clock)
    {
        settings.SqlMode = sqlMode;
        settings.ComMode = std::move(comMode);
        // Without the mdb.bin template, month-file writes fail; failedMonthFileWriteIsKept relies
        // on this.
        if (withTemplate)
            templateMade = test::createMonthFileTemplate(folder.file("mdb.bin"), password());
        // A queue that is never initialised drops pushed lines, as noQueueYetMeansNoWork shows.
        queue.InitRecordQueue();
        schedule.add(QStringLiteral("stack_timer"), 500, true, [this] {
            pump.stack_timer_Timer();
            monthFileStore.retryKept();
        });
    }

    // Lists the program folder, hidden files included and sorted by name, minus the template, so
    // only files the store created are left.
    QStringList monthFiles_() const
    {
        QStringList names = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        names.removeAll(QStringLiteral("mdb.bin"));
        return names;
    }
    int rowsIn(const QString& file) const
    {
        const auto rows = monthFileRows(folder.file(file), password());
        // -1 tells an unreadable or missing file apart from one with zero rows.
        return rows ? int(rows->size()) : -1;
    }
    // Advances by exactly one timer interval, so stack_timer fires once.
    void tick() { schedule.advance(clock, 500); }

    ProgramFolder folder;
    ManualClock clock;
    ServiceSettings settings;
    RecordQueueX queue;
    RecordingSenders senders;
    RecordingSqlSink sql;
    test::RecordingEventLog log;
    MonthFiles monthFiles;
    MonthFileStore monthFileStore;
    RecordStore store;
    RecordPump pump;
    TimerSchedule schedule;
    // Tests that expect month files check this first, so a failed template build does not look
    // like a routing fault.
    bool templateMade = false;
};

} // namespace

class TestRecordPump final : public QObject {
    Q_OBJECT
private slots:
    void emptyQueueTickDoesNothing();
    void routing_data();
    void routing();
    void oneLinePerTick();
    void networkLayoutIsStoredNormalisedButSentAsQueued();
    void failedMonthFileWriteIsKeptAndStopsNeitherSqlNorMessage();
    void previousRecordDoesNotLeakIntoTheNext();
    void unstoredLineLeavesTheLastRecord();
    void noQueueYetMeansNoWork();
};

// Four ticks with nothing queued must send nothing, store nothing and create no month file.
void TestRecordPump::emptyQueueTickDoesNothing()
{
    PumpFixture f(0);
    QVERIFY(f.templateMade);
    for (int i = 0; i < 4; ++i)
        f.tick();
    QVERIFY(f.senders.monitor.isEmpty());
    QVERIFY(f.sql.records.isEmpty());
    QCOMPARE(f.monthFiles_(), QStringList{});
    QCOMPARE(f.queue.RecordQueueCount(), 0);
}

// The link letter picks the message head and the month-file extension. A blank letter gives SMDR_1
// and .mdb, B gives SMDR_2 and .001, J gives SMDR_10 and .009. The extension is the link number
// minus one in three digits.
void TestRecordPump::routing_data()
{
    QTest::addColumn<qint16>("sqlMode");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("monthFile"); // empty: none written
    QTest::addColumn<bool>("toSql");
    QTest::addColumn<QByteArray>("messageHead"); // empty: nothing sent

    QTest::newRow("empty entry: nothing stored, nothing sent")
        << qint16(0) << QByteArray() << QString() << false << QByteArray();
    QTest::newRow("branch link 3 in mode 1: nothing stored, message still sent")
        << qint16(1) << typicalLine("IVOT", 'C') << QString() << false << QByteArray("SMDR_3");
    QTest::newRow("main system in mode 0: month file and SQL")
        << qint16(0) << typicalLine("IVOT") << "122010tk.mdb" << true << QByteArray("SMDR_1");
    QTest::newRow("main system in mode 1: SQL only")
        << qint16(1) << typicalLine("IVIN") << QString() << true << QByteArray("SMDR_1");
    QTest::newRow("main system in mode 11: SQL only")
        << qint16(11) << typicalLine("ALB ") << QString() << true << QByteArray("SMDR_1");
    QTest::newRow("main system in mode 2: both")
        << qint16(2) << typicalLine("PIN ") << "122010tk.mdb" << true << QByteArray("SMDR_1");
    QTest::newRow("branch link 10 in mode 2: month file only, SMDR_10")
        << qint16(2) << typicalLine("POT ", 'J') << "122010tk.009" << false << QByteArray("SMDR_10");
    QTest::newRow("branch link 2 in mode 0")
        << qint16(0) << typicalLine("ITRS", 'B') << "122010tk.001" << false << QByteArray("SMDR_2");
    QTest::newRow("unknown type with a link letter: sent, not stored")
        << qint16(0) << typicalLine("XXXX", 'B') << QString() << false << QByteArray("SMDR_2");
}

// One line and one tick. Afterwards the queue is empty, at most one month file holds one row, and
// the SQL record's field 5 is bytes 12 to 15 of the line, its record type. The monitor gets the
// head, the line and CRLF, and the pbx sender gets nothing.
void TestRecordPump::routing()
{
    QFETCH(qint16, sqlMode);
    QFETCH(QByteArray, line);
    QFETCH(QString, monthFile);
    QFETCH(bool, toSql);
    QFETCH(QByteArray, messageHead);

    PumpFixture f(sqlMode);
    QVERIFY(f.templateMade);
    f.queue.PushRecordLine(line);
    QCOMPARE(f.queue.RecordQueueCount(), 1);
    f.tick();

    QCOMPARE(f.queue.RecordQueueCount(), 0);
    QCOMPARE(f.monthFiles_(), monthFile.isEmpty() ? QStringList{} : QStringList{monthFile});
    if (!monthFile.isEmpty())
        QCOMPARE(f.rowsIn(monthFile), 1);
    QCOMPARE(f.sql.records.size(), toSql ? 1 : 0);
    if (toSql) {
        QCOMPARE(f.sql.records[0].element[5], line.mid(12, 4));
        QCOMPARE(f.sql.records[0].element[1], QByteArray("40513"));
    }
    if (messageHead.isEmpty())
        QVERIFY(f.senders.monitor.isEmpty());
    else
        QCOMPARE(f.senders.monitor, QList<QByteArray>{messageHead + line + "\r\n"});
    QVERIFY(f.senders.pbx.isEmpty());
}

void TestRecordPump::oneLinePerTick()
{
    PumpFixture f(1);
    for (const char letter : {' ', 'B', 'C'})
        f.queue.PushRecordLine(typicalLine("IVOT", letter));
    // At 499 ms nothing has fired, and the first tick comes at 500 ms; each tick handles exactly
    // one line, leaving 2 queued.
    f.schedule.advance(f.clock, 499);
    QCOMPARE(f.senders.monitor.size(), 0);
    f.schedule.advance(f.clock, 1);
    QCOMPARE(f.senders.monitor.size(), 1);
    QCOMPARE(f.queue.RecordQueueCount(), 2);
    f.schedule.advance(f.clock, 1000);
    QCOMPARE(f.queue.RecordQueueCount(), 0);
    QCOMPARE(f.senders.monitor.size(), 3);
    // The messages keep queue order: the letters ' ', B and C give heads 1, 2 and 3, each followed
    // directly by the line's date.
    QVERIFY(f.senders.monitor[0].startsWith("SMDR_101.12.10"));
    QVERIFY(f.senders.monitor[1].startsWith("SMDR_201.12.10"));
    QVERIFY(f.senders.monitor[2].startsWith("SMDR_301.12.10"));
}

void TestRecordPump::networkLayoutIsStoredNormalisedButSentAsQueued()
{
    // ComMode "0" selects the network layout: the line is sent as it was queued, but it is stored
    // rearranged.
    PumpFixture f(0, "0");
    QVERIFY(f.templateMade);
    const QByteArray line = recordLine({{1, "01.12.10*"},
                                        {10, "01"},
                                        {13, "IVOT"},
                                        {19, "10:30"},
                                        {25, "017"},
                                        {36, "00:03:00"},
                                        {45, "    4711"}});
    f.queue.PushRecordLine(line);
    f.tick();

    QCOMPARE(f.senders.monitor, QList<QByteArray>{"SMDR_1" + line + "\r\n"});
    QCOMPARE(f.sql.records.size(), 1);
    QCOMPARE(f.sql.records[0].element[6], QByteArray("017"));
    const auto rows = monthFileRows(f.folder.file("122010tk.mdb"), password());
    QVERIFY(rows);
    QCOMPARE(rows->size(), 1);
    const QByteArray daten1 = rows->at(0).at(0);
    // The number queued at column 25 sits at offset 30 in the stored text, and the six bytes
    // before it are blank.
    QCOMPARE(daten1.mid(24, 6), QByteArray(6, ' '));
    QCOMPARE(daten1.mid(30, 3), QByteArray("017"));
    QCOMPARE(daten1.mid(33, 1), QByteArray(" "));
    // The second field holds start/duration/end. The end 10:00:00 is the fixture clock, not the
    // 10:30 in the line, and the start is the end minus the 3-minute duration, 09:57:00.
    QCOMPARE(rows->at(0).at(1), QByteArray("09:57:00/00:03:00/10:00:00"));
}

void TestRecordPump::failedMonthFileWriteIsKeptAndStopsNeitherSqlNorMessage()
{
    // No template, so the month-file write fails. The row is kept, while SQL and the message still
    // go out.
    PumpFixture f(2, "1", /*withTemplate=*/false);
    f.queue.PushRecordLine(typicalLine("IVOT"));
    f.tick();
    QCOMPARE(f.monthFiles_(), QStringList{});
    QCOMPARE(f.sql.records.size(), 1);
    QCOMPARE(f.senders.monitor.size(), 1);

    // Once the template is there, the kept row and the next one reach the file, in their order.
    QVERIFY(test::createMonthFileTemplate(f.folder.file("mdb.bin"), password()));
    f.queue.PushRecordLine(typicalLine("IVIN"));
    f.tick();
    QCOMPARE(f.sql.records.size(), 2);
    QCOMPARE(f.senders.monitor.size(), 2);
    // A full retry interval lets retryKept run; the kept IVOT row is written ahead of the later
    // IVIN row.
    f.schedule.advance(f.clock, MonthFileStore::kRetryIntervalMs);
    const auto rows = monthFileRows(f.folder.file("122010tk.mdb"), password());
    QVERIFY(rows);
    QCOMPARE(rows->size(), 2);
    QCOMPARE(rows->at(0).at(0).mid(12, 4), QByteArray("IVOT"));
    QCOMPARE(rows->at(1).at(0).mid(12, 4), QByteArray("IVIN"));
}

void TestRecordPump::previousRecordDoesNotLeakIntoTheNext()
{
    PumpFixture f(1, "0");
    const QByteArray outgoing =
        recordLine({{13, "IVOT"}, {25, "017"}, {29, "XYZ987"}, {45, "    4711"}, {74, "12,50 "}});
    const QByteArray incoming = recordLine({{13, "IVIN"}, {25, "018"}, {29, "ABC123"}, {73, "0:20"}});
    const QByteArray alb = recordLine({{13, "ALB "}, {36, "00:01:00"}});
    for (const QByteArray& line : {outgoing, incoming, alb})
        f.queue.PushRecordLine(line);
    // 1500 ms is three ticks, so all three lines are handled.
    f.schedule.advance(f.clock, 1500);

    QCOMPARE(f.sql.records.size(), 3);
    const auto& out = f.sql.records[0].element;
    const auto& in = f.sql.records[1].element;
    const auto& neither = f.sql.records[2].element;
    // Fields 11 and 12 are filled only by the outgoing line. The incoming and ALB records after it
    // must show them empty, so the store resets fields between records instead of carrying them
    // over.
    QCOMPARE(out[11], QByteArray("    4711"));
    QCOMPARE(out[12], QByteArray("12,50 "));
    QVERIFY(in[11].isEmpty());
    QVERIFY(in[12].isEmpty());
    QCOMPARE(in[10], QByteArray("0:20"));
    QCOMPARE(in[15], QByteArray("ABC123"));
    QVERIFY(neither[10].isEmpty());
    QVERIFY(neither[15].isEmpty());
    QCOMPARE(neither[14], QByteArray("00:01:00"));
    // The store's current records are those of the last line handled, the ALB one.
    QCOMPARE(f.store.sqlRecord().element[14], QByteArray("00:01:00"));
    QVERIFY(f.store.accessRecord().daten[4].isEmpty()); // the IVIN text of the incoming record is gone
}

void TestRecordPump::unstoredLineLeavesTheLastRecord()
{
    PumpFixture f(1);
    f.queue.PushRecordLine(typicalLine("IVOT"));
    // An empty entry is taken off the queue, but it neither sends, stores nor resets the last
    // record.
    f.queue.PushRecordLine(QByteArray());
    f.schedule.advance(f.clock, 1000);
    QCOMPARE(f.queue.RecordQueueCount(), 0);
    QCOMPARE(f.sql.records.size(), 1);
    QCOMPARE(f.senders.monitor.size(), 1);
    QCOMPARE(f.store.sqlRecord().element[5], QByteArray("IVOT"));
    QCOMPARE(f.store.accessRecord().daten[0], typicalLine("IVOT"));
}

// The queue is never initialised and the store gets no SQL sink. Timer calls must then do nothing,
// and the push is dropped.
void TestRecordPump::noQueueYetMeansNoWork()
{
    // The timer ticks from load on, before the start-up step creates the queue.
    ProgramFolder folder;
    ManualClock clock(at(2010, 12, 1, 10));
    ServiceSettings settings;
    RecordQueueX queue;
    RecordingSenders senders;
    MonthFiles files(folder.path(), folder.path(), password(), clock);
    test::RecordingEventLog log;
    MonthFileStore fileStore(files, clock, log);
    RecordStore store(settings, clock, fileStore, nullptr);
    RecordPump pump(queue, store, senders);
    pump.stack_timer_Timer();
    queue.PushRecordLine(typicalLine("IVOT")); // dropped: no queue yet
    pump.stack_timer_Timer();
    QVERIFY(senders.monitor.isEmpty());
}

QTEST_GUILESS_MAIN(TestRecordPump)
#include "tst_recordpump.moc"
