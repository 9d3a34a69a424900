// The settings controls of the main window and the retention dialog, on a real main window over a
// temporary program folder.
#include "ConsoleTestSupport.h"
#include "Cp1252.h"
#include "HiddenValues.h"
#include "IniFile.h"
#include "TestSupport.h"
#include "app/ConsoleValues.h"
#include "app/IpField.h"
#include "app/Monitor.h"
#include "app/Twips.h"
#include "core/Settings.h"
#include "settings/Datenbankwartung.h"
#include "settings/SettingsEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace rufwerk;

namespace {

// A main window loaded over a program folder holding the given settings file (none when empty).
struct Console {
    // With empty settings no rufwerk.ini is written, so the window loads from defaults, as the "no
    // settings file" row expects.
    explicit Console(const QByteArray& settings = {})
    {
        if (!settings.isEmpty())
            folder.write("rufwerk.ini", settings);
        // Tab changes probe the service: never the machine's own service manager.
        qputenv("RUFWERK_SYSTEMCTL", "/bin/false");
        monitor = std::make_unique<Monitor>();
        // Records Form_Load's result instead of checking it here, so each test decides whether a
        // failed load matters.
        loaded = monitor->Form_Load();
    }
    ~Console()
    {
        // The retention dialog outlives the main window as a single instance. Deleting it here
        // stops a later test's instance() from returning a dialog left over from an earlier one.
        if (Datenbankwartung* dialog = Datenbankwartung::instance())
            delete dialog;
    }
    [[nodiscard]] QString ini() const { return folder.file("rufwerk.ini"); }
    [[nodiscard]] QByteArray read(const QByteArray& key, const QByteArray& section = "Einstellungen") const
    {
        // An absent key reads as "<missing>". That lets the table rows tell a key that was never
        // written apart from one written empty.
        return ReadIniValue(ini(), section, key, "<missing>");
    }

    test::ProgramFolder folder;
    test::HomeFolder home{folder.path()};
    test::ScriptedDialogs dialogs;
    std::unique_ptr<Monitor> monitor;
    bool loaded = false;
};

// Gives the index of the first checked option as text, or "-1" when none is checked. For example,
// optFlow with only its third option checked gives "2".
template <std::size_t N> QString chosen(const std::array<QRadioButton*, N>& options)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (options[i]->isChecked())
            return QString::number(i);
    }
    return QStringLiteral("-1");
}

// What a control shows, by name, in the form the rows of the tables use.
QString shown(const Monitor& m, const QString& name)
{
    // Each control is turned into the text used by the table rows. The IP field goes through
    // ipFieldText and dottedIpText, the cost list gives its index, the check box gives 1 or 0, and
    // the serial lists give their current entry text.
    if (name == "sevText1")
        return dottedIpText(ipFieldText(m.ui.sevText1));
    if (name == "sevText2")
        return m.ui.sevText2->text();
    if (name == "sevText3")
        return m.ui.sevText3->text();
    if (name == "sevText4")
        return QString::number(m.ui.sevText4->currentIndex());
    if (name == "sevCheck1")
        return m.ui.sevCheck1->isChecked() ? "1" : "0";
    if (name == "cboPort")
        return m.ui.cboPort->currentText();
    if (name == "cboSpeed")
        return m.ui.cboSpeed->currentText();
    if (name == "cboDataBits")
        return m.ui.cboDataBits->currentText();
    if (name == "cboParity")
        return m.ui.cboParity->currentText();
    if (name == "cboStopBits")
        return m.ui.cboStopBits->currentText();
    if (name == "optFlow")
        return chosen(m.ui.optFlow);
    if (name == "optEcho")
        return chosen(m.ui.optEcho);
    if (name == "HandshakeChoice")
        return HandshakeChoice(m);
    // ComMode is a value rather than a control. It is listed here so rows can check it in the same
    // name=value form.
    if (name == "ComMode")
        return ComMode;
    // An unknown name is fatal, so a misspelt row stops the run instead of passing unnoticed.
    qFatal("no control %s", qPrintable(name));
}

} // namespace

