// The console's settings file: what each key loads into the controls' values, what each save
// writes, and that the collector reads back what the console stores.
#include "Cp1252.h"
#include "HiddenValues.h"
#include "IniFile.h"
#include "TestSupport.h"
#include "core/Settings.h"
#include "settings/MonitorSettings.h"
#include "settings/Retention.h"
#include "settings/SqlSettings.h"

#include <QTest>

using namespace rufwerk;

Q_DECLARE_METATYPE(rufwerk::StoredSqlLogin)
Q_DECLARE_METATYPE(rufwerk::SqlSaveResult)

namespace {

// "port=2 speed=-1 ip=10.0.0.7" into a values struct, or the struct as such a text for the fields
// named in the given text: rows compare only what they are about.
void setField(MonitorSettingsValues& v, const QString& name, const QString& value)
{
    // The number is worked out once and used only by the numeric fields. QString::toInt gives 0
    // for text that is not a number, so "pelvanto=x" would set the box to false and "port=x" would
    // set port 0.
    const int n = value.toInt();
    // Each name maps to one field of MonitorSettingsValues. A name no branch knows stops the whole
    // run through qFatal, so a misspelt field in a row fails loudly instead of being skipped.
    if (name == "cost")
        v.costIndex = n;
    else if (name == "ip")
        v.pbxIp = value;
    else if (name == "smdr")
        v.smdrPort = value;
    else if (name == "acd")
        v.acdPort = value;
    else if (name == "pelvanto")
        v.pelvanto = n == 1;
    else if (name == "port")
        v.port = n;
    else if (name == "speed")
        v.speed = n;
    else if (name == "databits")
        v.dataBits = n;
    else if (name == "parity")
        v.parity = n;
    else if (name == "stopbits")
        v.stopBits = n;
    else if (name == "handshake")
        v.handshake = n;
    else if (name == "echo")
        v.echo = n;
    else if (name == "choice")
        v.handshakeChoice = value;
    else if (name == "com")
        v.comMode = value;
    else
        qFatal("unknown field %s", qPrintable(name));
}

// The inverse of setField: it renders one field as the text a row would write. Numbers are printed
// in decimal, pelvanto as "1" or "0", and text fields are returned unchanged, so describe can
// rebuild a row's text from a loaded struct.
QString field(const MonitorSettingsValues& v, const QString& name)
{
    if (name == "cost")
        return QString::number(v.costIndex);
    if (name == "ip")
        return v.pbxIp;
    if (name == "smdr")
        return v.smdrPort;
    if (name == "acd")
        return v.acdPort;
    if (name == "pelvanto")
        return v.pelvanto ? "1" : "0";
    if (name == "port")
        return QString::number(v.port);
    if (name == "speed")
        return QString::number(v.speed);
    if (name == "databits")
        return QString::number(v.dataBits);
    if (name == "parity")
        return QString::number(v.parity);
    if (name == "stopbits")
        return QString::number(v.stopBits);
    if (name == "handshake")
        return QString::number(v.handshake);
    if (name == "echo")
        return QString::number(v.echo);
    if (name == "choice")
        return v.handshakeChoice;
    if (name == "com")
        return v.comMode;
    qFatal("unknown field %s", qPrintable(name));
}

// Starts from a default-constructed struct and applies each space-separated "name=value" pair.
// section('=', 1) takes everything after the first '=', so "ip=" sets an empty address. For
// example, "port=2 speed=-1" sets port 2 and speed -1 and leaves every other field at its default.
MonitorSettingsValues valuesFrom(const QString& fields)
{
    MonitorSettingsValues v;
    for (const QString& pair : fields.split(' ', Qt::SkipEmptyParts))
        setField(v, pair.section('=', 0, 0), pair.section('=', 1));
    return v;
}

// Only the names in the given text are rendered, and their values come from the struct, not from
// the text. Comparing describe(values, expected) with expected therefore checks just the fields a
// row names. For example, expected "cost=2" against a struct whose costIndex is 2 yields "cost=2",
// which matches.
QString describe(const MonitorSettingsValues& v, const QString& fields)
{
    QStringList out;
    for (const QString& pair : fields.split(' ', Qt::SkipEmptyParts))
        out << pair.section('=', 0, 0) + '=' + field(v, pair.section('=', 0, 0));
    return out.join(' ');
}

// Prepends the section header with a CRLF line end, so rows only spell out their keys.
QByteArray mainSection(const QByteArray& lines)
{
    return "[Einstellungen]\r\n" + lines;
}

} // namespace

