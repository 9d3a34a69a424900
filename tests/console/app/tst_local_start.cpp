// The console refuses to run from a network folder, and reads its start-up settings leniently.
#include "ConsoleTestSupport.h"
#include "TestSupport.h"
#include "app/Hauptmodul.h"
#include "app/LocalStart.h"
#include "app/Monitor.h"
#include "app/StartValues.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace rufwerk;

namespace {
// Each constant stands for a file-system type number as a FileSystemTypeProbe reports it. The rows
// pass them through a lambda in place of the real statfs, so a test can pick the kind of mount
// without one existing.
constexpr qint64 kExt4 = 0xEF53;
constexpr qint64 kTmpfs = 0x01021994;
constexpr qint64 kNfs = 0x6969;
constexpr qint64 kCifs = 0xFF534D42;
constexpr qint64 kSmb2 = 0xFE534D42;
constexpr qint64 kCeph = 0x00C36400;
constexpr qint64 kNineP = 0x01021997;
} // namespace

class TstLocalStart : public QObject {
    Q_OBJECT

private slots:
    // Resets the process-wide probe after every test function. Without this, a probe set by one
    // test would make every folder in the next test report the type it planted.
    void cleanup() { setFileSystemTypeProbe({}); }

    void remoteFolders_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("fileSystem"); // -1: statfs fails
        QTest::addColumn<bool>("remote");
        // A path that starts with two slashes or two backslashes is remote by its form alone. The
        // ext4 type in these rows shows that the file system is not consulted for them.
        QTest::newRow("share with slashes") << "//server/share/kalvora" << kExt4 << true;
        QTest::newRow("share with backslashes") << "\\\\server\\share" << kExt4 << true;
        QTest::newRow("NFS mount") << "/mnt/office" << kNfs << true;
        QTest::newRow("CIFS mount") << "/mnt/office" << kCifs << true;
        QTest::newRow("SMB2 mount") << "/mnt/office" << kSmb2 << true;
        QTest::newRow("Ceph") << "/ceph/kalvora" << kCeph << true;
        QTest::newRow("9p") << "/shared" << kNineP << true;
        QTest::newRow("local disk") << "/opt/kalvora" << kExt4 << false;
        QTest::newRow("tmpfs") << "/tmp/kalvora" << kTmpfs << false;
        // A single leading slash is an ordinary path, so "/server/share" on ext4 stays local.
        QTest::newRow("one leading slash") << "/server/share" << kExt4 << false;
        // When the probe cannot tell the type (-1 becomes nullopt below), the folder counts as
        // local and the start is not refused.
        QTest::newRow("file system unknown") << "/gone/away" << qint64(-1) << false;
    }

    void remoteFolders()
    {
        QFETCH(QString, path);
        QFETCH(qint64, fileSystem);
        QFETCH(bool, remote);
        // Models a failing statfs by mapping -1 to nullopt and hands back any other value as the
        // type.
        const FileSystemTypeProbe probe = [fileSystem](const QString&) -> std::optional<qint64> {
            if (fileSystem < 0)
                return std::nullopt;
            return fileSystem;
        };
        QCOMPARE(isRemoteFolder(path, probe), remote);
    }

    void realStatfsSeesALocalFolder()
    {
        // Uses the real statfs with the default probe: the temporary folder must yield a type and
        // must not count as remote.
        QVERIFY(statfsType(QDir::tempPath()).has_value());
        QVERIFY(!isRemoteFolder(QDir::tempPath()));
    }

    void startRefusesARemoteFolder_data()
    {
        QTest::addColumn<QString>("home"); // empty: a real temporary folder
        QTest::addColumn<qint64>("fileSystem");
        QTest::newRow("a // path") << "//fileserver/kalvora" << kExt4;
        QTest::newRow("a network file system") << QString() << kNfs;
    }

    void startRefusesARemoteFolder()
    {
        QFETCH(QString, home);
        QFETCH(qint64, fileSystem);
        test::ProgramFolder folder;
        // An empty home column means the program folder itself, so only the probe's kNfs can make
        // it remote. The other row is refused by its // form.
        test::HomeFolder homeFolder(home.isEmpty() ? folder.path() : home);
        setFileSystemTypeProbe([fileSystem](const QString&) -> std::optional<qint64> { return fileSystem; });
        test::ScriptedDialogs dialogs;
        // The refusal happens before anything else: Main returns false after exactly one message
        // box, leaves no Monitor instance and no visible window, and writes no file into the
        // folder.
        QVERIFY(!Hauptmodul::Main());
        QCOMPARE(dialogs.boxes.size(), 1);
        QCOMPARE(dialogs.boxes[0].kind, QStringLiteral("message"));
        QCOMPARE(dialogs.boxes[0].title, QStringLiteral("KVR Administrator"));
        QCOMPARE(dialogs.boxes[0].text, QStringLiteral("Die Anwendung kann nur lokal gestartet werden!"));
        QCOMPARE(Monitor::instance(), nullptr);
        QCOMPARE(test::visibleWindows(), QStringList());
        // Not even the language file is written.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
    }

    // A console killed inside a save of its settings left the temporary file: the next start
    // removes it, and only it.
    void startRemovesLeftoversOfAKilledSave()
    {
        test::ProgramFolder folder;
        // Per the existing comment, pid 1 runs. Only the two settings temp files with the number
        // 999999999 may be removed. The journal temp file and the .ini temp file with number 1
        // must survive the start.
        const QStringList leftovers = {"rufwerk.ini.tmp-999999999-0", "kalvora.ini.tmp-999999999-4"};
        const QStringList kept = {"queue.jnl.tmp-999999999-0",
                                  "rufwerk.ini.tmp-1-0"}; // the service's; pid 1 runs
        for (const QString& name : leftovers + kept)
            QVERIFY(folder.write(name, "part of a save"));
        test::HomeFolder home(folder.path());
        // An ext4 probe lets the start pass the local check, so the cleanup and the rest of Main
        // run.
        setFileSystemTypeProbe([](const QString&) -> std::optional<qint64> { return kExt4; });
        test::ScriptedDialogs dialogs;
        QVERIFY(Hauptmodul::Main());
        for (const QString& name : leftovers)
            QVERIFY2(!QFileInfo::exists(folder.file(name)), qPrintable(name));
        for (const QString& name : kept)
            QVERIFY2(QFileInfo::exists(folder.file(name)), qPrintable(name));
        // A successful Main leaves its Monitor alive; deleting it here keeps it from reaching the
        // next test.
        delete Monitor::instance();
    }

    void refusalMessageIsTranslated()
    {
        test::ProgramFolder folder;
        // The setting Sprache=44 selects English, and adm_engl.ini maps the German refusal text to
        // "Local start only". The CIFS probe then makes Form_Load refuse with the translated box.
        QVERIFY(folder.write(QStringLiteral("rufwerk.ini"), test::settingsFile({{"Sprache", "44"}})));
        QVERIFY(
            folder.write(QStringLiteral("adm_engl.ini"),
                         "[Sprache]\r\nDie Anwendung kann nur lokal gestartet werden!=Local start only\r\n"));
        test::HomeFolder home(folder.path());
        setFileSystemTypeProbe([](const QString&) -> std::optional<qint64> { return kCifs; });
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(!monitor.Form_Load());
        QCOMPARE(dialogs.boxes.size(), 1);
        QCOMPARE(dialogs.boxes[0].text, QStringLiteral("Local start only"));
    }

    void languageCodes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("code");
        QTest::newRow("English") << QByteArray("44") << 44;
        QTest::newRow("blanks and trailing text") << QByteArray(" 31abc") << 31;
        QTest::newRow("no number") << QByteArray("abc") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
        // Halves round to even: 44.5 gives 44 and 45.5 gives 46.
        QTest::newRow("half goes to even, down") << QByteArray("44.5") << 44;
        QTest::newRow("half goes to even, up") << QByteArray("45.5") << 46;
        QTest::newRow("negative") << QByteArray("-3") << -3;
        // 99999 does not fit in 16 bits, so the code falls back to 49, German by the row name.
        QTest::newRow("beyond 16 bits is German") << QByteArray("99999") << 49;
    }

    void languageCodes()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, code);
        QCOMPARE(int(languageCodeFromSetting(text)), code);
    }

    void positions_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<float>("twips");
        QTest::newRow("whole number") << QByteArray("500") << 500.0f;
        QTest::newRow("blanks around it") << QByteArray("  1230 ") << 1230.0f;
        QTest::newRow("fraction") << QByteArray("12.5") << 12.5f;
        QTest::newRow("left of the screen") << QByteArray("-200") << -200.0f;
        // Anything that does not parse completely or is out of range yields the default 500, as
        // with "12x" and "1e30".
        QTest::newRow("not a number gives the default") << QByteArray("abc") << 500.0f;
        QTest::newRow("number with junk gives the default") << QByteArray("12x") << 500.0f;
        QTest::newRow("absurdly far gives the default") << QByteArray("1e30") << 500.0f;
    }

    void positions()
    {
        QFETCH(QByteArray, text);
        QFETCH(float, twips);
        QCOMPARE(positionFromSetting(text), twips);
    }

    void positionTexts_data()
    {
        QTest::addColumn<float>("twips");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("whole number without decimals") << 500.0f << QByteArray("500");
        QTest::newRow("fraction") << 502.5f << QByteArray("502.5");
        QTest::newRow("zero") << 0.0f << QByteArray("0");
        QTest::newRow("negative") << -15.0f << QByteArray("-15");
        // 0.1f formatted at single precision reads "0.1"; widened to double it would show further
        // digits.
        QTest::newRow("single precision, not double") << 0.1f << QByteArray("0.1");
    }

    void positionTexts()
    {
        QFETCH(float, twips);
        QFETCH(QByteArray, text);
        QCOMPARE(positionSettingText(twips), text);
    }
};

QTEST_MAIN(TstLocalStart)
#include "tst_local_start.moc"
