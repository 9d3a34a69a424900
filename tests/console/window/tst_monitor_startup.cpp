// The start-up of the main window: what a first start shows, how the settings "Sprache" and "com"
// steer it, the language file it writes, and the whole control inventory.
#include "ConsoleTestSupport.h"
#include "Cp1252.h"
#include "TestSupport.h"
#include "shared/ConsoleValues.h"
#include "shared/Monitor.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace rufwerk;

namespace {

// The German texts a first start looks up, in the order it looks them up.
const QStringList kStartTexts{
    QStringLiteral("Zur Übernahme der Änderung, mussen Sie den Dienst neu starten."),
    QStringLiteral("TK Anlagen Daten"),
    QStringLiteral("Uhrzeit"),
    QStringLiteral("Typ"),
    QStringLiteral("ID"),
    QStringLiteral("Externe TKA"),
    QStringLiteral("IP"),
    QStringLiteral("Port"),
    QStringLiteral("Priorität"),
    QStringLiteral("Gebührenimpuls"),
    QStringLiteral("Wenn kein Gebührenimpuls dann Tabelle verwenden"),
    QStringLiteral("Tabelle"),
    QStringLiteral("Datenbank und Benutzer anlegen"),
    QStringLiteral("speichern"),
    QStringLiteral("Dienst starten"),
    QStringLiteral("Dienst neu starten"),
    QStringLiteral("Dienst stoppen"),
    QStringLiteral("Carrier"),
    QStringLiteral("Datenbankwartung"),
    QStringLiteral("Sprache"),
    QStringLiteral("schließen"),
    QStringLiteral("Einstellungen"),
    QStringLiteral("zusätzliche TKA"),
    QStringLiteral("Daten Monitor"),
    QStringLiteral("Dienst-Installation"),
    QStringLiteral("Dienst installieren"),
    QStringLiteral("Dienst deinstallieren"),
    QStringLiteral("verfügbare MSSQL Server"),
    QStringLiteral("Datenbank anlegen"),
    QStringLiteral("Verbindung prüfen"),
    QStringLiteral("MS SQL Server"),
    QStringLiteral("Admin SQL Benutzer"),
    QStringLiteral("Admin SQL Password"),
    QStringLiteral("lokales Server DB-Verzeichnis"),
    QStringLiteral("SQL Benutzer"),
    QStringLiteral("SQL Password"),
    QStringLiteral("Anpassung für Pelvanto")};

} // namespace

// Most slots build their own program folder, home folder and Monitor, so no state carries between
// them; only controlsCarryTheirNames shares one started window across its rows.
class TstMonitorStartup : public QObject {
    Q_OBJECT

    test::ProgramFolder m_folder;
    // Declared after m_folder, so it is destroyed first and the shared window never outlives its
    // program folder.
    std::unique_ptr<Monitor> m_monitor;