// Each slot ending in _data fills the rows that QTest runs through the slot of the same name
// without the suffix.
class TestSettingsFiles final : public QObject {
    Q_OBJECT
private slots:
    void loadsWhatFits_data();
    void loadsWhatFits();
    void savesNetworkSettings_data();
    void savesNetworkSettings();
    void savesSerialSettings_data();
    void savesSerialSettings();
    void saveKeepsAHandWrittenFile();
    void retention_data();
    void retention();
    void sqlLoginReadByTheCollector_data();
    void sqlLoginReadByTheCollector();
    void sqlLoginThatCannotBeStoredIsRefused_data();
    void sqlLoginThatCannotBeStoredIsRefused();
};

void TestSettingsFiles::loadsWhatFits_data()
{
    QTest::addColumn<QByteArray>("file");  // whole settings file; empty: no file
    QTest::addColumn<QString>("before");   // values the controls hold before loading
    QTest::addColumn<QString>("expected"); // the values after loading

    // The result of loading into a default struct when the file, or the section, holds nothing.
    // These are the loader's defaults, not the struct's.
    const QString defaults = "cost=0 ip= smdr= acd= pelvanto=0 com=0 port=0 speed=-1 databits=4 parity=2 "
                             "stopbits=0 handshake=0 choice=0 echo=-1";
    QTest::newRow("no file: the defaults, Com_speed 0 selects nothing") << QByteArray() << "" << defaults;
    QTest::newRow("empty section: the same defaults") << mainSection("") << "" << defaults;
    QTest::newRow("network values trimmed")
        << mainSection(
               "PBX_IP=  10.0.0.7  \r\nKVR_Port= 7000 \r\nACD_Port=7001\r\npelvanto= 1 \r\ncom=49\r\n")
        << ""
        << "ip=10.0.0.7 smdr=7000 acd=7001 pelvanto=1 com=49";
    // Kvroption picks an entry of the cost list by position. 1.5 lands on 2, text that is not a
    // number gives 0, and 7 is past the list, so the earlier choice stays.
    QTest::newRow("Kvroption selects by position") << mainSection("Kvroption=2\r\n") << ""
                                                   << "cost=2";
    QTest::newRow("Kvroption half goes to even") << mainSection("Kvroption=1.5\r\n") << ""
                                                 << "cost=2";
    QTest::newRow("Kvroption junk is 0") << mainSection("Kvroption=junk\r\n") << "cost=2"
                                         << "cost=0";
    QTest::newRow("Kvroption past the list keeps the choice") << mainSection("Kvroption=7\r\n") << "cost=1"
                                                              << "cost=1";
    // The pelvanto box changes only for a value that parses as a number: 1 ticks it and 2 clears
    // it. Trailing junk or an empty value leaves it as it was.
    QTest::newRow("pelvanto not a number keeps the box") << mainSection("pelvanto=1abc\r\n") << "pelvanto=1"
                                                         << "pelvanto=1";
    QTest::newRow("pelvanto empty keeps the box") << mainSection("pelvanto=\r\n") << "pelvanto=1"
                                                  << "pelvanto=1";
    QTest::newRow("pelvanto 2 fits no box") << mainSection("pelvanto=2\r\n") << ""
                                            << "pelvanto=0";
    // The file counts ports from 1 while the values count from 0, so 3 selects index 2 and 0
    // selects -1. For 17, the next two rows differ only in the value held before loading: from an
    // empty start the result is -1, from port=4 it stays 4.
    QTest::newRow("Com_port 0 selects no port") << mainSection("Com_port=0\r\n") << "port=5"
                                                << "port=-1";
    QTest::newRow("Com_port 3 selects the third entry") << mainSection("Com_port=3\r\n") << ""
                                                        << "port=2";
    QTest::newRow("Com_port 17 selects nothing") << mainSection("Com_port=17\r\n") << ""
                                                 << "port=-1";
    QTest::newRow("Com_port 17 keeps an earlier choice") << mainSection("Com_port=17\r\n") << "port=4"
                                                         << "port=4";
    // Only the digits before the comma count, so "2,5" reads as 2 and gives index 1. The next row
    // shows that 99999 leaves the earlier choice of 3 in place.
    QTest::newRow("Com_port with a decimal comma counts up to the comma")
        << mainSection("Com_port=2,5\r\n") << ""
        << "port=1";
    QTest::newRow("Com_port out of the 16-bit range") << mainSection("Com_port=99999\r\n") << "port=3"
                                                      << "port=3";
    // Com_speed is matched as a rate against the entries: 9600 is entry 6, and 19200 is entry 8 in
    // the LF row. 9601 and a 1024-digit value match nothing and give -1.
    QTest::newRow("Com_speed an entry") << mainSection("Com_speed=9600\r\n") << ""
                                        << "speed=6";
    QTest::newRow("Com_speed no entry") << mainSection("Com_speed=9601\r\n") << ""
                                        << "speed=-1";
    QTest::newRow("Com_speed 1024 characters")
        << mainSection("Com_speed=" + QByteArray(1024, '9') + "\r\n") << ""
        << "speed=-1";
    // Data bits 7 select entry 3; the save rows write entry 4 back as 8.
    QTest::newRow("Com_datenbit 7") << mainSection("Com_datenbit=7\r\n") << ""
                                    << "databits=3";
    // The parity letter is trimmed of its spaces and matched in lower case only, so " s " gives
    // entry 4 while "E" selects nothing.
    QTest::newRow("Com_paritaet letter") << mainSection("Com_paritaet= s \r\n") << ""
                                         << "parity=4";
    QTest::newRow("Com_paritaet upper case selects nothing") << mainSection("Com_paritaet=E\r\n") << ""
                                                             << "parity=-1";
    // Com_protokoll sets both the handshake index and the handshakeChoice text. A value outside
    // the list, 7 or -1, gives index -1 and an empty choice.
    QTest::newRow("Com_protokoll 2 chooses and is the choice") << mainSection("Com_protokoll=2\r\n") << ""
                                                               << "handshake=2 choice=2";
    QTest::newRow("Com_protokoll 7 chooses nothing") << mainSection("Com_protokoll=7\r\n") << ""
                                                     << "handshake=-1 choice=";
    QTest::newRow("Com_protokoll -1 chooses nothing") << mainSection("Com_protokoll=-1\r\n") << ""
                                                      << "handshake=-1 choice=";
    // "True" in any mix of case selects entry 1. Any other value leaves entry 1 unselected, so "0"
    // turns a selected 1 into -1, while "False" keeps 0 and "ja" keeps 1.
    QTest::newRow("Com_echo True chooses Ein") << mainSection("Com_echo=True\r\n") << ""
                                               << "echo=1";
    QTest::newRow("Com_echo true in any case") << mainSection("Com_echo=tRUE\r\n") << ""
                                               << "echo=1";
    QTest::newRow("Com_echo 0 leaves Ein not chosen") << mainSection("Com_echo=0\r\n") << "echo=1"
                                                      << "echo=-1";
    QTest::newRow("Com_echo False leaves Aus as it was") << mainSection("Com_echo=False\r\n") << "echo=0"
                                                         << "echo=0";
    QTest::newRow("Com_echo junk keeps Ein") << mainSection("Com_echo=ja\r\n") << "echo=1"
                                             << "echo=1";
    // "1.5" selects stop-bit entry 1. With a comma, "1,5" matches nothing and gives -1, unlike
    // Com_port, where a comma cuts the number off.
    QTest::newRow("Com_stopbit 1.5") << mainSection("Com_stopbit=1.5\r\n") << ""
                                     << "stopbits=1";
    QTest::newRow("Com_stopbit with a decimal comma selects nothing")
        << mainSection("Com_stopbit=1,5\r\n") << ""
        << "stopbits=-1";
    // The text keys take "x" as it stands. Kvroption becomes 0, Com_port becomes -1, and handshake
    // and choice become 0 rather than the -1 and empty that an out-of-range number gives. Every
    // other control keeps the value it held before.
    QTest::newRow("every key junk: what fits loads, the rest stays")
        << mainSection(
               "Kvroption=x\r\nPBX_IP=x\r\nKVR_Port=x\r\nACD_Port=x\r\npelvanto=x\r\ncom=x\r\nCom_port=x\r\n"
               "Com_speed=x\r\nCom_datenbit=x\r\nCom_paritaet=x\r\nCom_echo=x\r\nCom_stopbit=x\r\n"
               "Com_protokoll=x\r\n")
        << "port=3 speed=2 databits=1 parity=1 stopbits=2 handshake=1 choice=1 echo=0 pelvanto=1"
        << "cost=0 ip=x smdr=x acd=x pelvanto=1 com=x port=-1 speed=2 databits=1 parity=1 stopbits=2 "
           "handshake=0 "
           "choice=0 echo=0";
    // Bare LF line ends are read the same as CRLF: port 2 gives index 1 and 19200 gives entry 8.
    QTest::newRow("LF line ends") << QByteArray("[Einstellungen]\nCom_port=2\nCom_speed=19200\n") << ""
                                  << "port=1 speed=8";
}

