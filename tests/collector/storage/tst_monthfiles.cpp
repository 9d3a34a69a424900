/*
 * Tests how MonthFiles writes call records into encrypted month databases. A link letter and the
 * clock's month give the file name. The first record of a month copies the template into place,
 * and later records are appended. Each test makes a fresh folder, copies in the template built
 * once in initTestCase, and drives MonthFiles with a ManualClock so the test picks the month. Rows
 * are read back through monthFileRows with the same password. Failing writes are checked to leave
 * existing files as they were and not to stop later writes.
 */
#include "HiddenValues.h"
#include "SqlCipherShell.h"
#include "TestSupport.h"
#include "core/Clock.h"
#include "storage/MonthFiles.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace rufwerk;
using rufwerk::test::at;
using rufwerk::test::monthFileRows;
using rufwerk::test::ProgramFolder;

namespace {

// The writer and the monthFileRows reader take this same key, so rows only read back when both
// agree.
QByteArray password()
{
    return HiddenValues::build().MonthFileDbPassword;
}

// The link letter sits right after the eleven bytes "01.12.10*01", and the tests show it decides
// which month file the record goes to. The marker makes each first field distinct, so the order of
// rows can be checked.
AccessRecord recordOfLink(char letter, const QByteArray& marker)
{
    AccessRecord record;
    // Example: letter 'B' and marker "x" give "01.12.10*01BIVOT  10:30 x".
    record.daten[0] = "01.12.10*01" + QByteArray(1, letter) + "IVOT  10:30 " + marker;
    record.daten[1] = "09:56:40/00:03:20/10:00:00";
    record.daten[2] = "40513";
    record.daten[3] = " 4711";
    record.daten[4] = "";
    record.daten[5] = "";
    record.daten[6] = "0,414351851851852";
    record.daten[7] = "0.416666666666667";
    return record;
}

// Names of the folder's entries apart from the template.
QStringList monthFilesIn(const ProgramFolder& folder)
{
    // QDir::Hidden also lists hidden leftovers such as a temporary copy, and sorting by name keeps
    // the list order fixed for QCOMPARE.
    QStringList names = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeAll(QStringLiteral("mdb.bin"));
    return names;
}

} // namespace

class TestMonthFiles final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void names_data();
    void names();
    void firstRecordCreatesTheFileSecondAppends();
    void recordStoredAfterMidnightGoesToTheNewMonth();
    void eachLinkHasItsOwnFile_data();
    void eachLinkHasItsOwnFile();
    void missingTemplateLosesOnlyNewMonths();
    void templateComesFromTheProgramFolderOnly_data();
    void templateComesFromTheProgramFolderOnly();
    void damagedOrForeignFilesFailTheWriteOnly();
    void lineWithoutLinkLetterIsNotWritten();
    void fileLockedByAnotherProgramLosesOnlyThatRecord();

private:
    // Holds the template made once. Tests copy it into their own folders, so writes never touch
    // it.
    ProgramFolder m_templateFolder;
};

void TestMonthFiles::initTestCase()
{
    // Every test copies mdb.bin from this folder, so none of them can run if the template cannot
    // be made.
    QVERIFY2(test::createMonthFileTemplate(m_templateFolder.file("mdb.bin"), password()),
             "the query shell must be able to make a template");
}

void TestMonthFiles::names_data()
{
    QTest::addColumn<char>("letter");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("expected");
    // The name is the two-digit month, the four-digit year and "tk". The main system (a space)
    // gets the extension .mdb.
    QTest::newRow("main system") << ' ' << QDate(2010, 12, 1) << "122010tk.mdb";
    QTest::newRow("month below 10 has a leading zero") << ' ' << QDate(2011, 5, 20) << "052011tk.mdb";
    // Links count up from 'B': 'B' gives .001, 'C' gives .002, and 'J', the tenth link, gives
    // .009.
    QTest::newRow("link 2") << 'B' << QDate(2010, 12, 1) << "122010tk.001";
    QTest::newRow("link 3") << 'C' << QDate(2010, 12, 1) << "122010tk.002";
    QTest::newRow("link 10") << 'J' << QDate(2010, 12, 1) << "122010tk.009";
}

