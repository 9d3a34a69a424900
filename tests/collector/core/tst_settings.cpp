/*
 * Tests LoadSettings, which reads an INI-style file in three sections into a ServiceSettings,
 * using kKey to decode the stored SQL password and calling the given function once when the file
 * picks serial mode. The rows pin down how loosely numbers are read: leading blanks, fractions,
 * text and out-of-range values. They also fix which keys each mode reads and the defaults given
 * when the file is missing, is no plain file or holds junk bytes. Refusals are recorded in
 * FileRefusal and never followed.
 */
#include "CryptText.h"
#include "HiddenValues.h"
#include "TestSupport.h"
#include "core/Settings.h"

#include <QDir>
#include <QTest>

using namespace rufwerk;

namespace {

const QByteArray kKey = "0123456789abcdef0123456789ABCDEF";

// Writes the three sections in a fixed order with CR LF line ends; each argument must end in its
// own CR LF.
QByteArray ini(const QByteArray& einstellungen, const QByteArray& mssql = {}, const QByteArray& db = {})
{
    return "[Einstellungen]\r\n" + einstellungen + "[MSSQL]\r\n" + mssql + "[EinstellungenDB]\r\n" + db;
}

} // namespace

class TestSettings final : public QObject {
    Q_OBJECT
private slots:
    void modes_data();
    void modes();
    void storageMode_data();
    void storageMode();
    void defaultsWhenFileMissingOrUnreadable_data();
    void defaultsWhenFileMissingOrUnreadable();
    void serialModeReadsOnlyItsKeys();
    void passwordDecoded();
    void quotedPasswordKeepsWhiteSpaceCodes_data();
    void quotedPasswordKeepsWhiteSpaceCodes();
    void garbledFileLoadsDefaults();
};

void TestSettings::modes_data()
{
    QTest::addColumn<QByteArray>("com");
    QTest::addColumn<bool>("network");
    QTest::addColumn<int>("serialSetUps");
    // In these rows only a whole number from 1 up, leading blanks allowed, gives serial mode; any
    // other value gives network mode and never calls the set-up function.
    QTest::newRow("0 is network") << QByteArray("com=0\r\n") << true << 0;
    QTest::newRow("empty is network") << QByteArray("com=\r\n") << true << 0;
    QTest::newRow("-1 is network") << QByteArray("com=-1\r\n") << true << 0;
    QTest::newRow("text is network") << QByteArray("com=seriell\r\n") << true << 0;
    QTest::newRow("0.5 is network") << QByteArray("com=0.5\r\n") << true << 0;
    QTest::newRow("1 is serial, own layout") << QByteArray("com=1\r\n") << false << 1;
    QTest::newRow("49 is serial, Siemens layout") << QByteArray("com=49\r\n") << false << 1;
    QTest::newRow("2 is serial, discarded") << QByteArray("com=2\r\n") << false << 1;
    QTest::newRow("blank before the number") << QByteArray("com=  1\r\n") << false << 1;
}

void TestSettings::modes()
{
    QFETCH(QByteArray, com);
    QFETCH(bool, network);
    QFETCH(int, serialSetUps);
    test::ProgramFolder folder;
    QVERIFY(folder.write(QStringLiteral("rufwerk.ini"), ini(com + "PBX_IP=10.0.0.7\r\nKVR_Port=7000\r\n")));
    int setUps = 0;
    const ServiceSettings s =
        LoadSettings(folder.file(QStringLiteral("rufwerk.ini")), kKey, [&] { ++setUps; });
    QCOMPARE(s.networkMode(), network);
    QCOMPARE(setUps, serialSetUps);
    QCOMPARE(s.PbxIp, QByteArray("10.0.0.7"));
    // PBX_IP is read in both modes, but KVR_Port only in network mode, so a serial row leaves
    // SmdrPort empty.
    QCOMPARE(s.SmdrPort, network ? QByteArray("7000") : QByteArray());
}

void TestSettings::storageMode_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("monthTables");
    QTest::newRow("0 month files only") << QByteArray("0") << 0 << false;
    QTest::newRow("11 behaves as 1") << QByteArray("11") << 11 << true;
    QTest::newRow("3 is no mode with month tables") << QByteArray("3") << 3 << false;
    // Fractions round half to even: 2.5 and 1.5 both give 2, and 0.5 gives 0.
    QTest::newRow("2.5 rounds to even 2") << QByteArray("2.5") << 2 << true;
    QTest::newRow("1.5 rounds to even 2") << QByteArray("1.5") << 2 << true;
    QTest::newRow("0.5 rounds to even 0") << QByteArray("0.5") << 0 << false;
    QTest::newRow("blanks before the number") << QByteArray("  1") << 1 << true;
    QTest::newRow("no number is 0") << QByteArray("zwei") << 0 << false;
    // 99999 does not fit in 16 bits, and such a value is taken as 0 rather than cut down.
    QTest::newRow("beyond 16 bits counts as 0") << QByteArray("99999") << 0 << false;
}