class TestSettingsEditor final : public QObject {
    Q_OBJECT
private slots:
    void serialListsAreFixedDropDowns();
    void loadsIntoTheControls_data();
    void loadsIntoTheControls();
    void savesWhatTheUserChose_data();
    void savesWhatTheUserChose();
    void costChoiceIsNotKeptOverARestart();
    void untouchedAddressIsSavedAsStored_data();
    void untouchedAddressIsSavedAsStored();
    void typedAddressReplacesTheStoredOne();
    void aFailedWriteIsNotReported();
    void sqlLoginFromTheFields();
    void sqlPasswordThatCannotBeStoredIsRefused();
    void retentionDialog_data();
    void retentionDialog();
    void retentionDialogPlacementTextsAndCancel();
};

void TestSettingsEditor::serialListsAreFixedDropDowns()
{
    Console console;
    const Monitor& m = *console.monitor;
    QStringList ports;
    // The port list must hold exactly Com1 to Com16, in that order.
    for (int i = 1; i <= 16; ++i)
        ports << QStringLiteral("Com%1").arg(i);
    auto entries = [](const QComboBox* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->itemText(i);
        return texts;
    };
    QCOMPARE(entries(m.ui.cboPort), ports);
    QCOMPARE(entries(m.ui.cboSpeed),
             QStringList({"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "28800",
                          "38400", "56000", "57600", "115200", "128000", "256000"}));
    QCOMPARE(entries(m.ui.cboDataBits), QStringList({"4", "5", "6", "7", "8"}));
    QCOMPARE(entries(m.ui.cboParity), QStringList({"Even", "Odd", "None", "Mark", "Space"}));
    QCOMPARE(entries(m.ui.cboStopBits), QStringList({"1", "1.5", "2"}));
    // None of the five lists may be edited. A stored value that matches no entry can therefore
    // only leave the list without a selection, as the loading rows expect.
    for (const QComboBox* list :
         {m.ui.cboPort, m.ui.cboSpeed, m.ui.cboDataBits, m.ui.cboParity, m.ui.cboStopBits})
        QVERIFY(!list->isEditable());
}

void TestSettingsEditor::loadsIntoTheControls_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QStringList>("expected"); // control=shown

    // Without a file, the port, data bits, parity and stop bits lists show a default entry. The
    // speed list and the echo options show nothing, and the handshake option is the first.
    QTest::newRow("no settings file")
        << QByteArray() << QStringList{"sevText1=",     "sevText2=", "sevText4=0",        "sevCheck1=0",
                                       "cboPort=Com1",  "cboSpeed=", "cboDataBits=8",     "cboParity=None",
                                       "cboStopBits=1", "optFlow=0", "HandshakeChoice=0", "optEcho=-1",
                                       "ComMode=0"};
    // Each stored value is mapped onto its control: Com_port 3 shows Com3, Com_paritaet e shows
    // Even, Com_echo True checks the second echo option, and Com_protokoll 2 checks the third
    // handshake option.
    QTest::newRow("every key set")
        << QByteArray(
               "[Einstellungen]\r\nKvroption=1\r\nPBX_IP=192.168.10.5\r\nKVR_Port=7000\r\nACD_Port=7001\r\n"
               "pelvanto=1\r\ncom=1\r\nCom_port=3\r\nCom_speed=9600\r\nCom_datenbit=7\r\nCom_paritaet=e\r\n"
               "Com_echo=True\r\nCom_stopbit=1.5\r\nCom_protokoll=2\r\n")
        << QStringList{"sevText1=192.168.10.5",
                       "sevText2=7000",
                       "sevText3=7001",
                       "sevText4=1",
                       "sevCheck1=1",
                       "ComMode=1",
                       "cboPort=Com3",
                       "cboSpeed=9600",
                       "cboDataBits=7",
                       "cboParity=Even",
                       "optEcho=1",
                       "cboStopBits=1.5",
                       "optFlow=2",
                       "HandshakeChoice=2"};
    // Matching is exact. Upper-case E, the comma in 1,5, port 17 beyond Com16, protocol 7 beyond
    // the options, echo 0 and pelvanto yes each select nothing or leave the box unticked.
    QTest::newRow("values that fit nothing select nothing")
        << QByteArray(
               "[Einstellungen]\r\nCom_port=17\r\nCom_paritaet=E\r\nCom_stopbit=1,5\r\nCom_protokoll=7\r\n"
               "Com_echo=0\r\npelvanto=yes\r\n")
        << QStringList{"cboPort=",         "cboParity=", "cboStopBits=", "optFlow=-1",
                       "HandshakeChoice=", "optEcho=-1", "sevCheck1=0"};
    // A host name is not shown in the IP field; untouchedAddressIsSavedAsStored shows it is still
    // written back unchanged.
    QTest::newRow("an address that is no address leaves the field empty")
        << QByteArray("[Einstellungen]\r\nPBX_IP=pbx.example.org\r\n") << QStringList{"sevText1="};
}

