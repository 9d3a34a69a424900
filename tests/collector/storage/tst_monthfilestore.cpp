// The month-file store: a row that its file does not take is kept and reaches the file later, once
// and in order, without holding back other files or making the pump wait for the lock each time.
#include "ForeignObjects.h"
#include "HiddenValues.h"
#include "Recorders.h"
#include "SqlCipherShell.h"
#include "TestSupport.h"
#include "core/Clock.h"
#include "storage/MonthFileStore.h"
#include "storage/MonthFiles.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

using namespace rufwerk;
using rufwerk::test::at;
using rufwerk::test::monthFileRows;
using rufwerk::test::ProgramFolder;

namespace {

QByteArray password()
{
    return HiddenValues::build().MonthFileDbPassword;
}

AccessRecord recordOfLink(char letter, const QByteArray& marker)
{
    AccessRecord record;
    record.daten[0] = "01.12.10*01" + QByteArray(1, letter) + "IVOT  10:30 " + marker;
    record.daten[2] = "40513";
    return record;
}

// The first field of every row of a month file; nothing when it does not open.
std::optional<QList<QByteArray>> linesIn(const ProgramFolder& folder, const QString& file)
{
    const auto rows = monthFileRows(folder.file(file), password());
    if (!rows)
        return std::nullopt;
    QList<QByteArray> lines;
    for (const auto& row : *rows)
        lines << row.at(0);
    return lines;
}

QList<QByteArray> linesOf(char letter, const QList<QByteArray>& markers)
{
    QList<QByteArray> lines;
    for (const QByteArray& marker : markers)
        lines << recordOfLink(letter, marker).daten[0];
    return lines;
}

// Another program holding the month file in a write transaction until release().
class FileLock final {
public:
    bool take(const QString& file)
    {
        rufwerk::test::startSqlCipherShell(m_shell, file);
        if (!m_shell.waitForStarted(10000))
            return false;
        QByteArray key = password();
        key.replace('\'', "''");
        m_shell.write("PRAGMA key='" + key +
                      "';\nBEGIN EXCLUSIVE;\ninsert into tk (daten1) values ('other');\n");
        // The rollback journal appears once the write transaction holds the lock.
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(file + QStringLiteral("-journal")) && waited.elapsed() < 10000 &&
               m_shell.state() == QProcess::Running)
            QTest::qWait(20);
        return QFile::exists(file + QStringLiteral("-journal")) && m_shell.state() == QProcess::Running;
    }
    bool release()
    {
        m_shell.write("ROLLBACK;\n.quit\n");
        m_shell.closeWriteChannel();
        return m_shell.waitForFinished(10000);
    }

private:
    QProcess m_shell;
};

struct Fixture {
    ProgramFolder folder;
    ManualClock clock{at(2010, 12, 1, 10, 0, 0)};
    test::RecordingEventLog log;
    MonthFiles files{folder.path(), folder.path(), password(), clock};
    MonthFileStore store{files, clock, log, folder.file("monthrows.jnl")};

    bool withTemplate() { return test::createMonthFileTemplate(folder.file("mdb.bin"), password()); }
    void write(char letter, const QByteArray& marker)
    {
        store.WriteRecordToAccess(recordOfLink(letter, marker));
        store.retryKept();
        clock.advanceMs(500);
    }
};

} // namespace

class TestMonthFileStore final : public QObject {
    Q_OBJECT
private slots:
    void lockedFileGetsItsRowsOnceFreeInOrder();
    void keptRowsSurviveTheProcess();
    void refusedFileKeepsItsRows_data();
    void refusedFileKeepsItsRows();
    void keptRowGoesToTheFileOfItsMonth();
    void failedRetryKeepsItsRowsForTheNext();
    void boundKeepsWhatIsKept();
    void boundIsFiftyThousandRows();
    void keptRowRoundTrip_data();
    void keptRowRoundTrip();
};