void TestMonthFiles::names()
{
    QFETCH(char, letter);
    QFETCH(QDate, day);
    QFETCH(QString, expected);
    // An empty optional means the letter names no link (see the 'K' case below); every letter in
    // this table must give a base name.
    const std::optional<QString> base = MonthFiles::BaseNameForLink(letter);
    QVERIFY(base);
    QCOMPARE(MonthFiles::MonthFileNameFor(day, *base), expected);
}

void TestMonthFiles::firstRecordCreatesTheFileSecondAppends()
{
    ProgramFolder folder;
    QVERIFY(QFile::copy(m_templateFolder.file("mdb.bin"), folder.file("mdb.bin")));
    // Read before any write, so the last check can show that appending never alters the template.
    const QByteArray templateBytes = folder.read("mdb.bin");
    // 1 December 2010 at 10:00 gives the month prefix 122010.
    ManualClock clock(at(2010, 12, 1, 10));
    MonthFiles files(folder.path(), folder.path(), password(), clock);

    QString error;
    QVERIFY2(files.WriteRecordToAccess(recordOfLink(' ', "first"), &error), qPrintable(error));
    QCOMPARE(files.MonthFileName(), QStringLiteral("122010tk.mdb"));
    QCOMPARE(monthFilesIn(folder), QStringList{"122010tk.mdb"}); // no temporary copy left behind
    // The second write comes 500 ms later in the same month, so it must append to the file rather
    // than make a new one.
    clock.advanceMs(500);
    QVERIFY2(files.WriteRecordToAccess(recordOfLink(' ', "second"), &error), qPrintable(error));

    const auto rows = monthFileRows(folder.file("122010tk.mdb"), password());
    QVERIFY(rows);
    QCOMPARE(rows->size(), 2);
    const AccessRecord first = recordOfLink(' ', "first");
    // Compares all eight fields, so the empty fields and both decimal forms must read back
    // unchanged.
    QCOMPARE(rows->at(0), QList<QByteArray>(first.daten.begin(), first.daten.end()));
    QCOMPARE(rows->at(1).at(0), recordOfLink(' ', "second").daten[0]);
    QCOMPARE(folder.read("mdb.bin"), templateBytes); // the template is never changed
    // With another key the file does not open, so the month file is stored encrypted.
    QVERIFY(!monthFileRows(folder.file("122010tk.mdb"), "wrong-pw"));
}

void TestMonthFiles::recordStoredAfterMidnightGoesToTheNewMonth()
{
    ProgramFolder folder;
    QVERIFY(QFile::copy(m_templateFolder.file("mdb.bin"), folder.file("mdb.bin")));
    // The first write happens at 23:59:59 on 31 December. One second later the clock reads
    // 00:00:00 on 1 January 2011, so the second write goes to 012011 although its record is dated
    // 31.12.10: the clock at write time chooses the month.
    ManualClock clock(at(2010, 12, 31, 23, 59, 59));
    MonthFiles files(folder.path(), folder.path(), password(), clock);
    AccessRecord late = recordOfLink(' ', "late");
    late.daten[0].replace(0, 8, "31.12.10"); // queued on 31 December
    QVERIFY(files.WriteRecordToAccess(recordOfLink(' ', "december")));
    clock.advanceMs(1000);
    QVERIFY(files.WriteRecordToAccess(late));

    QCOMPARE(monthFilesIn(folder), (QStringList{"012011tk.mdb", "122010tk.mdb"}));
    const auto january = monthFileRows(folder.file("012011tk.mdb"), password());
    QVERIFY(january);
    QCOMPARE(january->size(), 1);
    QCOMPARE(january->at(0).at(0), late.daten[0]);
}

void TestMonthFiles::eachLinkHasItsOwnFile_data()
{
    QTest::addColumn<char>("letter");
    QTest::addColumn<QString>("file");
    QTest::newRow("main system") << ' ' << "122010tk.mdb";
    QTest::newRow("link 2") << 'B' << "122010tk.001";
    QTest::newRow("link 10 ends tk.009") << 'J' << "122010tk.009";
}