void TestSettingsFiles::loadsWhatFits()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, before);
    QFETCH(QString, expected);
    test::ProgramFolder folder;
    // An empty row means no file at all, while the "empty section" row still writes the header, so
    // the two cases are exercised separately.
    if (!file.isEmpty())
        QVERIFY(folder.write("rufwerk.ini", file));

    MonitorSettingsValues values = valuesFrom(before);
    // The load fills the struct in place, so fields the file leaves alone keep whatever the row's
    // "before" set.
    LoadMonitorSettingsValues(folder.file("rufwerk.ini"), values);
    QCOMPARE(describe(values, expected), expected);
}

void TestSettingsFiles::savesNetworkSettings_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("expected");

    // The save writes the keys in this order. Kvroption is written as 0 even though the shown cost
    // index is 2.
    QTest::newRow("values as typed, Kvroption always 0, pelvanto ticked")
        << "cost=2 ip=192.168.10.5 smdr=7000 acd=7001 pelvanto=1"
        << QByteArray(
               "[Einstellungen]\r\nKvroption=0\r\nPBX_IP=192.168.10.5\r\nKVR_Port=7000\r\nACD_Port=7001\r\n"
               "pelvanto=1\r\n");
    // The save writes the texts exactly as shown: "abc" as a port, and an empty address as an
    // empty value.
    QTest::newRow("nothing trimmed or tested, empty fields saved empty")
        << "ip= smdr=abc acd= pelvanto=0"
        << QByteArray(
               "[Einstellungen]\r\nKvroption=0\r\nPBX_IP=\r\nKVR_Port=abc\r\nACD_Port=\r\npelvanto=0\r\n");
}