void TestMonthFileStore::lockedFileGetsItsRowsOnceFreeInOrder()
{
    Fixture f;
    QVERIFY(f.withTemplate());
    f.write(' ', "before");
    FileLock lock;
    QVERIFY(lock.take(f.folder.file("122010tk.mdb")));

    f.write(' ', "a");
    f.write('B', "branch"); // another file is written as usual meanwhile
    f.write(' ', "b");
    QCOMPARE(f.store.keptCount(), 2);
    QCOMPARE(linesIn(f.folder, "122010tk.001"), linesOf('B', {"branch"}));
    QCOMPARE(f.log.entries.size(), 1);
    QVERIFY2(f.log.entries[0].text.contains("122010tk.mdb"), f.log.entries[0].text.constData());

    // A retry while the lock is still held fails and keeps the rows.
    f.clock.advanceMs(MonthFileStore::kRetryIntervalMs);
    f.store.retryKept();
    QCOMPARE(f.store.keptCount(), 2);
    QCOMPARE(f.log.entries.size(), 1);

    QVERIFY(lock.release());
    f.write(' ', "c"); // behind the kept rows of its file
    QCOMPARE(f.store.keptCount(), 3);
    f.clock.advanceMs(MonthFileStore::kRetryIntervalMs);
    f.store.retryKept();
    QCOMPARE(f.store.keptCount(), 0);
    QCOMPARE(linesIn(f.folder, "122010tk.mdb"), linesOf(' ', {"before", "a", "b", "c"}));
    QCOMPARE(f.log.entries.size(), 2);
    QCOMPARE(f.log.entries[1].type, EventType::Information);
    QVERIFY2(f.log.entries[1].text.contains(" 3 "), f.log.entries[1].text.constData());
}

void TestMonthFileStore::refusedFileKeepsItsRows_data()
{
    test::addForeignObjectRows();
}

// A month file holding what the programs do not make takes no row: its rows are kept, the event
// log says why once, the file stays as it was, and other files are written. Once the file is taken
// away, the kept rows go into a new one made from the template: no record is lost.
void TestMonthFileStore::refusedFileKeepsItsRows()
{
    QFETCH(test::ForeignObject, kind);
    Fixture f;
    QVERIFY(f.withTemplate());
    f.write(' ', "before");
    const QString file = f.folder.file("122010tk.mdb");
    QString shown;
    QVERIFY(test::plantForeignObject(file, password(), QStringLiteral("tk"), kind, &shown));
    const QByteArray planted = f.folder.read("122010tk.mdb");

    f.write(' ', "a");
    f.write('B', "branch");
    f.write(' ', "b");
    f.clock.advanceMs(MonthFileStore::kRetryIntervalMs);
    f.store.retryKept();
    QCOMPARE(f.store.keptCount(), 2);
    QCOMPARE(linesIn(f.folder, "122010tk.001"), linesOf('B', {"branch"}));
    QCOMPARE(f.log.texts(),
             QList<QByteArray>{"Month file 122010tk.mdb cannot be written (122010tk.mdb: holds what "
                               "the programs do not make (" +
                               shown.toUtf8() +
                               "); the file is not used); its call records are kept and written "
                               "when it can be"});
    QCOMPARE(f.folder.read("122010tk.mdb"), planted);

    QVERIFY(QFile::rename(file, f.folder.file("122010tk.mdb.aside")));
    f.clock.advanceMs(MonthFileStore::kRetryIntervalMs);
    f.store.retryKept();
    QCOMPARE(f.store.keptCount(), 0);
    QCOMPARE(linesIn(f.folder, "122010tk.mdb"), linesOf(' ', {"a", "b"}));
}

void TestMonthFileStore::keptRowsSurviveTheProcess()
{
    Fixture f; // no template: no month file can be made
    f.write(' ', "a");
    f.write('C', "b");
    f.write(' ', "c");
    QCOMPARE(f.store.keptCount(), 3);

    // Another process on the same folder, as after a kill and a restart.
    test::RecordingEventLog log;
    MonthFileStore again(f.files, f.clock, log, f.folder.file("monthrows.jnl"));
    QCOMPARE(again.loadKeptRows().rows, 3);
    QVERIFY(f.withTemplate());
    again.retryKept();
    QCOMPARE(again.keptCount(), 0);
    QCOMPARE(linesIn(f.folder, "122010tk.mdb"), linesOf(' ', {"a", "c"}));
    QCOMPARE(linesIn(f.folder, "122010tk.002"), linesOf('C', {"b"}));
    QVERIFY(again.keptRows().keepJournal());

    MonthFileStore third(f.files, f.clock, log, f.folder.file("monthrows.jnl"));
    QCOMPARE(third.loadKeptRows().rows, 0);
}

void TestMonthFileStore::keptRowGoesToTheFileOfItsMonth()
{
    Fixture f;
    f.clock.setNow(at(2010, 12, 31, 23, 59, 50));
    f.write(' ', "december");
    QVERIFY(f.withTemplate());
    f.clock.setNow(at(2011, 1, 2, 8, 0, 0));
    f.clock.advanceMs(MonthFileStore::kRetryIntervalMs);
    f.store.retryKept();
    QCOMPARE(linesIn(f.folder, "122010tk.mdb"), linesOf(' ', {"december"}));
    QVERIFY(!QFile::exists(f.folder.file("012011tk.mdb")));
}