    // One started main window for the rows that only look at it.
    Monitor& startedMonitor()
    {
        // Built on the first call and then reused by every later row, so a row that changes a
        // control must put it back.
        if (!m_monitor) {
            // The home folder and the scripted dialogs live only inside this block, so they cover
            // just the construction and Form_Load of the shared window.
            test::HomeFolder home(m_folder.path());
            test::ScriptedDialogs dialogs;
            m_monitor = std::make_unique<Monitor>();
            m_monitor->Form_Load();
        }
        return *m_monitor;
    }

private slots:
    // A start on an empty folder with no settings file, checking the defaults it falls back to.
    void firstStartShowsGermanDefaults()
    {
        test::ProgramFolder folder;
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        ComMode = QStringLiteral("1"); // left over from an earlier window: the start-up loads "com" afresh
        Monitor monitor;
        QVERIFY(monitor.Form_Load());

        QVERIFY(dialogs.boxes.isEmpty());
        // With no "com" setting the loaded mode is "0", the network, which is why tab 0 is enabled
        // and tab 4 is not.
        QCOMPARE(ComMode, QStringLiteral("0"));
        // 49 is the default language code, and it is the one that ticks the German menu entry.
        QCOMPARE(LanguageCode, qint16(49));
        QVERIFY(monitor.ui.menuDeutsch->isChecked());
        QVERIFY(!monitor.ui.menuEnglisch->isChecked());
        // Top and Left are floats, and 500 is the position a start without saved settings takes.
        QCOMPARE(monitor.Top(), 500.0f);
        QCOMPARE(monitor.Left(), 500.0f);
        QCOMPARE(monitor.windowTitle(), QStringLiteral("Kalvora Port-Administrator  Vers. 5.1.11"));
        QVERIFY(monitor.ui.sevTabStrip1->isTabEnabled(0));
        QVERIFY(!monitor.ui.sevTabStrip1->isTabEnabled(4));
        QCOMPARE(monitor.ui.sevTabStrip1->currentIndex(), 0);
        // Six tabs in this order; index 4 is the serial tab that the "com" setting turns on or
        // off.
        const QStringList tabs{QStringLiteral("Einstellungen"),     QStringLiteral("zusätzliche TKA"),
                               QStringLiteral("Daten Monitor"),     QStringLiteral("Dienst-Installation"),
                               QStringLiteral("Com Schnittstelle"), QStringLiteral("MS SQL")};
        QCOMPARE(monitor.ui.sevTabStrip1->count(), tabs.size());
        for (int tab = 0; tab < tabs.size(); ++tab)
            QCOMPARE(monitor.ui.sevTabStrip1->tabText(tab), tabs[tab]);
        QCOMPARE(monitor.ui.Command8->text(), QStringLiteral("speichern"));
        QCOMPARE(monitor.ui.Command9->text(), QStringLiteral("speichern"));
        QCOMPARE(monitor.ui.Coolbar1Button[3]->text(), QStringLiteral("schließen"));
        QCOMPARE(monitor.ui.Coolbar1Button[4]->text(), QStringLiteral("Info"));
        QCOMPARE(monitor.ui.sevCheck1->text(), QStringLiteral("Anpassung für Pelvanto"));
        // The four status labels start out blank until a handler writes to them.
        for (QLabel* emptied :
             {monitor.ui.Label1, monitor.ui.Label12, monitor.ui.Label13, monitor.ui.Label14})
            QVERIFY2(emptied->text().isEmpty(), qPrintable(emptied->objectName()));
        QCOMPARE(monitor.statusText(), QStringLiteral("Status: Offline"));
        // Form_Load fills these globals even on an empty folder; only the lengths of the secrets
        // are compared, never their contents.
        QCOMPARE(SqlDatabase, QStringLiteral("kalvora_db1"));
        QCOMPARE(CarrierDbPassword.size(), 4);
        QCOMPARE(StadatDbPassword.size(), 14);
        QCOMPARE(CipherKey.size(), 32);
        // Nothing but the language file is written by a start.
        QVERIFY(!QFile::exists(folder.file(QStringLiteral("rufwerk.ini"))));
    }

    // Each row pairs a "Sprache" value with the menu entries it should tick and the one language
    // file the start writes.
    void languageSettingTicksTheMenu_data()
    {
        QTest::addColumn<QByteArray>("sprache");
        QTest::addColumn<bool>("deutsch");
        QTest::addColumn<bool>("englisch");
        QTest::addColumn<QString>("languageFile");
        // Only 44 and 49 tick a menu entry; 31 has its own file but no entry.
        QTest::newRow("44 is English") << QByteArray("44") << false << true << "adm_engl.ini";
        QTest::newRow("31 is Dutch, which has no menu entry")
            << QByteArray("31") << false << false << "adm_holl.ini";
        // Any code without its own file, here 7 and 0, falls back to the German file.
        QTest::newRow("7 ticks nothing and reads the German file")
            << QByteArray("7") << false << false << "adm_german.ini";
        QTest::newRow("0 ticks nothing and reads the German file")
            << QByteArray("0") << false << false << "adm_german.ini";
        QTest::newRow("49 is German") << QByteArray("49") << true << false << "adm_german.ini";
    }