void TestSettingsFiles::savesNetworkSettings()
{
    QFETCH(QString, shown);
    QFETCH(QByteArray, expected);
    test::ProgramFolder folder;
    // The folder starts empty, so the bytes read back are the whole file this save created.
    QVERIFY(SavePbxSettingsValues(folder.file("rufwerk.ini"), valuesFrom(shown)));
    QCOMPARE(folder.read("rufwerk.ini"), expected);
}

void TestSettingsFiles::savesSerialSettings_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("expected");

    // Choices are turned back into file values: port index 2 becomes 3, speed entry 6 becomes
    // 9600, data-bit entry 4 becomes 8, parity entry 0 becomes "e", stop-bit entry 1 becomes 1.5,
    // echo 1 becomes True, and the choice text "3" becomes Com_protokoll.
    QTest::newRow("all chosen, in the order of the save")
        << QByteArray() << "port=2 speed=6 databits=4 parity=0 stopbits=1 echo=1 choice=3"
        << QByteArray(
               "[Einstellungen]\r\nCom_paritaet=e\r\nCom_port=3\r\nCom_speed=9600\r\nCom_datenbit=8\r\n"
               "Com_echo=True\r\nCom_stopbit=1.5\r\nCom_protokoll=3\r\n");
    // With everything at its defaults, no Com_paritaet line is written at all, the port is 0, the
    // other texts are empty and echo is False.
    QTest::newRow("nothing chosen: no parity written, port 0, empty texts, echo False")
        << QByteArray() << ""
        << QByteArray("[Einstellungen]\r\nCom_port=0\r\nCom_speed=\r\nCom_datenbit=\r\nCom_echo=False\r\n"
                      "Com_stopbit=\r\nCom_protokoll=\r\n");
    // When no parity is selected, an existing Com_paritaet line keeps its place and its upper-case
    // value, and the other keys follow it.
    QTest::newRow("Com_paritaet E stays when no parity is selected")
        << mainSection("Com_paritaet=E\r\n") << "echo=0"
        << QByteArray("[Einstellungen]\r\nCom_paritaet=E\r\nCom_port=0\r\nCom_speed=\r\nCom_datenbit=\r\n"
                      "Com_echo=False\r\nCom_stopbit=\r\nCom_protokoll=\r\n");
}