void TestSettingsEditor::loadsIntoTheControls()
{
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, expected);
    Console console(settings);
    QVERIFY(console.loaded);
    // Each row "name=value" is rebuilt from its name and what that control shows. For example,
    // "cboPort=Com3" is compared with "cboPort=" followed by shown(m, "cboPort").
    for (const QString& check : expected)
        QCOMPARE(check.section('=', 0, 0) + '=' + shown(*console.monitor, check.section('=', 0, 0)), check);
}

void TestSettingsEditor::savesWhatTheUserChose_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected"); // key=stored value, "<missing>" when not written

    // Serial settings with no Com_speed key, so the speed list loads without a selection.
    const QByteArray serial =
        "[Einstellungen]\r\ncom=1\r\nCom_port=2\r\nCom_datenbit=8\r\nCom_paritaet=n\r\nCom_stopbit=1\r\n"
        "Com_protokoll=0\r\nCom_echo=False\r\n";
    // The stored Kvroption of 2 comes back as 0. pelvanto, absent from the file, is saved as 0
    // because the box loads unticked.
    QTest::newRow("network settings as shown; Kvroption always 0")
        << QByteArray(
               "[Einstellungen]\r\nKvroption=2\r\nPBX_IP=10.0.0.7\r\nKVR_Port=7000\r\nACD_Port=7001\r\n")
        << "Command8"
        << QStringList{"Kvroption=0", "PBX_IP=10.0.0.7", "KVR_Port=7000", "ACD_Port=7001", "pelvanto=0"};
    // The port fields are saved as typed, with letters and a leading space. The "line:" form
    // checks the raw file line, so the space after the equals sign is matched exactly.
    QTest::newRow("typed ports and a ticked box")
        << QByteArray() << "type ports, tick, Command8"
        << QStringList{"KVR_Port=7000x", "line:ACD_Port= 12", "pelvanto=1"};
    QTest::newRow("Com_speed missing is saved empty")
        << serial << "Command11"
        << QStringList{"Com_speed=",    "Com_port=2",      "Com_datenbit=8", "Com_paritaet=n",
                       "Com_stopbit=1", "Com_protokoll=0", "Com_echo=False"};
    // Upper-case E matches no parity entry, and the save leaves the stored E instead of writing an
    // empty value.
    QTest::newRow("Com_paritaet E is left as stored")
        << QByteArray("[Einstellungen]\r\ncom=1\r\nCom_paritaet=E\r\n") << "Command11"
        << QStringList{"Com_paritaet=E"};
    // Protocol 7 checks no handshake option, so the key is written empty. Clicking option 3 over
    // the same file then writes 3.
    QTest::newRow("Com_protokoll 7 is saved empty")
        << QByteArray("[Einstellungen]\r\ncom=1\r\nCom_protokoll=7\r\n") << "Command11"
        << QStringList{"Com_protokoll="};
    QTest::newRow("a clicked handshake option is saved")
        << QByteArray("[Einstellungen]\r\ncom=1\r\nCom_protokoll=7\r\n") << "click optFlow(3), Command11"
        << QStringList{"Com_protokoll=3"};
    // Clicking the first echo option saves False even though True was stored.
    QTest::newRow("echo Aus chosen saves False")
        << QByteArray("[Einstellungen]\r\ncom=1\r\nCom_echo=True\r\n") << "click optEcho(0), Command11"
        << QStringList{"Com_echo=False"};
    // A stored port of 0 is written back as 0, not emptied like the unmatched protocol.
    QTest::newRow("Com_port 0 saves 0") << QByteArray("[Einstellungen]\r\ncom=1\r\nCom_port=0\r\n")
                                        << "Command11" << QStringList{"Com_port=0"};
    // The serial save must not create the network keys; read reports "<missing>" for both.
    QTest::newRow("serial save writes no network key")
        << QByteArray("[Einstellungen]\r\ncom=1\r\n") << "Command11"
        << QStringList{"PBX_IP=<missing>", "Kvroption=<missing>"};
}

