/*
 * Tests the nightly deletion of old month files: which clock times open the deletion window, which
 * file names count as months older than the retention limit, how a too small or unreadable
 * retention setting is replaced by 120 and written back, how the setting text is rounded to a
 * month count, that links and folders are left alone, and how a 60-second timer drives the job
 * across the night. Each case builds a ProgramFolder, a ServiceSettings whose RetentionMonths the
 * job reads and may rewrite, and a ManualClock shared with the job, so the test sets the time
 * instead of waiting. DBbereinigungtimer_Timer runs one pass and returns the names it deleted.
 */
#include "TestSupport.h"
#include "core/Clock.h"
#include "core/Settings.h"
#include "core/TimerSchedule.h"
#include "storage/MonthFileRetention.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace rufwerk;
using rufwerk::test::at;
using rufwerk::test::ProgramFolder;

class TestMonthFileRetention final : public QObject {
    Q_OBJECT
private slots:
    void window_data();
    void window();
    void deletion_data();
    void deletion();
    void smallRetentionBecomes120_data();
    void smallRetentionBecomes120();
    void monthCount_data();
    void monthCount();
    void symbolicLinksAndFoldersAreNeverTouched();
    void nightlyTimerRunsTheJobOnlyInsideTheWindow();
};

void TestMonthFileRetention::window_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("runs");
    // The window spans 03:47:58 through 03:50:23 inclusive; a second on either side of each edge
    // is tested.
    QTest::newRow("03:47:57 is one second early") << QTime(3, 47, 57) << false;
    QTest::newRow("03:47:58 opens the window") << QTime(3, 47, 58) << true;
    QTest::newRow("03:49:00 inside") << QTime(3, 49, 0) << true;
    QTest::newRow("03:50:23 last second inside") << QTime(3, 50, 23) << true;
    QTest::newRow("03:50:24 gives exactly 1600") << QTime(3, 50, 24) << false;
    QTest::newRow("03:50:25 outside") << QTime(3, 50, 25) << false;
    // The same minutes in the afternoon stay closed, so the hour is checked as well.
    QTest::newRow("15:48 is not the night") << QTime(15, 48, 0) << false;
}

void TestMonthFileRetention::window()
{
    QFETCH(QTime, time);
    QFETCH(bool, runs);
    QCOMPARE(RetentionWindowOpen(time), runs);

    // The same through the tick: a file far too old goes only when the window is open.
    ProgramFolder folder;
    // January 1990 lies far beyond 60 months before December 2010, so only the window decides
    // whether the file goes.
    QVERIFY(folder.write("011990tk.mdb", "x"));
    ServiceSettings settings;
    settings.RetentionMonths = "60";
    // The date is fixed at 10 December 2010 and only the time comes from the row.
    ManualClock clock(QDateTime(QDate(2010, 12, 10), time));
    MonthFileRetention job(folder.path(), settings, clock);
    job.DBbereinigungtimer_Timer();
    QCOMPARE(QFile::exists(folder.file("011990tk.mdb")), !runs);
}

void TestMonthFileRetention::deletion_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("deleted");
    // Retention 60 on 10 December 2010: the limit is 1 December 2005.
    QTest::newRow("main file of Nov 2005 goes") << "112005tk.mdb" << true;
    QTest::newRow("branch file of Nov 2005 goes") << "112005tk.003" << true;
    QTest::newRow("main file of Dec 2005 stays") << "122005tk.mdb" << false;
    QTest::newRow("current month stays") << "122010tk.mdb" << false;
    // Month numbers outside 1 to 12 roll into the neighbouring year: 13 of 2004 is January 2005,
    // before the December 2005 limit.
    QTest::newRow("month 13 of 2004 is Jan 2005 and goes") << "132004tk.mdb" << true;
    // December 2005 equals the limit and stays, so a file goes only when its month is strictly
    // before the limit.
    QTest::newRow("month 00 of 2006 is Dec 2005 and stays") << "002006tk.mdb" << false;
    QTest::newRow("backup_tk.mdb is no month") << "backup_tk.mdb" << false;
    QTest::newRow("blank in the year is no number") << "11 005tk.mdb" << false;
    QTest::newRow("other pattern stays") << "112005ab.mdb" << false;
    QTest::newRow("template stays") << "mdb.bin" << false;
    QTest::newRow("old settings backup without the pattern stays") << "011990.ini" << false;
    // The pattern is matched regardless of case.
    QTest::newRow("old name in capitals matches the pattern") << "111999TK.MDB" << true;
    // Once the six digits and "tk" match, the extension does not matter; "011990.ini" above lacks
    // "tk" and stays.
    QTest::newRow("any file of the pattern goes when old") << "011999tk.txt" << true;
}