void TestSettingsFiles::savesSerialSettings()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, shown);
    QFETCH(QByteArray, expected);
    test::ProgramFolder folder;
    if (!file.isEmpty())
        QVERIFY(folder.write("rufwerk.ini", file));
    QVERIFY(SaveComSettingsValues(folder.file("rufwerk.ini"), valuesFrom(shown)));
    QCOMPARE(folder.read("rufwerk.ini"), expected);
}

// Loaded from a file written by hand and saved again, only the saved keys change; comments, other
// sections, odd spacing, unknown keys and bytes above 127 stay byte for byte.
void TestSettingsFiles::saveKeepsAHandWrittenFile()
{
    // The input mixes spaces around '=', a key with leading spaces, keys the save does not touch,
    // raw bytes above 127, a blank line and two further sections.
    const QByteArray before = "; written by hand\r\n"
                              "[Einstellungen]\r\n"
                              "com = 0\r\n"
                              "  PBX_IP =  10.1.1.1 \r\n"
                              "Sprache=49\r\n"
                              "Notiz=Gr\xfc\xdf"
                              "e\r\n"
                              "pelvanto=0\r\n"
                              "\r\n"
                              "[MSSQL]\r\n"
                              "SQL_Server=db\r\n"
                              "[EinstellungenDB]\r\n"
                              "dbClear=24\r\n";
    test::ProgramFolder folder;
    QVERIFY(folder.write("rufwerk.ini", before));

    // Loaded first, so the save starts from what the file held. KVR_Port and ACD_Port are absent
    // from the file and are therefore saved empty.
    MonitorSettingsValues values;
    LoadMonitorSettingsValues(folder.file("rufwerk.ini"), values);
    values.pbxIp = "10.2.2.2";
    values.pelvanto = true;
    QVERIFY(SavePbxSettingsValues(folder.file("rufwerk.ini"), values));

    // PBX_IP is rewritten in place without its original spacing. "com = 0" is not a key this save
    // writes, so it stays as it was. The three keys the file lacked are appended after pelvanto,
    // still inside the section and before its blank line.
    const QByteArray expected = "; written by hand\r\n"
                                "[Einstellungen]\r\n"
                                "com = 0\r\n"
                                "PBX_IP=10.2.2.2\r\n"
                                "Sprache=49\r\n"
                                "Notiz=Gr\xfc\xdf"
                                "e\r\n"
                                "pelvanto=1\r\n"
                                "Kvroption=0\r\n"
                                "KVR_Port=\r\n"
                                "ACD_Port=\r\n"
                                "\r\n"
                                "[MSSQL]\r\n"
                                "SQL_Server=db\r\n"
                                "[EinstellungenDB]\r\n"
                                "dbClear=24\r\n";
    QCOMPARE(folder.read("rufwerk.ini"), expected);
}