    // The settings file must exist before the Monitor is built, because Form_Load reads "Sprache"
    // from it.
    void languageSettingTicksTheMenu()
    {
        QFETCH(QByteArray, sprache);
        QFETCH(bool, deutsch);
        QFETCH(bool, englisch);
        QFETCH(QString, languageFile);
        test::ProgramFolder folder;
        // folder.write returns false if it could not write, and the row stops there.
        QVERIFY(folder.write(QStringLiteral("rufwerk.ini"), test::settingsFile({{"Sprache", sprache}})));
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        QCOMPARE(monitor.ui.menuDeutsch->isChecked(), deutsch);
        QCOMPARE(monitor.ui.menuEnglisch->isChecked(), englisch);
        // Without installed translations in the folder, every language shows the German texts and
        // the file of that language fills itself with them.
        QCOMPARE(monitor.ui.Command1->text(), QStringLiteral("Dienst starten"));
        // The name filter must match exactly one file, so a start writes the file of the chosen
        // language and no other.
        const QStringList written = QDir(folder.path()).entryList({QStringLiteral("adm_*.ini")});
        QCOMPARE(written, QStringList{languageFile});
    }

    // The mode is kept as text; "0" selects the network tab and other values the serial tab.
    void comSettingChoosesTheEnabledTab_data()
    {
        QTest::addColumn<QString>("com");
        QTest::addColumn<bool>("tab1Enabled");
        QTest::addColumn<bool>("tab5Enabled");
        QTest::newRow("0 is the network") << "0" << true << false;
        QTest::newRow("1 is a serial port") << "1" << false << true;
        // Not only "1": "49" also counts as a serial port.
        QTest::newRow("49 is a serial port") << "49" << false << true;
    }

    // Each row starts from the opposite ComMode, so a row passes only if Form_Load really
    // overwrites the global.
    void comSettingChoosesTheEnabledTab()
    {
        QFETCH(QString, com);
        QFETCH(bool, tab1Enabled);
        QFETCH(bool, tab5Enabled);
        test::ProgramFolder folder;
        // toLatin1 turns the row's text into the bytes settingsFile expects.
        QVERIFY(folder.write(QStringLiteral("rufwerk.ini"), test::settingsFile({{"com", com.toLatin1()}})));
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        // The opposite mode, left over from an earlier window: only the start-up's load of "com"
        // gives the expected tabs.
        ComMode = tab5Enabled ? QStringLiteral("0") : QStringLiteral("1");
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        // ComMode keeps the setting's text as written, so "49" stays "49" and is not turned into
        // "1".
        QCOMPARE(ComMode, com);
        QCOMPARE(monitor.ui.sevTabStrip1->isTabEnabled(0), tab1Enabled);
        QCOMPARE(monitor.ui.sevTabStrip1->isTabEnabled(4), tab5Enabled);
        // Tab 1 stays the selected tab even when it is disabled.
        QCOMPARE(monitor.ui.sevTabStrip1->currentIndex(), 0);
    }