void TestMonthFiles::eachLinkHasItsOwnFile()
{
    QFETCH(char, letter);
    QFETCH(QString, file);
    ProgramFolder folder;
    QVERIFY(QFile::copy(m_templateFolder.file("mdb.bin"), folder.file("mdb.bin")));
    ManualClock clock(at(2010, 12, 1, 10));
    MonthFiles files(folder.path(), folder.path(), password(), clock);
    QVERIFY(files.WriteRecordToAccess(recordOfLink(letter, "x")));
    QCOMPARE(monthFilesIn(folder), QStringList{file});
    const auto rows = monthFileRows(folder.file(file), password());
    QVERIFY(rows);
    QCOMPARE(rows->size(), 1);
}

void TestMonthFiles::missingTemplateLosesOnlyNewMonths()
{
    ProgramFolder folder;
    // December's file exists already; there is no template.
    QVERIFY(QFile::copy(m_templateFolder.file("mdb.bin"), folder.file("122010tk.mdb")));
    ManualClock clock(at(2010, 12, 31, 12));
    MonthFiles files(folder.path(), folder.path(), password(), clock);

    QVERIFY(files.WriteRecordToAccess(recordOfLink(' ', "kept")));
    QString error;
    // Link B has no December file and no template to make one from, so the write fails and must
    // give a reason.
    QVERIFY(!files.WriteRecordToAccess(recordOfLink('B', "lost"), &error));
    QVERIFY(!error.isEmpty());
    clock.setNow(at(2011, 1, 1, 0, 0, 1));
    QVERIFY(!files.WriteRecordToAccess(recordOfLink(' ', "lost too")));
    QCOMPARE(monthFilesIn(folder), QStringList{"122010tk.mdb"}); // nothing half made
    // Moving the clock back to December makes the existing file usable again, so only months that
    // would need a new file are lost.
    clock.setNow(at(2010, 12, 31, 12, 0, 5));                    // the clock set back: December works again
    QVERIFY(files.WriteRecordToAccess(recordOfLink(' ', "kept too")));

    const auto rows = monthFileRows(folder.file("122010tk.mdb"), password());
    QVERIFY(rows);
    QCOMPARE(rows->size(), 2);
}

// The month files lie in the service's own folder; the template is an installed file, taken (when
// none lies beside the program) from the program folder, never from the folder the service writes.
void TestMonthFiles::templateComesFromTheProgramFolderOnly_data()
{
    QTest::addColumn<bool>("templateInProgramFolder");
    QTest::addColumn<bool>("written");
    QTest::newRow("template in the program folder: the month file is made in the service's folder")
        << true << true;
    QTest::newRow("a template in the service's folder is not taken") << false << false;
}

void TestMonthFiles::templateComesFromTheProgramFolderOnly()
{
    QFETCH(bool, templateInProgramFolder);
    QFETCH(bool, written);
    ProgramFolder program;
    ProgramFolder service;
    // Picks which of the two folders receives the template for this row.
    const ProgramFolder& withTemplate = templateInProgramFolder ? program : service;
    QVERIFY(QFile::copy(m_templateFolder.file("mdb.bin"), withTemplate.file("mdb.bin")));
    ManualClock clock(at(2010, 12, 1, 10));
    // The first folder is where month files are written; the second is the only place the template
    // is taken from.
    MonthFiles files(service.path(), program.path(), password(), clock);

    QCOMPARE(files.WriteRecordToAccess(recordOfLink(' ', "x")), written);
    QCOMPARE(monthFilesIn(service), written ? QStringList{"122010tk.mdb"} : QStringList{});
    // monthFilesIn leaves out mdb.bin, so this shows no month file ever lands in the program
    // folder.
    QCOMPARE(monthFilesIn(program), QStringList{});
}