void TestSettingsFiles::retention_data()
{
    // file is the starting file, shown is what the load returns before saving, typed is the text
    // entered, and stored is the raw bytes the save leaves under dbClear.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("stored");

    const QByteArray none;
    // A missing, zero or empty dbClear shows 60, and a value with spaces shows trimmed.
    QTest::newRow("dbClear missing shows 60") << none << "60"
                                              << "12" << QByteArray("12");
    QTest::newRow("dbClear 0 shows 60") << QByteArray("[EinstellungenDB]\r\ndbClear=0\r\n") << "60"
                                        << "60" << QByteArray("60");
    QTest::newRow("dbClear empty shows 60") << QByteArray("[EinstellungenDB]\r\ndbClear=\r\n") << "60"
                                            << "5" << QByteArray("5");
    QTest::newRow("dbClear trimmed") << QByteArray("[EinstellungenDB]\r\ndbClear= 24 \r\n") << "24"
                                     << "24" << QByteArray("24");
    // retentionChecked keeps the days between 1 and 99. Empty and 0 become 1, while 100, 150 and
    // 1024 nines become 99. Values in range stay exactly as typed, so "007" is stored with its
    // leading zeros.
    QTest::newRow("typed 0 saved as 1") << none << "60"
                                        << "0" << QByteArray("1");
    QTest::newRow("typed empty saved as 1") << none << "60"
                                            << "" << QByteArray("1");
    QTest::newRow("typed 150 saved as 99") << none << "60"
                                           << "150" << QByteArray("99");
    QTest::newRow("typed 100 saved as 99") << none << "60"
                                           << "100" << QByteArray("99");
    QTest::newRow("typed 99 kept") << none << "60"
                                   << "99" << QByteArray("99");
    QTest::newRow("typed 007 kept as typed") << none << "60"
                                             << "007" << QByteArray("007");
    QTest::newRow("typed 1024 digits saved as 99") << none << "60" << QString(1024, '9') << QByteArray("99");
}

void TestSettingsFiles::retention()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    test::ProgramFolder folder;
    const QString ini = folder.file("rufwerk.ini");
    if (!file.isEmpty())
        QVERIFY(folder.write("rufwerk.ini", file));

    QCOMPARE(LoadRetentionSetting(ini), shown);
    QVERIFY(SaveRetentionSetting(ini, retentionChecked(typed)));
    // The raw value is read with the fallback "missing", so a save that wrote no key fails the
    // comparison instead of matching an empty expectation.
    QCOMPARE(ReadIniValue(ini, "EinstellungenDB", "dbClear", "missing"), stored);
    // Reloading must show the stored text exactly, which is how "007" is shown to survive the
    // round trip.
    QCOMPARE(LoadRetentionSetting(ini), QString::fromLatin1(stored));
}