void TestSettingsEditor::savesWhatTheUserChose()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, action);
    QFETCH(QStringList, expected);
    Console console(settings);
    Monitor& m = *console.monitor;

    // Command11 sits on the fifth tab, which is enabled only when com is 1. Every Command11 row
    // therefore stores com=1.
    if (action.endsWith("Command11"))
        m.ui.sevTabStrip1->setCurrentIndex(4); // the serial tab, enabled by "com" 1
    if (action.contains("type ports")) {
        QTest::keyClicks(m.ui.sevText2, "7000x");
        QTest::keyClicks(m.ui.sevText3, " 12");
        m.ui.sevCheck1->click();
    }
    if (action.contains("click optFlow(3)"))
        m.ui.optFlow[3]->click();
    if (action.contains("click optEcho(0)"))
        m.ui.optEcho[0]->click();
    // Rows ending in Command8 click the network save; all other rows click the serial save.
    QTest::mouseClick(action.endsWith("Command8") ? m.ui.Command8 : m.ui.Command11, Qt::LeftButton);

    for (const QString& check : expected) {
        if (check.startsWith("line:")) {
            // Looks for the whole line with its CRLF ending, so neither a trimmed value nor a
            // different line end passes.
            QVERIFY2(console.folder.read("rufwerk.ini").contains(check.mid(5).toLatin1() + "\r\n"),
                     qPrintable(check));
            continue;
        }
        const QByteArray key = check.section('=', 0, 0).toLatin1();
        // Compares "key=value" rather than the value alone, so a failure names the key it
        // concerns.
        QCOMPARE(key + '=' + console.read(key), check.toLatin1());
    }
    // No save in these rows may show a message box.
    QVERIFY(console.dialogs.boxes.isEmpty());
}

// "Kvroption" is always saved as 0, so the list shows its first entry after every start.
void TestSettingsEditor::costChoiceIsNotKeptOverARestart()
{
    Console console;
    console.monitor->ui.sevText4->setCurrentIndex(2);
    QTest::mouseClick(console.monitor->ui.Command8, Qt::LeftButton);
    // A restart is a new Monitor loaded from the same folder, so only what was written to
    // rufwerk.ini carries over.
    console.monitor = std::make_unique<Monitor>();
    QVERIFY(console.monitor->Form_Load());
    QCOMPARE(console.monitor->ui.sevText4->currentIndex(), 0);
}

namespace {

QByteArray networkSettings(const QByteArray& pbxIp)
{
    // Builds the exact file text, CRLF endings included. A byte comparison with it after a save
    // shows the file was left unchanged.
    return "[Einstellungen]\r\nKvroption=0\r\nPBX_IP=" + pbxIp +
           "\r\nKVR_Port=7000\r\nACD_Port=7001\r\npelvanto=1\r\n";
}

} // namespace

// The IP field shows dotted IPv4 addresses only; whatever else is stored is saved back as it was,
// by the save button and by the save every service button runs first.
void TestSettingsEditor::untouchedAddressIsSavedAsStored_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("host name") << QByteArray("pbx.example.org");
    QTest::newRow("IPv6 address") << QByteArray("fe80::1");
    QTest::newRow("five groups") << QByteArray("10.0.0.5.6");
    QTest::newRow("group of four digits") << QByteArray("10.0.0.1234");
    QTest::newRow("dotted address") << QByteArray("10.0.0.5");
    QTest::newRow("leading zeros") << QByteArray("010.000.000.005");
    QTest::newRow("no address") << QByteArray();
    QTest::newRow("not configured") << QByteArray("0.0.0.0");
}