    // The language file must list the start's texts in the order the start first looks them up,
    // not sorted.
    void firstStartWritesTheLanguageFileInFirstUseOrder()
    {
        test::ProgramFolder folder;
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        // The expected head is the section line followed by one "text=text" line per entry, each
        // encoded with toCp1252 and ended by CRLF; for example "Typ" gives "Typ=Typ\r\n".
        QByteArray expected = QByteArrayLiteral("[Sprache]\r\n");
        for (const QString& text : kStartTexts)
            expected += toCp1252(text) + '=' + toCp1252(text) + "\r\n";
        const QByteArray written = folder.read(QStringLiteral("adm_german.ini"));
        // Later steps of the start-up may add texts of their own after these.
        QCOMPARE(written.left(expected.size()), expected);
        // Splitting the rest on '\n' leaves an empty piece after the final CRLF, which the check
        // below skips.
        for (const QByteArray& line : written.mid(expected.size()).split('\n')) {
            if (line.isEmpty())
                continue;
            // chopped(1) drops the '\r' that the split on '\n' leaves on each line.
            const QList<QByteArray> keyValue = line.chopped(1).split('=');
            QCOMPARE(keyValue.size(), 2);
            // An entry added later must also map a text to itself, just as the entries of the head
            // do.
            QCOMPARE(keyValue[1], keyValue[0]);
        }
        // "Speichern" found the entry of "speichern".
        QVERIFY(!written.contains("\nSpeichern="));
    }