void TestMonthFiles::damagedOrForeignFilesFailTheWriteOnly()
{
    ProgramFolder folder;
    QVERIFY(QFile::copy(m_templateFolder.file("mdb.bin"), folder.file("mdb.bin")));
    // A month file that is no database, and a template under another password for the branch.
    QVERIFY(folder.write("122010tk.mdb", "this is not a database"));
    ManualClock clock(at(2010, 12, 1, 10));
    MonthFiles files(folder.path(), folder.path(), password(), clock);
    QVERIFY(!files.WriteRecordToAccess(recordOfLink(' ', "x")));
    // The failed write must not replace the broken file with a fresh copy of the template.
    QCOMPARE(folder.read("122010tk.mdb"), QByteArray("this is not a database")); // not replaced
    // Link B's file is still made from the template, so one bad file does not block the others.
    QVERIFY(files.WriteRecordToAccess(recordOfLink('B', "y")));                  // the next record works

    MonthFiles otherPassword(folder.path(), folder.path(), "not-the-password", clock);
    // Link B's file now exists under the right key, so a writer with another key cannot open it,
    // and the count of 1 shows it added nothing.
    QVERIFY(!otherPassword.WriteRecordToAccess(recordOfLink('B', "z")));
    const auto rows = monthFileRows(folder.file("122010tk.001"), password());
    QVERIFY(rows);
    QCOMPARE(rows->size(), 1);
}

void TestMonthFiles::lineWithoutLinkLetterIsNotWritten()
{
    ProgramFolder folder;
    QVERIFY(QFile::copy(m_templateFolder.file("mdb.bin"), folder.file("mdb.bin")));
    ManualClock clock(at(2010, 12, 1, 10));
    MonthFiles files(folder.path(), folder.path(), password(), clock);
    // 'K' maps to no link, and an empty record has no letter at all; neither may create a file.
    QVERIFY(!files.WriteRecordToAccess(recordOfLink('K', "x")));
    QVERIFY(!files.WriteRecordToAccess(AccessRecord{}));
    QCOMPARE(monthFilesIn(folder), QStringList{});
}

void TestMonthFiles::fileLockedByAnotherProgramLosesOnlyThatRecord()
{
    ProgramFolder folder;
    QVERIFY(QFile::copy(m_templateFolder.file("mdb.bin"), folder.file("mdb.bin")));
    ManualClock clock(at(2010, 12, 1, 10));
    MonthFiles files(folder.path(), folder.path(), password(), clock);
    QVERIFY(files.WriteRecordToAccess(recordOfLink(' ', "before")));

    // Another program holds a write lock on the month file.
    QProcess other;
    rufwerk::test::startSqlCipherShell(other, folder.file("122010tk.mdb"));
    QVERIFY(other.waitForStarted(10000));
    QByteArray key = password();
    // Doubling single quotes keeps the key a valid SQL string literal whatever it holds.
    key.replace('\'', "''");
    // The exclusive transaction with an insert holds the write lock, and it stays open because no
    // COMMIT is sent yet.
    other.write("PRAGMA key='" + key + "';\nBEGIN EXCLUSIVE;\ninsert into tk (daten1) values ('other');\n");
    // The rollback journal appears once its write transaction holds the lock.
    QTRY_VERIFY_WITH_TIMEOUT(
        QFile::exists(folder.file("122010tk.mdb-journal")) || other.state() != QProcess::Running, 10000);
    // Checks that the journal came from a running shell, not from one that exited, so the next
    // failure is really caused by the lock.
    QCOMPARE(other.state(), QProcess::Running);

    // The write fails while the lock is held, and the record is not written later.
    QVERIFY(!files.WriteRecordToAccess(recordOfLink(' ', "lost to the lock")));

    // The commit keeps the other program's row, so it ends up between "before" and "after".
    other.write("COMMIT;\n.quit\n");
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(10000));
    QVERIFY(files.WriteRecordToAccess(recordOfLink(' ', "after")));

    const auto rows = monthFileRows(folder.file("122010tk.mdb"), password());
    QVERIFY(rows);
    // Three rows: "lost to the lock" is absent and the others keep their order.
    QCOMPARE(rows->size(), 3);
    QCOMPARE(rows->at(0).at(0), recordOfLink(' ', "before").daten[0]);
    QCOMPARE(rows->at(1).at(0), QByteArray("other"));
    QCOMPARE(rows->at(2).at(0), recordOfLink(' ', "after").daten[0]);
}

QTEST_GUILESS_MAIN(TestMonthFiles)
#include "tst_monthfiles.moc"