void TestSettings::storageMode()
{
    QFETCH(QByteArray, value);
    QFETCH(int, mode);
    QFETCH(bool, monthTables);
    test::ProgramFolder folder;
    QVERIFY(folder.write(QStringLiteral("rufwerk.ini"), ini({}, "sql_mode=" + value + "\r\n")));
    const ServiceSettings s = LoadSettings(folder.file(QStringLiteral("rufwerk.ini")), kKey, {});
    QCOMPARE(int(s.SqlMode), mode);
    QCOMPARE(s.sqlMonthTables(), monthTables);
}

// A missing file gives every default silently; one that is there and not read (not a plain file, a
// link to settings elsewhere) gives them too, and says why, for the event log.
void TestSettings::defaultsWhenFileMissingOrUnreadable_data()
{
    QTest::addColumn<int>("placed"); // -1: nothing there
    QTest::addColumn<QString>("refusal");
    QTest::newRow("missing") << -1 << QString();
    QTest::newRow("folder") << int(test::NotPlainFile::Folder)
                            << QStringLiteral("is a folder, not a plain file");
    QTest::newRow("FIFO nobody writes to")
        << int(test::NotPlainFile::Fifo) << QStringLiteral("is a FIFO, not a plain file");
    // The link points at a file with com=1 and other values, so following it would call the set-up
    // function and fill the fields that the test expects at their defaults.
    QTest::newRow("link to serial settings elsewhere")
        << int(test::NotPlainFile::Link) << QStringLiteral("is a symbolic link: refused, it is not followed");
}

void TestSettings::defaultsWhenFileMissingOrUnreadable()
{
    QFETCH(int, placed);
    QFETCH(QString, refusal);
    test::ProgramFolder folder;
    test::ProgramFolder elsewhere;
    QVERIFY(elsewhere.write(QStringLiteral("rufwerk.ini"), ini("com=1\r\nbuffer=1\r\nPBX_IP=10.0.0.7\r\n",
                                                               "sql_mode=2\r\n", "dbClear=24\r\n")));
    const QString path = folder.file(QStringLiteral("rufwerk.ini"));
    if (placed >= 0)
        QVERIFY(test::placeNotPlainFile(path, test::NotPlainFile(placed),
                                        elsewhere.file(QStringLiteral("rufwerk.ini"))));
    int setUps = 0;
    {
        // The refusal must begin with the path and a space and hold the reason, while a missing
        // file leaves FileRefusal empty.
        const ServiceSettings s = LoadSettings(path, kKey, [&setUps] { ++setUps; });
        QCOMPARE(setUps, 0);
        QCOMPARE(s.FileRefusal.isEmpty(), refusal.isEmpty());
        QVERIFY2(s.FileRefusal.startsWith(placed >= 0 ? path + QLatin1Char(' ') : QString()) &&
                     s.FileRefusal.contains(refusal),
                 qPrintable(s.FileRefusal));
        QCOMPARE(s.ComMode, QByteArray("0"));
        QCOMPARE(s.BufferMode, QByteArray("0"));
        QCOMPARE(s.SqlServer, QByteArray());
        QCOMPARE(s.SqlUser, QByteArray());
        QCOMPARE(int(s.SqlMode), 0);
        QCOMPARE(s.PbxIp, QByteArray("0.0.0.0"));
        QCOMPARE(s.SmdrPort, QByteArray("0"));
        QCOMPARE(s.AcdPort, QByteArray("0"));
        QCOMPARE(s.PelvantoMode, QByteArray("0"));
        QCOMPARE(s.RetentionMonths, QByteArray("60"));
        QVERIFY(s.networkMode());
        QVERIFY(!s.bufferOn());
    }
}

void TestSettings::serialModeReadsOnlyItsKeys()
{
    test::ProgramFolder folder;
    QVERIFY(folder.write(QStringLiteral("rufwerk.ini"),
                         ini("com=1\r\nPBX_IP=10.0.0.7\r\nKVR_Port=7000\r\nACD_Port=7001\r\npelvanto=1\r\n",
                             {}, "dbClear=24\r\n")));
    const ServiceSettings s = LoadSettings(folder.file(QStringLiteral("rufwerk.ini")), kKey, {});
    QCOMPARE(s.PbxIp, QByteArray("10.0.0.7"));
    // In serial mode both port keys are ignored even when given, while pelvanto and dbClear from
    // EinstellungenDB are still read.
    QCOMPARE(s.SmdrPort, QByteArray());
    QCOMPARE(s.AcdPort, QByteArray());
    QVERIFY(s.pelvantoOn());
    QCOMPARE(s.RetentionMonths, QByteArray("24"));
}

