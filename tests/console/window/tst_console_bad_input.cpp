// Damaged settings and language files: the console starts with the defaults and the German texts.
#include "ConsoleTestSupport.h"
#include "TestSupport.h"
#include "shared/ConsoleValues.h"
#include "shared/Monitor.h"

#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace rufwerk;

namespace {
// Stands for "this file is a folder": it can be neither read nor written.
const QByteArray kFolder = QByteArrayLiteral("<folder>");

// Gives the same 3000 bytes on every run. Because 37 is odd, i*37+11 taken mod 256 passes through
// all 256 byte values in every run of 256 steps, so the data holds NUL, CR, LF, '=' and '['. For
// example, i=0 gives 11 and i=1 gives 48.
QByteArray junk()
{
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i)
        bytes.append(char((i * 37 + 11) % 256));
    return bytes;
}
} // namespace

class TstConsoleBadInput : public QObject {
    Q_OBJECT

private slots:
    // A null QByteArray() means that no file is placed at all. An empty but non-null array would
    // still write an empty file.
    void startsWithDefaults_data()
    {
        QTest::addColumn<QByteArray>("settings");     // null: no file
        QTest::addColumn<QByteArray>("languageFile"); // adm_german.ini; null: no file
        QTest::addColumn<float>("top");
        QTest::addColumn<int>("languageCode");
        QTest::addColumn<QString>("command1");
        QTest::addColumn<QString>("box"); // the end of the one message box; empty: none
        const QString german = QStringLiteral("Dienst starten");
        QTest::newRow("settings are junk") << junk() << QByteArray() << 500.0f << 49 << german << QString();
        QTest::newRow("settings with CR LF")
            << QByteArray("[Einstellungen]\r\nmonitor_top=1200\r\nSprache=31\r\n") << QByteArray() << 1200.0f
            << 31 << german << QString();
        QTest::newRow("settings with LF") << QByteArray("[Einstellungen]\nmonitor_top=1200\nSprache=31\n")
                                          << QByteArray() << 1200.0f << 31 << german << QString();
        // The expected result is top 500 and language code 0: the settings file is read, but
        // values with bytes above 127 do not parse as numbers.
        QTest::newRow("bytes above 127 in the values")
            << QByteArray("[Einstellungen]\r\nmonitor_top=\xe4\xf6\xfc\r\nSprache=\xff"
                          "44\r\n")
            << QByteArray() << 500.0f << 0 << german << QString();
        QTest::newRow("1024-character values")
            << test::settingsFile(
                   {{"monitor_top", "1" + QByteArray(1023, '0')}, {"Sprache", QByteArray(1024, '4')}})
            << QByteArray() << 500.0f << 0 << german << QString(); // a number too large to hold reads as 0
        QTest::newRow("section missing") << QByteArray("[Andere]\r\nmonitor_top=1200\r\nSprache=44\r\n")
                                         << QByteArray() << 500.0f << 49 << german << QString();
        // Only the end of the box text is listed, because the start depends on the temporary
        // folder; the test adds "Fehler: " and the folder path in front.
        QTest::newRow("settings unreadable (a folder), said once")
            << kFolder << QByteArray() << 500.0f << 49 << german
            << QStringLiteral("/rufwerk.ini is a folder, not a plain file: refused, it is not read");
        QTest::newRow("language file is junk")
            << QByteArray() << junk() << 500.0f << 49 << german << QString();
        QTest::newRow("language file cannot be written")
            << QByteArray() << kFolder << 500.0f << 49 << german << QString();
        // The file holds 1024 characters, yet the button is expected to show 1023, so the reading
        // cuts the value off at 1023 characters.
        QTest::newRow("language file with LF and a 1024-character value")
            << QByteArray() << QByteArray("[Sprache]\nDienst starten=" + QByteArray(1024, 'x') + "\n")
            << 500.0f << 49 << QString(1023, QLatin1Char('x')) << QString();
        // The bytes 0xBB and 0xAB must come out as » and «, so the file is expected to be decoded
        // as Windows-1252, not UTF-8.
        QTest::newRow("language file in Windows-1252")
            << QByteArray()
            << QByteArray("[Sprache]\r\nDienst starten=Dienst \xbb"
                          "starten\xab\r\n")
            << 500.0f << 49 << QStringLiteral("Dienst »starten«") << QString();
    }

    void startsWithDefaults()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, languageFile);
        QFETCH(float, top);
        QFETCH(int, languageCode);
        QFETCH(QString, command1);
        QFETCH(QString, box);
        test::ProgramFolder folder;
        // With kFolder, a directory of that name is created in place of the file, so it can be
        // neither read nor written. The lambda returns whether placing the file worked.
        auto place = [&folder](const QString& name, const QByteArray& content) {
            if (content == kFolder)
                return QDir(folder.path()).mkdir(name);
            return content.isNull() || folder.write(name, content);
        };
        QVERIFY(place(QStringLiteral("rufwerk.ini"), settings));
        QVERIFY(place(QStringLiteral("adm_german.ini"), languageFile));
        // Set up only after the files are in place. HomeFolder and ScriptedDialogs are undone in
        // reverse order when the scope ends.
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        ComMode = QStringLiteral("49"); // left over from an earlier window: the start-up loads "com" afresh
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        // No usable "com" is the network mode: tab 1 on, tab 5 off.
        QCOMPARE(ComMode, QStringLiteral("0"));
        QVERIFY(monitor.ui.sevTabStrip1->isTabEnabled(0));
        QVERIFY(!monitor.ui.sevTabStrip1->isTabEnabled(4));
        QCOMPARE(monitor.Top(), top);
        QCOMPARE(int(LanguageCode), languageCode);
        QCOMPARE(monitor.ui.Command1->text(), command1);
        QCOMPARE(monitor.ui.sevTabStrip1->currentIndex(), 0);
        // Exactly one box is expected when a text is given, and none otherwise.
        QCOMPARE(dialogs.boxes.size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty())
            QCOMPARE(dialogs.boxes.first().text, QStringLiteral("Fehler: ") + folder.path() + box);
    }

    void folderThatCannotBeWritten()
    {
        test::ProgramFolder parent;
        // The folder itself does not exist, so nothing can be written there. The start-up must
        // still give the defaults and must not create the folder.
        const QString missing = parent.file(QStringLiteral("not-there"));
        test::HomeFolder home(missing);
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        QCOMPARE(monitor.ui.Command1->text(), QStringLiteral("Dienst starten"));
        QCOMPARE(monitor.Top(), 500.0f);
        QVERIFY(!QFile::exists(missing));
    }
};

// QTEST_MAIN creates a QApplication, which Monitor's widgets need.
QTEST_MAIN(TstConsoleBadInput)
#include "tst_console_bad_input.moc"