    // One row per control: its object name, the class it must inherit and the name a screen reader
    // should get from it.
    void controlsCarryTheirNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("accessibleName");
        // The row tag doubles as the object name that controlsCarryTheirNames looks up.
        auto row = [](const char* name, const char* type, const QString& accessible) {
            // Names and captions go through fromUtf8 because they hold non-ASCII letters such as
            // "ß"; class names are plain ASCII.
            QTest::newRow(name) << QString::fromUtf8(name) << QString::fromLatin1(type) << accessible;
        };
        row("Coolbar1", "QToolBar", QStringLiteral("Coolbar1"));
        // Index i - 1 holds the caption of Coolbar1_Button i, and a tool button is announced by
        // its caption, not its object name.
        const char* toolCaptions[] = {"Carrier", "Datenbankwartung", "Sprache", "schließen", "Info"};
        for (int i = 1; i <= 5; ++i)
            row(qPrintable(QStringLiteral("Coolbar1_Button%1").arg(i)), "QToolButton",
                QString::fromUtf8(toolCaptions[i - 1]));
        row("sevTabStrip1", "QTabWidget", QStringLiteral("sevTabStrip1"));
        row("sevProgressBar1", "QProgressBar", QStringLiteral("sevProgressBar1"));
        row("txtPort", "QLineEdit", QStringLiteral("Dienst-Port"));
        row("stBar", "QStatusBar", QStringLiteral("stBar"));
        row("stBarText", "QLabel", QStringLiteral("Status: Offline"));
        row("sevText1", "QLineEdit", QStringLiteral("IP Port der TK Anlage"));
        row("sevText2", "QLineEdit", QStringLiteral("SMDR Port"));
        row("sevText3", "QLineEdit", QStringLiteral("ACD Port"));
        row("sevText4", "QComboBox", QStringLiteral("Kosten berechnen"));
        row("sevCheck1", "QCheckBox", QStringLiteral("Anpassung für Pelvanto"));
        row("Command1", "QPushButton", QStringLiteral("Dienst starten"));
        row("Command2", "QPushButton", QStringLiteral("Dienst neu starten"));
        row("Command3", "QPushButton", QStringLiteral("Dienst stoppen"));
        row("Command8", "QPushButton", QStringLiteral("speichern"));
        // A status label says nothing until a handler gives it a text.
        const QString noStatusYet = QStringLiteral("");
        row("Label1", "QLabel", noStatusYet);
        row("Label2", "QLabel",
            QStringLiteral("Zur Übernahme der Änderung, mussen Sie den Dienst neu starten."));
        row("sevGrid1", "QTableWidget", QStringLiteral("sevGrid1"));
        row("sevText5(0)", "QComboBox", QStringLiteral("Priorität"));
        row("sevText5(1)", "QLineEdit", QStringLiteral("Name"));
        row("sevText6(0)", "QLineEdit", QStringLiteral("IP"));
        row("sevText6(1)", "QLineEdit", QStringLiteral("Port"));
        row("Command15", "QPushButton", QStringLiteral("Hinzufügen"));
        row("Command9", "QPushButton", QStringLiteral("speichern"));
        row("Command16", "QPushButton", QStringLiteral("Löschen"));
        row("Command10", "QPushButton", QStringLiteral("Dienst neu starten"));
        row("Grid1", "QTableView", QStringLiteral("Grid1"));
        row("Command4", "QPushButton", QStringLiteral("Dienst installieren"));
        row("Command5", "QPushButton", QStringLiteral("Dienst deinstallieren"));
        row("Label3", "QLabel", QStringLiteral("Kalvora Telekom-Software"));
        row("Label4", "QLabel", QStringLiteral("https://www.example.org/"));
        row("Picture1", "QLabel", QStringLiteral("Picture1"));
        row("Label10", "QLabel", QStringLiteral("Anschluß:"));
        row("cboPort", "QComboBox", QStringLiteral("Anschluß:"));
        row("Frame2", "QGroupBox", QStringLiteral("Maximale Geschwindigkeit"));
        row("cboSpeed", "QComboBox", QStringLiteral("cboSpeed"));
        row("fraConnection", "QGroupBox", QStringLiteral("Übertragungsformat"));
        row("cboDataBits", "QComboBox", QStringLiteral("Datenbits:"));
        row("Label9", "QLabel", QStringLiteral("Datenbits:"));
        row("cboParity", "QComboBox", QStringLiteral("Parität:"));
        row("Label8", "QLabel", QStringLiteral("Parität:"));
        row("cboStopBits", "QComboBox", QStringLiteral("Stopbits:"));
        row("Label7", "QLabel", QStringLiteral("Stopbits:"));
        row("Frame5", "QGroupBox", QStringLiteral("Protokoll"));
        row("optFlow(0)", "QRadioButton", QStringLiteral("Kein"));
        row("optFlow(1)", "QRadioButton", QStringLiteral("Xon/Xoff"));
        row("optFlow(2)", "QRadioButton", QStringLiteral("RTS"));
        row("optFlow(3)", "QRadioButton", QStringLiteral("Xon/RTS"));
        row("Frame7", "QGroupBox", QStringLiteral("Echo"));
        row("optEcho(0)", "QRadioButton", QStringLiteral("Aus"));
        row("optEcho(1)", "QRadioButton", QStringLiteral("Ein"));
        row("Command11", "QPushButton", QStringLiteral("Speichern"));
        row("Command14", "QPushButton", QStringLiteral("Dienst starten"));
        row("Command13", "QPushButton", QStringLiteral("Dienst neu starten"));
        row("Command12", "QPushButton", QStringLiteral("Dienst stoppen"));
        row("Label11", "QLabel",
            QStringLiteral("Zur Übernahme der Änderung, mussen Sie den Dienst neu starten."));
        row("Label12", "QLabel", noStatusYet);
        const char* sqlCaptions[] = {
            "MS SQL Server", "Admin SQL Benutzer", "Admin SQL Password", "lokales Server DB-Verzeichnis",
            "SQL Benutzer",  "SQL Password",       "MS SQL Server"};
        // This loop adds 14 rows, one field and one label for each index from 0 to 6; index 6
        // repeats the caption of index 0.
        for (int i = 0; i < 7; ++i) {
            // The two server fields are told apart by the frame around the second.
            row(qPrintable(QStringLiteral("sevText8(%1)").arg(i)), "QLineEdit",
                (i == 6 ? QStringLiteral("Datenbank und Benutzer anlegen: ") : QString()) +
                    QString::fromUtf8(sqlCaptions[i]));
            // The labels get the bare caption, with no frame prefix, even at index 6.
            row(qPrintable(QStringLiteral("sevText8(%1)_label").arg(i)), "QLabel",
                QString::fromUtf8(sqlCaptions[i]));
        }
        row("List1", "QListWidget", QStringLiteral("List1"));
        row("Command17", "QPushButton", QStringLiteral("verfügbare MSSQL Server"));
        row("Command19", "QPushButton", QStringLiteral("Verbindung prüfen"));
        // With no caption shown (it carries only an icon), the button is announced by its object
        // name.
        row("Command20", "QPushButton", QStringLiteral("Command20"));
        row("Label14", "QLabel", noStatusYet);
        row("Frame3", "QGroupBox", QStringLiteral("Datenbank und Benutzer anlegen"));
        row("Command18", "QPushButton", QStringLiteral("Datenbank anlegen"));
        // Empty, it is read as Qt reads any unnamed control in a frame: by the frame's caption.
        row("Label13", "QLabel", QStringLiteral("Datenbank und Benutzer anlegen"));
    }

    // Looks up one control in the shared started window and checks its type and announced name;
    // labels are also re-checked after a text change.
    void controlsCarryTheirNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, accessibleName);
        // findChildren searches the whole tree, so the check on the next line rejects both a
        // missing control and a duplicated object name.
        const QList<QWidget*> found = startedMonitor().findChildren<QWidget*>(name);
        QCOMPARE(found.size(), 1);
        QWidget* control = found.first();
        // inherits also accepts subclasses; on failure the message gives the control's actual
        // class.
        QVERIFY2(control->inherits(qPrintable(type)), control->metaObject()->className());
        // A label is announced by what Qt reads from it: the text it shows now, as it has no name
        // of its own; any other control by the name it was given.
        QCOMPARE(qobject_cast<QLabel*>(control) ? test::announcedName(control) : control->accessibleName(),
                 accessibleName);
        // A label that shows text is read by what it shows after a change as well (a status label,
        // the status bar), not by what it showed when the names were given.
        auto* label = qobject_cast<QLabel*>(control);
        // A label showing a pixmap, such as Picture1, has no text to follow, so it is skipped.
        if (label && label->pixmap().isNull()) {
            const QString shown = label->text();
            const QString changed = QStringLiteral("Status: Verbunden  mit Kalvora-Dienst");
            label->setText(changed);
            QCOMPARE(test::announcedName(label), changed);
            // The window is shared by all rows, so the old text must come back; otherwise a later
            // row, such as stBarText expecting "Status: Offline", would see the changed text.
            label->setText(shown);
        }
    }

    // Each row names a timer, its interval in milliseconds and whether Form_Load left it running.
    void timersHaveTheirIntervals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<bool>("running");
        QTest::newRow("Timer1: first state of the monitor link") << "Timer1" << 500 << true;
        QTest::newRow("leseTimer: loads the branch list") << "leseTimer" << 1000 << true;
        QTest::newRow("Timer2: service probe") << "Timer2" << 2000 << true;
        QTest::newRow("Timer3: monitor watchdog") << "Timer3" << 2000 << true;
        // Its interval is set, but Form_Load does not start it.
        QTest::newRow("SQL_Timer1: off until a database is created") << "SQL_Timer1" << 2000 << false;
    }

    // A fresh window per row, so the timer states come from Form_Load alone.
    void timersHaveTheirIntervals()
    {
        QFETCH(QString, name);
        QFETCH(int, intervalMs);
        QFETCH(bool, running);
        test::ProgramFolder folder;
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        auto* timer = monitor.findChild<QTimer*>(name);
        QVERIFY(timer);
        QCOMPARE(timer->interval(), intervalMs);
        QCOMPARE(timer->isActive(), running);
    }

    // Checks the branch grid, the record grid, both combo lists and the preset fields on the SQL
    // tab after a plain start.
    void gridsAndListsAreFilled()
    {
        test::ProgramFolder folder;
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());

        const QStringList branchCaptions{QStringLiteral("dbID"),        QStringLiteral("ID"),
                                         QStringLiteral("Externe TKA"), QStringLiteral("IP"),
                                         QStringLiteral("Port"),        QStringLiteral("Priorität")};
        const QStringList branchKeys{QStringLiteral("dbID"), QStringLiteral("ID"),   QStringLiteral("name"),
                                     QStringLiteral("ip"),   QStringLiteral("port"), QStringLiteral("prio")};
        // Widths as multiples of a tenth of the port column's share; the dbID entry is unused
        // because column 0 is hidden.
        const int branchShares[] = {10, 10, 40, 30, 10, 10};
        QTableWidget* branches = monitor.ui.sevGrid1;
        QCOMPARE(branches->columnCount(), 6);
        for (int column = 0; column < 6; ++column) {
            QCOMPARE(branches->horizontalHeaderItem(column)->text(), branchCaptions[column]);
            QCOMPARE(branches->horizontalHeaderItem(column)->data(Qt::UserRole).toString(),
                     branchKeys[column]);
            QCOMPARE(branches->isColumnHidden(column), column == 0);
        }
        // Widths keep their shares: the name column is four times the port column.
        const int unit = branches->horizontalHeader()->sectionSize(4);
        for (int column = 1; column < 6; ++column)
            QVERIFY(qAbs(branches->columnWidth(column) - unit * branchShares[column] / 10) <= 2);

        const QStringList recordCaptions{QStringLiteral("TK Anlagen Daten"), QStringLiteral("Uhrzeit"),
                                         QStringLiteral("Typ")};
        QCOMPARE(monitor.ui.Grid1->model()->columnCount(), 3);
        for (int column = 0; column < 3; ++column)
            QCOMPARE(monitor.ui.Grid1->model()->headerData(column, Qt::Horizontal).toString(),
                     recordCaptions[column]);
        // The record text column must be more than five times as wide as the time column.
        QVERIFY(monitor.ui.Grid1->columnWidth(0) > 5 * monitor.ui.Grid1->columnWidth(1));

        QStringList priorities;
        for (int i = 0; i < monitor.ui.sevText5_0->count(); ++i)
            priorities.append(monitor.ui.sevText5_0->itemText(i));
        // Each priority carries a leading space, from " 1" to " 10".
        QCOMPARE(priorities, (QStringList{" 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9", " 10"}));
        QStringList costs;
        for (int i = 0; i < monitor.ui.sevText4->count(); ++i)
            costs.append(monitor.ui.sevText4->itemText(i));
        QCOMPARE(costs, (QStringList{QStringLiteral("Gebührenimpuls"),
                                     QStringLiteral("Wenn kein Gebührenimpuls dann Tabelle verwenden"),
                                     QStringLiteral("Tabelle")}));
        // A maximum of 10000 steps, not the default 100.
        QCOMPARE(monitor.ui.sevProgressBar1->maximum(), 10000);
        QCOMPARE(monitor.ui.txtPort->text(), QStringLiteral("4728"));
        // The admin user field comes prefilled; the two password fields, at 2 and 5, mask their
        // input, and the two server fields, at 0 and 6, cannot be edited.
        QCOMPARE(monitor.ui.sevText8[1]->text(), QStringLiteral("sa"));
        QCOMPARE(monitor.ui.sevText8[2]->echoMode(), QLineEdit::Password);
        QCOMPARE(monitor.ui.sevText8[5]->echoMode(), QLineEdit::Password);
        QVERIFY(!monitor.ui.sevText8[0]->isEnabled());
        QVERIFY(!monitor.ui.sevText8[6]->isEnabled());
        QVERIFY(monitor.ui.Command20->text().isEmpty());
        QVERIFY(!monitor.ui.Command20->icon().isNull());
        // Every one of the toolbar buttons must carry an icon; the failing button's object name
        // goes into the message.
        for (QToolButton* button : monitor.ui.Coolbar1Button)
            QVERIFY2(!button->icon().isNull(), qPrintable(button->objectName()));
    }
};

QTEST_MAIN(TstMonitorStartup)
#include "tst_monitor_startup.moc"
