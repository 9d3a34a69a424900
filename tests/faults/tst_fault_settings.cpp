// A settings file with every key garbled, given to the real program. What must survive: the
// process starts, runs in network mode with no link up, makes no file of the garbage, keeps its
// listening ports and its link-status feed, and ends cleanly on Stop. And something other than a
// plain file in its place: the same, with one event-log entry that says why it was not read.
#include "ServiceRun.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace rufwerk;

namespace {

const QList<QByteArray> kKeys = {"com",         "buffer",       "PBX_IP",    "KVR_Port",     "ACD_Port",
                                 "pelvanto",    "SQL_Server",   "SQL_Ben",   "SQL_PW",       "sql_mode",
                                 "dbClear",     "Com_port",     "Com_speed", "Com_paritaet", "Com_datenbit",
                                 "Com_stopbit", "Com_protokoll"};

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(seed >> 24);
    }
    return bytes;
}

QByteArray sections(const std::function<QByteArray(const QByteArray&)>& entry)
{
    QByteArray text;
    for (const QByteArray section : {"Einstellungen", "MSSQL", "EinstellungenDB"}) {
        text += "[" + section + "]\r\n";
        for (const QByteArray& key : kKeys)
            text += entry(key);
    }
    return text;
}

} // namespace

class TestFaultSettings final : public QObject {
    Q_OBJECT
private slots:
    void garbledSettingsFile_data();
    void garbledSettingsFile();
    void settingsFileNotAPlainFile_data();
    void settingsFileNotAPlainFile();
};

void TestFaultSettings::garbledSettingsFile_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::newRow("random bytes") << randomBytes(64 * 1024, 7);
    // Values a mebibyte long: a number below 1 that never ends, so every host counts as configured
    // and every port and mode is nonsense.
    QTest::newRow("over-long values") << sections(
        [](const QByteArray& key) { return key + "=0." + QByteArray(1024 * 1024, '9') + "\r\n"; });
    QTest::newRow("no equals sign") << sections([](const QByteArray& key) { return key + " 127.0.0.1\r\n"; });
    QTest::newRow("binary keys and values") << sections([](const QByteArray& key) {
        return key.left(2) + '\0' + key.mid(2) + "=\xff\xfe" + randomBytes(40, key.size()) + "\r\n" + key +
               "\x01=\x00\x80" + "\r\n";
    });
    QTest::newRow("section names garbled")
        << QByteArray("[Einstellungen\r\ncom=0\r\n[MSSQL\x00]\r\nsql_mode=2\r\n"
                      "[\xff\xfe]\r\n[]\r\n=\r\n==\r\n[EinstellungenDB]]\r\n");
}

void TestFaultSettings::garbledSettingsFile()
{
    QFETCH(QByteArray, settings);
    test::ProgramFolder home;
    test::ProgramFolder logs;
    QVERIFY(home.copyInstalled(QStringLiteral("stadat.mdb")) &&
            home.copyInstalled(QStringLiteral("mdb.bin")));
    QVERIFY(home.write(QStringLiteral("rufwerk.ini"), settings));
    const QStringList before = QDir(home.path()).entryList(QDir::Files);

    test::ServiceRun service(home.path(), logs.file(QStringLiteral("eventlog.txt")));
    QVERIFY(service.start());
    test::MonitorClient monitor;
    QVERIFY(monitor.connectToService(10000));
    // Past the start-up step (3 s), two reconnect ticks and the second opening of the ports (10 s).
    QTRY_VERIFY_WITH_TIMEOUT(monitor.linkStatusCount() >= 3, 60000);
    QVERIFY2(service.running(), service.output().constData());
    QCOMPARE(monitor.lastLinkStatus(), QByteArray("LAN_S 000000000000000000000/00000"));
    const qint64 rss = service.rssKiB().value_or(0);
    QVERIFY2(rss > 0 && rss < test::kIdleRssBoundKiB, qPrintable(QStringLiteral("%1 KiB").arg(rss)));

    // The ports were opened again at 10 s: a new monitor is still taken.
    test::MonitorClient later;
    QVERIFY(later.connectToService(5000));
    QTRY_VERIFY_WITH_TIMEOUT(later.linkStatusCount() > 0, 10000);
    QVERIFY(monitor.connected());

    QVERIFY(service.stop());
    // Nothing was made of the garbage: no month file; the settings file is left as it was.
    QStringList after = QDir(home.path()).entryList(QDir::Files);
    after.removeAll(QStringLiteral("buffer.dat"));
    after.removeAll(QStringLiteral("queue.dat"));
    QCOMPARE(after, before);
    QCOMPARE(home.read(QStringLiteral("rufwerk.ini")), settings);
}

void TestFaultSettings::settingsFileNotAPlainFile_data()
{
    test::addNotPlainFileRows();
}

// A FIFO nobody writes to would hold the start-up step for ever in a blocking open: the event-log
// entry and the link-status feed after it show that the step ran on.
void TestFaultSettings::settingsFileNotAPlainFile()
{
    QFETCH(int, placed);
    QFETCH(QString, why);
    test::ProgramFolder home;
    test::ProgramFolder logs;
    test::ProgramFolder elsewhere;
    QVERIFY(home.copyInstalled(QStringLiteral("stadat.mdb")) &&
            home.copyInstalled(QStringLiteral("mdb.bin")));
    QVERIFY(elsewhere.write(QStringLiteral("rufwerk.ini"), test::networkSettings(7000)));
    const QString settings = home.file(QStringLiteral("rufwerk.ini"));
    QVERIFY(test::placeNotPlainFile(settings, test::NotPlainFile(placed),
                                    elsewhere.file(QStringLiteral("rufwerk.ini"))));
    const test::Owner before = test::ownerOf(settings);

    test::ServiceRun service(home.path(), logs.file(QStringLiteral("eventlog.txt")));
    QVERIFY(service.start());
    const QByteArray entry =
        "1 109 Settings not read, every setting has its default: " + QFile::encodeName(settings + why) + "\n";
    QTRY_VERIFY_WITH_TIMEOUT(logs.read(QStringLiteral("eventlog.txt")).contains(entry), 60000);
    test::MonitorClient monitor;
    QVERIFY(monitor.connectToService(10000));
    QTRY_VERIFY_WITH_TIMEOUT(monitor.linkStatusCount() >= 2, 60000);
    QVERIFY2(service.running(), service.output().constData());
    QCOMPARE(monitor.lastLinkStatus(), QByteArray("LAN_S 000000000000000000000/00000"));
    QVERIFY(service.stop());

    // Said once, and what stood there is still there as it was.
    QCOMPARE(logs.read(QStringLiteral("eventlog.txt")).count("Settings not read"), 1);
    QCOMPARE(test::ownerOf(settings), before);
    if (test::NotPlainFile(placed) == test::NotPlainFile::Link)
        QCOMPARE(QFileInfo(settings).symLinkTarget(), elsewhere.file(QStringLiteral("rufwerk.ini")));
}

QTEST_GUILESS_MAIN(TestFaultSettings)
#include "tst_fault_settings.moc"