void TestSettingsEditor::untouchedAddressIsSavedAsStored()
{
    QFETCH(QByteArray, stored);
    Console console(networkSettings(stored));
    QVERIFY(console.loaded);
    Monitor& m = *console.monitor;
    QTest::mouseClick(m.ui.Command8, Qt::LeftButton);
    // Compared byte for byte, so the save may change neither the PBX_IP text nor the order,
    // spelling or line ends of any other key.
    QCOMPARE(console.folder.read("rufwerk.ini"), networkSettings(stored));
    SavePbxSettings(m);
    QCOMPARE(console.folder.read("rufwerk.ini"), networkSettings(stored));
}

void TestSettingsEditor::typedAddressReplacesTheStoredOne()
{
    Console console(networkSettings("pbx.example.org"));
    Monitor& m = *console.monitor;
    m.ui.sevText1->setFocus();
    // Selecting everything first makes the typed address replace the stored host name instead of
    // adding to it.
    m.ui.sevText1->selectAll();
    QTest::keyClicks(m.ui.sevText1, "10.0.0.9");
    QTest::mouseClick(m.ui.Command8, Qt::LeftButton);
    QCOMPARE(console.read("PBX_IP"), QByteArray("10.0.0.9"));

    // Emptied by the user: saved empty.
    m.ui.sevText1->selectAll();
    // Delete on a full selection empties the field. The empty field is then saved as empty, not as
    // the stored address.
    QTest::keyClick(m.ui.sevText1, Qt::Key_Delete);
    QTest::mouseClick(m.ui.Command8, Qt::LeftButton);
    QCOMPARE(console.read("PBX_IP"), QByteArray());
}

void TestSettingsEditor::aFailedWriteIsNotReported()
{
    Console console("[Einstellungen]\r\nKVR_Port=7000\r\n");
    Monitor& m = *console.monitor;
    QFile::remove(console.ini());
    // With a folder in place of the file, the network, serial and SQL saves all fail. None may
    // show a box, and the typed port must stay in its field.
    QVERIFY(QDir(console.folder.path()).mkdir("rufwerk.ini")); // a folder in its place: every write fails
    m.ui.sevText2->setText("7005");
    QTest::mouseClick(m.ui.Command8, Qt::LeftButton);
    QTest::mouseClick(m.ui.Command11, Qt::LeftButton);
    QTest::mouseClick(m.ui.Command20, Qt::LeftButton);
    QVERIFY(console.dialogs.boxes.isEmpty());
    QCOMPARE(m.ui.sevText2->text(), QStringLiteral("7005"));
    QVERIFY(QFileInfo(console.ini()).isDir());
}