void TestMonthFileRetention::deletion()
{
    QFETCH(QString, name);
    QFETCH(bool, deleted);
    ProgramFolder folder;
    QVERIFY(folder.write(name, "month"));
    // A second file in the folder shows that a pass leaves names outside the pattern alone.
    QVERIFY(folder.write("keep-me.txt", "other"));
    ServiceSettings settings;
    settings.RetentionMonths = "60";
    ManualClock clock(at(2010, 12, 10, 3, 48, 0));
    MonthFileRetention job(folder.path(), settings, clock);

    const QStringList gone = job.DBbereinigungtimer_Timer();
    QCOMPARE(QFile::exists(folder.file(name)), !deleted);
    // The return value lists exactly the deleted names and is empty when nothing went.
    QCOMPARE(gone, deleted ? QStringList{name} : QStringList{});
    QVERIFY(QFile::exists(folder.file("keep-me.txt")));
    // A valid setting of 60 is not rewritten.
    QCOMPARE(settings.RetentionMonths, QByteArray("60"));
}

void TestMonthFileRetention::smallRetentionBecomes120_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QByteArray>("afterwards");
    QTest::newRow("1 is too small") << QByteArray("1") << QByteArray("120");
    QTest::newRow("0") << QByteArray("0") << QByteArray("120");
    QTest::newRow("empty") << QByteArray() << QByteArray("120");
    QTest::newRow("no number") << QByteArray("abc") << QByteArray("120");
    QTest::newRow("negative") << QByteArray("-3") << QByteArray("120");
    // 2 is the smallest value kept; anything below it, empty or not a number becomes 120 and is
    // stored back in the settings.
    QTest::newRow("2 is kept") << QByteArray("2") << QByteArray("2");
}

void TestMonthFileRetention::smallRetentionBecomes120()
{
    QFETCH(QByteArray, setting);
    QFETCH(QByteArray, afterwards);
    ProgramFolder folder;
    // 10 December 2010 with 120 months: the limit is 1 December 2000.
    QVERIFY(folder.write("112000tk.mdb", "old"));
    QVERIFY(folder.write("122000tk.mdb", "kept"));
    QVERIFY(folder.write("102010tk.mdb", "recent"));
    ServiceSettings settings;
    settings.RetentionMonths = setting;
    ManualClock clock(at(2010, 12, 10, 3, 48, 0));
    MonthFileRetention job(folder.path(), settings, clock);
    job.DBbereinigungtimer_Timer();

    QCOMPARE(settings.RetentionMonths, afterwards);
    QVERIFY(!QFile::exists(folder.file("112000tk.mdb")));
    // With 120 months, December 2000 equals the limit and stays; with a kept 2, the limit is 1
    // October 2010, so December 2000 goes too while October 2010 stays.
    QCOMPARE(QFile::exists(folder.file("122000tk.mdb")), afterwards == "120");
    QVERIFY(QFile::exists(folder.file("102010tk.mdb")));
}