void TestSettings::passwordDecoded()
{
    test::ProgramFolder folder;
    const QByteArray encoded = CryptText("s3cret", kKey, kCryptEncode);
    // Six password bytes give 18 bytes of encoded text with this key.
    QCOMPARE(encoded.size(), 18);
    // A line end, or a blank at either end, would be lost from an unquoted value, so the test is
    // skipped if the key ever produces one.
    if (encoded.contains('\n') || encoded.contains('\r') || encoded.startsWith(' ') || encoded.endsWith(' '))
        QSKIP("this key makes a value that a settings file cannot hold");
    QVERIFY(folder.write(QStringLiteral("rufwerk.ini"),
                         ini({}, "SQL_Server=  db.local  \r\nSQL_Ben= kvr \r\nSQL_PW=" + encoded + "\r\n")));
    const ServiceSettings s = LoadSettings(folder.file(QStringLiteral("rufwerk.ini")), kKey, {});
    QCOMPARE(s.SqlServer, QByteArray("db.local"));
    QCOMPARE(s.SqlUser, QByteArray("kvr"));
    QCOMPARE(s.SqlPassword, QByteArray("s3cret"));
}

// The encoded text is XOR of password and key, so any byte can stand at either end of it. Only
// blanks are trimmed from settings: a tab, VT, FF or SUB at an end of a quoted value is part of the
// encoded password.
void TestSettings::quotedPasswordKeepsWhiteSpaceCodes_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<char>("atStart");
    QTest::addColumn<char>("atEnd");

    // With kKey, these passwords give the named bytes at the ends of the encoded text and no line
    // end or quote anywhere in it. Losing two bytes at the end shortens the decoded password by one.
    QTest::newRow("encoded begins with a tab") << QByteArray("9aaxyz") << '\t' << 'K';
    QTest::newRow("encoded begins with a vertical tab") << QByteArray(";aaxyzw") << '\v' << 'C';
    QTest::newRow("encoded begins with a form feed") << QByteArray("<aaxyzw") << '\f' << 'C';
    QTest::newRow("encoded ends with a tab and a vertical tab") << QByteArray("aaxyz:?") << 'Q' << '\v';
    QTest::newRow("encoded ends with two SUBs") << QByteArray("aaxy*+") << 'Q' << '\x1a';
}

void TestSettings::quotedPasswordKeepsWhiteSpaceCodes()
{
    QFETCH(QByteArray, password);
    QFETCH(char, atStart);
    QFETCH(char, atEnd);
    const QByteArray encoded = CryptText(password, kKey, kCryptEncode);
    // The ends are checked first, so a row that no longer yields its named byte fails here instead
    // of passing by chance.
    QCOMPARE(encoded.front(), atStart);
    QCOMPARE(encoded.back(), atEnd);

    test::ProgramFolder folder;
    QVERIFY(folder.write(QStringLiteral("rufwerk.ini"),
                         ini({}, "SQL_Server=db.local\r\nSQL_PW=\"" + encoded + "\"\r\n")));
    const ServiceSettings s = LoadSettings(folder.file(QStringLiteral("rufwerk.ini")), kKey, {});
    QCOMPARE(s.SqlPassword, password);
}

void TestSettings::garbledFileLoadsDefaults()
{
    test::ProgramFolder folder;
    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk.append(static_cast<char>((i * 7919) % 256));
    // Line ends here are LF only, and the values hold bytes above 0x7f and control bytes, followed
    // by 4096 generated bytes.
    QVERIFY(folder.write(
        QStringLiteral("rufwerk.ini"),
        "[Einstellungen]\ncom=\xff\xfe\nbuffer=\x01\nPBX_IP=\x80\x81\n[MSSQL]\nsql_mode=--\nSQL_PW=\x7f\n" +
            junk));
    const ServiceSettings s = LoadSettings(folder.file(QStringLiteral("rufwerk.ini")), kKey, {});
    QVERIFY(s.networkMode());
    QVERIFY(!s.bufferOn());
    QCOMPARE(int(s.SqlMode), 0);
    // Each bad number falls back to its default, but PBX_IP keeps its raw bytes as they stand.
    QCOMPARE(s.PbxIp, QByteArray("\x80\x81"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