void TestSettingsEditor::sqlLoginFromTheFields()
{
    Console console("[MSSQL]\r\nsql_mode=2\r\n");
    Monitor& m = *console.monitor;
    // The third SQL field is the password and must be masked.
    QVERIFY(m.ui.sevText8[2]->echoMode() == QLineEdit::Password);

    m.ui.sevText8[0]->setText("  db.example.org  ");
    m.ui.sevText8[1]->setText(" kvr ");
    m.ui.sevText8[2]->setText(QString::fromUtf8("Äpfel€ß "));
    // Command20 saves the SQL login. Server and user lose their surrounding spaces, and the
    // password loses its trailing space.
    QTest::mouseClick(m.ui.Command20, Qt::LeftButton);

    QCOMPARE(console.read("SQL_Server", "MSSQL"), QByteArray("db.example.org"));
    QCOMPARE(console.read("SQL_Ben", "MSSQL"), QByteArray("kvr"));
    const QByteArray stored = console.read("SQL_PW", "MSSQL");
    // The stored password takes three characters per letter: the seven letters of "Äpfel€ß",
    // without the trailing space, give 21.
    QCOMPARE(stored.size(), 3 * 7);
    // The plain password, in its Windows-1252 bytes, must not appear anywhere in the file.
    QVERIFY(!console.folder.read("rufwerk.ini").contains(toCp1252(QString::fromUtf8("Äpfel"))));
    // Read back through the settings loader with the cipher key, the password comes out as
    // Windows-1252 bytes.
    const ServiceSettings collector = LoadSettings(console.ini(), HiddenValues::build().CipherKey, {});
    QCOMPARE(collector.SqlPassword, toCp1252(QString::fromUtf8("Äpfel€ß")));
    QCOMPARE(collector.SqlServer, QByteArray("db.example.org"));
    // The SQL save leaves sql_mode as it was stored.
    QCOMPARE(console.read("sql_mode", "MSSQL"), QByteArray("2"));

    // Fields emptied: three empty keys, and the collector then writes nothing to the SQL server.
    m.ui.sevText8[0]->clear();
    m.ui.sevText8[1]->clear();
    m.ui.sevText8[2]->clear();
    QTest::mouseClick(m.ui.Command20, Qt::LeftButton);
    for (const char* key : {"SQL_Server", "SQL_Ben", "SQL_PW"})
        QCOMPARE(console.read(key, "MSSQL"), QByteArray());
    // With the server key empty, the loader yields an empty SqlServer.
    QVERIFY(LoadSettings(console.ini(), HiddenValues::build().CipherKey, {}).SqlServer.isEmpty());
    QVERIFY(console.dialogs.boxes.isEmpty());
}

void TestSettingsEditor::sqlPasswordThatCannotBeStoredIsRefused()
{
    const QByteArray before = "[MSSQL]\r\nSQL_Server=old\r\nSQL_Ben=olduser\r\nSQL_PW=oldpw\r\n";
    Console console(before);
    Monitor& m = *console.monitor;
    // Its first letter equals the key's first letter: the encoded text starts with a NUL, which
    // only the hexadecimal form holds; the collector reads it all the same.
    const QString nulFirst = QString(QChar(CipherKey[0])) + "xyz";
    m.ui.sevText8[0]->setText("db");
    m.ui.sevText8[2]->setText(nulFirst);
    // No box appears, so a password whose encoding starts with a NUL is accepted and stored.
    QTest::mouseClick(m.ui.Command20, Qt::LeftButton);
    QVERIFY(console.dialogs.boxes.isEmpty());
    QCOMPARE(LoadSettings(console.ini(), HiddenValues::build().CipherKey, {}).SqlPassword,
             toCp1252(nulFirst));

    // A letter outside Windows-1252 cannot be stored at all.
    QVERIFY(console.folder.write("rufwerk.ini", before));
    const QString password = QString::fromUtf8("pa\u03a9xyz");
    m.ui.sevText8[2]->setText(password);
    QTest::mouseClick(m.ui.Command20, Qt::LeftButton);

    QCOMPARE(console.folder.read("rufwerk.ini"), before);
    QCOMPARE(console.dialogs.boxes.size(), 1);
    QCOMPARE(console.dialogs.boxes[0].kind, QStringLiteral("message"));
    QCOMPARE(console.dialogs.boxes[0].title, AppTitle);
    QCOMPARE(console.dialogs.boxes[0].text,
             QStringLiteral("Das Passwort kann so nicht gespeichert werden. Bitte ein anderes wählen."));
    // The message must not repeat the refused password.
    QVERIFY(!console.dialogs.boxes[0].text.contains(password));
}