void TestMonthFileRetention::monthCount_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<int>("months");
    QTest::newRow("60") << QByteArray("60") << 60;
    QTest::newRow("blanks around") << QByteArray(" 24 ") << 24;
    // The too-small check is made on the raw number, which must exceed 1: 1 becomes 120, while 1.5
    // passes and then rounds to 2.
    QTest::newRow("1.5 is above 1 and rounds to 2") << QByteArray("1.5") << 2;
    QTest::newRow("2.5 rounds half to even") << QByteArray("2.5") << 2;
    QTest::newRow("3.5 rounds half to even") << QByteArray("3.5") << 4;
    QTest::newRow("1 means 120") << QByteArray("1") << 120;
}

void TestMonthFileRetention::monthCount()
{
    QFETCH(QByteArray, setting);
    QFETCH(int, months);
    QCOMPARE(RetentionMonthCount(setting), months);
}

void TestMonthFileRetention::symbolicLinksAndFoldersAreNeverTouched()
{
    ProgramFolder folder;
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("011990tk.mdb");
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("outside");
    }
    // The link carries a month name and points outside the folder; a pass must neither remove the
    // link nor follow it to the target.
    QVERIFY(QFile::link(target, folder.file("011990tk.mdb")));
    // A folder with a month-like name holding a month file: the pass neither deletes the folder
    // nor looks inside it.
    QVERIFY(QDir(folder.path()).mkdir("011990tk.dir"));
    QVERIFY(folder.write("011990tk.dir/011990tk.mdb", "inside a subfolder"));
    QVERIFY(folder.write("021990tk.mdb", "plain old file"));

    ServiceSettings settings;
    settings.RetentionMonths = "60";
    ManualClock clock(at(2010, 12, 10, 3, 48, 0));
    MonthFileRetention job(folder.path(), settings, clock);
    // Only the plain old file is returned, so the link and the folder were skipped.
    QCOMPARE(job.DBbereinigungtimer_Timer(), QStringList{"021990tk.mdb"});

    QVERIFY(QFileInfo(folder.file("011990tk.mdb")).isSymLink());
    QVERIFY(QFile::exists(target));
    QVERIFY(QFile::exists(folder.file("011990tk.dir/011990tk.mdb")));
}

void TestMonthFileRetention::nightlyTimerRunsTheJobOnlyInsideTheWindow()
{
    // The 60-second timer across the night: the job runs two or three times inside the window,
    // deletes the old file on its first run and finds nothing on the others.
    ProgramFolder folder;
    QVERIFY(folder.write("112005tk.mdb", "old"));
    ServiceSettings settings;
    settings.RetentionMonths = "60";
    // Starting at 03:40:30 puts every tick on the half minute, so the job runs only at 03:48:30
    // and 03:49:30 inside the window.
    ManualClock clock(at(2010, 12, 10, 3, 40, 30));
    MonthFileRetention job(folder.path(), settings, clock);
    TimerSchedule schedule(clock);
    QList<QTime> runs;
    // The callback runs the job on every tick, because the job checks the window itself; it
    // records only the ticks that fall inside the window.
    schedule.add(QStringLiteral("DBbereinigungtimer"), 60000, true, [&] {
        if (RetentionWindowOpen(clock.now().time()))
            runs << clock.now().time();
        job.DBbereinigungtimer_Timer();
    });

    // The last tick of these seven minutes falls 28 seconds before the window opens, so the file
    // must still be there.
    schedule.advance(clock, 7 * 60 * 1000); // to 03:47:30
    QVERIFY(QFile::exists(folder.file("112005tk.mdb")));
    schedule.advance(clock, 60 * 1000); // 03:48:30
    QVERIFY(!QFile::exists(folder.file("112005tk.mdb")));
    // The tick at 03:50:30 is past 03:50:23, and later ticks stay outside the window, so the runs
    // list ends with two entries.
    schedule.advance(clock, 30 * 60 * 1000);
    QCOMPARE(runs, (QList<QTime>{QTime(3, 48, 30), QTime(3, 49, 30)}));
}

QTEST_GUILESS_MAIN(TestMonthFileRetention)
#include "tst_monthfileretention.moc"