// A file that still cannot be written at a retry keeps every row of the batch that failed; the
// retries come 2 s apart, counted from the last failure.
void TestMonthFileStore::failedRetryKeepsItsRowsForTheNext()
{
    Fixture f; // no template yet: the file cannot be made
    f.store.WriteRecordToAccess(recordOfLink(' ', "a"));
    f.store.WriteRecordToAccess(recordOfLink(' ', "b"));
    QCOMPARE(f.store.keptCount(), 2);

    f.clock.advanceMs(2000);
    f.store.retryKept(); // fails again
    QCOMPARE(f.store.keptCount(), 2);
    QCOMPARE(f.log.entries.size(), 1);

    QVERIFY(f.withTemplate());
    f.clock.advanceMs(1999);
    f.store.retryKept();
    QCOMPARE(f.store.keptCount(), 2);
    QVERIFY(!QFile::exists(f.folder.file("122010tk.mdb")));
    f.clock.advanceMs(1);
    f.store.retryKept();
    QCOMPARE(f.store.keptCount(), 0);
    QCOMPARE(linesIn(f.folder, "122010tk.mdb"), linesOf(' ', {"a", "b"}));
}

void TestMonthFileStore::boundKeepsWhatIsKept()
{
    ProgramFolder folder;
    ManualClock clock{at(2010, 12, 1, 10, 0, 0)};
    test::RecordingEventLog log;
    MonthFiles files{folder.path(), folder.path(), password(), clock};
    MonthFileStore store{files, clock, log, {}, 2};
    for (const QByteArray marker : {"a", "b", "c", "d"})
        store.WriteRecordToAccess(recordOfLink(' ', marker));
    QCOMPARE(store.keptCount(), 2);
    QCOMPARE(log.entries.size(), 2); // the file, then the bound, once
    QVERIFY2(log.entries[1].text.contains("2 call records are kept"), log.entries[1].text.constData());

    QVERIFY(test::createMonthFileTemplate(folder.file("mdb.bin"), password()));
    clock.advanceMs(MonthFileStore::kRetryIntervalMs);
    store.retryKept();
    QCOMPARE(linesIn(folder, "122010tk.mdb"), linesOf(' ', {"a", "b"}));
}

// A day of a busy site's calls is kept, not one more; the event log says so once.
void TestMonthFileStore::boundIsFiftyThousandRows()
{
    Fixture f; // no template: no row reaches a file
    const AccessRecord call = recordOfLink(' ', "kept");
    for (int n = 0; n < 50000; ++n)
        f.store.WriteRecordToAccess(call);
    QCOMPARE(f.store.keptCount(), 50000);
    QCOMPARE(f.log.entries.size(), 1); // the file

    f.store.WriteRecordToAccess(recordOfLink(' ', "one more"));
    f.store.WriteRecordToAccess(recordOfLink(' ', "and another"));
    QCOMPARE(f.store.keptCount(), 50000);
    QCOMPARE(f.log.entries.size(), 2);
    QVERIFY2(f.log.entries[1].text.contains("50000 call records are kept"),
             f.log.entries[1].text.constData());
    QCOMPARE(decodeMonthFileRow(f.store.keptRows().at(49999))->record.daten, call.daten);
}

void TestMonthFileStore::keptRowRoundTrip_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("month file") << "122010tk.mdb" << true;
    QTest::newRow("path out of the folder") << "../122010tk.mdb" << false;
    QTest::newRow("hidden name") << ".month-file-x" << false;
    QTest::newRow("no name") << "" << false;
}

void TestMonthFileStore::keptRowRoundTrip()
{
    QFETCH(QString, fileName);
    QFETCH(bool, accepted);
    KeptMonthFileRow row{fileName, recordOfLink(' ', "x")};
    row.record.daten[4] = QByteArray("\0\xff\x80'", 4);
    const std::optional<KeptMonthFileRow> back = decodeMonthFileRow(encodeMonthFileRow(row));
    QCOMPARE(back.has_value(), accepted);
    if (accepted) {
        QCOMPARE(back->fileName, fileName);
        QCOMPARE(back->record.daten, row.record.daten);
    }
    QVERIFY(!decodeMonthFileRow(encodeMonthFileRow(row).chopped(1)));
}

QTEST_GUILESS_MAIN(TestMonthFileStore)
#include "tst_monthfilestore.moc"