// The console stores the login; the collector's own LoadSettings reads it back. Crosses both programs.
void TestSettingsFiles::sqlLoginReadByTheCollector_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::newRow("plain") << "localhost"
                           << "kvr"
                           << "geheim";
    // Quote, semicolon, double quote and backslash are characters a reader could take for
    // delimiters or escapes.
    QTest::newRow("quote, semicolon and backslash") << "db.example.org:5433"
                                                    << "o'brien"
                                                    << "p'a;s\"s\\";
    QTest::newRow("Windows-1252 letters") << "server"
                                          << "Jörg" << QString::fromUtf8("Äpfel€ß");
    QTest::newRow("all fields empty: three empty keys, no SQL output") << ""
                                                                       << ""
                                                                       << "";
    // At three stored bytes per character, 341 characters take 1023 bytes. The refusal rows show
    // that 342 characters are already too many.
    QTest::newRow("the longest password a settings value holds") << "s"
                                                                 << "u" << QString(341, 'a');
}

void TestSettingsFiles::sqlLoginReadByTheCollector()
{
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, password);
    test::ProgramFolder folder;
    const QString ini = folder.file("rufwerk.ini");
    // The same key goes to the save and to the collector's LoadSettings; the round trip depends on
    // both sides using it.
    const QByteArray key = HiddenValues::build().CipherKey;

    QCOMPARE(SaveSqlSettingsValues(ini, {server, user, password}, key), SqlSaveResult::Saved);

    const QByteArray stored = ReadIniValue(ini, "MSSQL", "SQL_PW", "missing");
    // The stored password is three bytes per character, so "geheim" gives 18 bytes and an empty
    // password gives none.
    QCOMPARE(stored.size(), 3 * password.size());
    const ServiceSettings collector = LoadSettings(ini, key, {});
    // The collector holds Windows-1252 bytes, so every field is compared with its converted form
    // rather than with the QString.
    QCOMPARE(collector.SqlServer, toCp1252(server));
    QCOMPARE(collector.SqlUser, toCp1252(user));
    QCOMPARE(collector.SqlPassword, toCp1252(password));
}

void TestSettingsFiles::sqlLoginThatCannotBeStoredIsRefused_data()
{
    QTest::addColumn<StoredSqlLogin>("login");
    QTest::addColumn<SqlSaveResult>("expected");

    // Each refusal names the field that could not be stored. The other fields in the same row
    // would be storable on their own.
    QTest::newRow("password longer than a settings value holds")
        << StoredSqlLogin{"s", "u", QString(342, 'a')} << SqlSaveResult::PasswordNotStorable;
    QTest::newRow("password with a letter outside Windows-1252")
        << StoredSqlLogin{"s", "u", QString::fromUtf8("pa\u03a9")} << SqlSaveResult::PasswordNotStorable;
    QTest::newRow("server outside Windows-1252")
        << StoredSqlLogin{QString::fromUtf8("\u4e2d"), "u", "p"} << SqlSaveResult::ServerNotStorable;
    // A user wrapped in double quotes is refused, since reading it back would drop the quotes.
    QTest::newRow("user in quotes that the reader would take off")
        << StoredSqlLogin{"s", "\"kvr\"", "p"} << SqlSaveResult::UserNotStorable;
}

void TestSettingsFiles::sqlLoginThatCannotBeStoredIsRefused()
{
    QFETCH(StoredSqlLogin, login);
    QFETCH(SqlSaveResult, expected);
    test::ProgramFolder folder;
    // An existing login is written first, so the final comparison can show that a refused save
    // changes no byte, not even the fields that were valid.
    const QByteArray before = "[MSSQL]\r\nSQL_Server=old\r\nSQL_Ben=olduser\r\nSQL_PW=oldpw\r\n";
    QVERIFY(folder.write("rufwerk.ini", before));

    QCOMPARE(SaveSqlSettingsValues(folder.file("rufwerk.ini"), login, HiddenValues::build().CipherKey),
             expected);
    QCOMPARE(folder.read("rufwerk.ini"), before);
}

// QTest runs the slots through a non-GUI application object. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSettingsFiles)
#include "tst_settings_files.moc"