void TestSettingsEditor::retentionDialog_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed"); // keys typed into the emptied field
    QTest::addColumn<QByteArray>("stored");

    // The field shows 60 when nothing or 0 is stored. Typed values are limited to 1 through 99, so
    // 0 and an empty field save 1 and 150 saves 99. The typed text 007 is kept with its zeros.
    // Letters and signs are dropped as typed, so "1a-2 ." saves 12.
    QTest::newRow("no value shows 60, typed 24") << QByteArray() << "60"
                                                 << "24" << QByteArray("24");
    QTest::newRow("stored 0 shows 60") << QByteArray("[EinstellungenDB]\r\ndbClear=0\r\n") << "60"
                                       << "60" << QByteArray("60");
    QTest::newRow("typed 0 saved as 1") << QByteArray() << "60"
                                        << "0" << QByteArray("1");
    QTest::newRow("nothing typed saved as 1") << QByteArray() << "60"
                                              << "" << QByteArray("1");
    QTest::newRow("typed 150 saved as 99") << QByteArray() << "60"
                                           << "150" << QByteArray("99");
    QTest::newRow("typed 007 saved as 007") << QByteArray() << "60"
                                            << "007" << QByteArray("007");
    QTest::newRow("letters and signs are not taken") << QByteArray() << "60"
                                                     << "1a-2 ." << QByteArray("12");
}

void TestSettingsEditor::retentionDialog()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    Console console(settings);
    // Run button 2 opens the retention dialog as a visible, non-modal single window that
    // instance() returns.
    console.monitor->Coolbar1_RunButton(2, QString());
    QPointer<Datenbankwartung> dialog = Datenbankwartung::instance();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->sevText1->text(), shown);

    dialog->sevText1->clear();
    QTest::keyClicks(dialog->sevText1, typed);
    QTest::mouseClick(dialog->Command2, Qt::LeftButton);
    QCOMPARE(console.read("dbClear", "EinstellungenDB"), stored);
    // OK saves, then closes and deletes the dialog, which the QPointer notices by turning null.
    QTRY_VERIFY(!dialog); // closed and gone
}

void TestSettingsEditor::retentionDialogPlacementTextsAndCancel()
{
    Console console("[EinstellungenDB]\r\ndbClear=24\r\n");
    Monitor& m = *console.monitor;
    m.setTop(1500);
    m.setLeft(3000);
    m.Coolbar1_RunButton(2, QString());
    QPointer<Datenbankwartung> dialog = Datenbankwartung::instance();
    QVERIFY(dialog);
    // The dialog opens 500 twips right of and below the window's corner: left 3000 becomes 3500
    // and top 1500 becomes 2000. Both are converted with the window's own twips-to-pixel scale.
    QCOMPARE(dialog->pos(), QPoint(twipsToPixelsX(&m, 3500), twipsToPixelsY(&m, 2000)));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Datenbankoptionen"));
    QCOMPARE(dialog->Frame1->title(), QStringLiteral("Aufbewahrungsdauer der Verbindungsdaten"));
    QCOMPARE(dialog->sevText1Label->text(), QStringLiteral("Monate"));
    QCOMPARE(dialog->Command1->text(), QStringLiteral("Abbrechen"));
    QCOMPARE(dialog->Command2->text(), QStringLiteral("OK"));
    QVERIFY(dialog->sevText2->text().startsWith(QStringLiteral("Veraltete Daten")));

    // A second click shows the same window; Cancel writes nothing.
    dialog->sevText1->setText("5");
    m.Coolbar1_RunButton(2, QString());
    // A second run while the dialog is open returns the same window and keeps the unsaved 5 in its
    // field.
    QCOMPARE(Datenbankwartung::instance(), dialog.data());
    QCOMPARE(dialog->sevText1->text(), QStringLiteral("5"));
    // Cancel deletes the dialog and leaves dbClear at the stored 24.
    QTest::mouseClick(dialog->Command1, Qt::LeftButton);
    QTRY_VERIFY(!dialog);
    QCOMPARE(console.read("dbClear", "EinstellungenDB"), QByteArray("24"));

    // Opened again, it reads the stored value anew.
    WriteIniValue(console.ini(), "EinstellungenDB", "dbClear", "36");
    // The value is written straight to the file before reopening. Showing 36 means each opening
    // reads the file anew, not a value kept from before.
    m.Coolbar1_RunButton(2, QString());
    QCOMPARE(Datenbankwartung::instance()->sevText1->text(), QStringLiteral("36"));
}

QTEST_MAIN(TestSettingsEditor)
#include "tst_settings_editor.moc"
