// Every SQL password the console stores reaches the collector: saved through the console's save
// path, read back by the collector's LoadSettings, and a few logging in to the test cluster with
// what the collector decoded. Encoded texts that a settings line can hold keep the file exactly as
// it always was.
#include "Cp1252.h"
#include "CryptText.h"
#include "HiddenValues.h"
#include "IniFile.h"
#include "SqlServerClient.h"
#include "StoredSqlPassword.h"
#include "TestSupport.h"
#include "core/Settings.h"
#include "settings/SqlSettings.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

using namespace rufwerk;

namespace {

// Every save and load in this file uses this one key, so what the console encodes the collector
// can decode; only collectorReadsBothForms uses a literal key of its own instead.
QByteArray cipherKey()
{
    return HiddenValues::build().CipherKey;
}

// What "SQL_PW" holds today for a password whose encoded text a settings line can hold.
bool sqlPwHolds(const QString& password)
{
    // The encoding works on the Windows-1252 bytes of the password, the same bytes the collector's
    // SqlPassword is later compared with.
    const QByteArray encoded = CryptText(toCp1252(password), cipherKey(), kCryptEncode);
    // Both checks must pass: the encoded bytes must come back unchanged from an ini round trip,
    // and they must have no whitespace at either end.
    return iniValueReadsBack(encoded) && encoded.trimmed() == encoded;
}

// Each letter is drawn independently from alphabet, so a generator with a fixed seed gives the
// same rows on every run and a failing row can be found again.
QString randomText(QRandomGenerator& random, int length, const QString& alphabet)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text += alphabet[int(random.bounded(alphabet.size()))];
    return text;
}

// From blank to tilde, 0x20 to 0x7e: the 95 printable ASCII letters.
QString printableAscii()
{
    QString letters;
    for (char c = ' '; c <= '~'; ++c)
        letters += QLatin1Char(c);
    return letters;
}

// Every letter of Windows-1252 above ASCII (the five unassigned codes left out).
QString cp1252Letters()
{
    // The codes 0x80 to 0xff are 128 bytes; leaving out five gives 123 letters.
    QByteArray codes;
    for (int c = 0x80; c <= 0xff; ++c) {
        if (c != 0x81 && c != 0x8d && c != 0x8f && c != 0x90 && c != 0x9d)
            codes += char(c);
    }
    return fromCp1252(codes);
}

QByteArray env(const char* name)
{
    return qgetenv(name);
}

// Builds a single-quoted SQL literal from the UTF-8 bytes of text, doubling each single quote:
// 'geheim' becomes '''geheim'''.
QByteArray utf8Literal(const QString& text)
{
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QLatin1String("''"));
    return "'" + doubled.toUtf8() + "'";
}

} // namespace

class TestSqlPassword final : public QObject {
    Q_OBJECT
private slots:
    void savedThenReadByTheCollector_data();
    void savedThenReadByTheCollector();
    void oldHexadecimalFormGivesWayToSqlPw();
    void collectorReadsBothForms_data();
    void collectorReadsBothForms();
    void tooLongForEitherFormIsRefused();
    void savedPasswordsLogIn_data();
    void savedPasswordsLogIn();
};

// The rows cover everyday passwords, seeded random ones of 10 and 100 letters, texts with quotes
// or blanks at both ends, one letter, and the empty password; seed 2026 makes the random rows
// repeat on every run.
void TestSqlPassword::savedThenReadByTheCollector_data()
{
    QTest::addColumn<QString>("password");

    for (const char* everyday : {"kvr", "abc123", "Sommer2026", "geheim", "Passw0rt!"})
        QTest::newRow(everyday) << QString::fromLatin1(everyday);
    QRandomGenerator random(2026);
    for (int i = 0; i < 12; ++i)
        QTest::addRow("random printable ASCII %d", i) << randomText(random, 10, printableAscii());
    for (int i = 0; i < 6; ++i)
        QTest::addRow("random Windows-1252 letters %d", i) << randomText(random, 10, cp1252Letters());
    QTest::newRow("Windows-1252 word") << QString::fromUtf8("Grüße€Œ");
    QTest::newRow("quotes at both ends") << "\"pass word\"";
    QTest::newRow("single quotes at both ends") << "'geheim'";
    QTest::newRow("blanks at both ends") << "  geheim  ";
    QTest::newRow("one character") << "x";
    for (int i = 0; i < 3; ++i)
        QTest::addRow("100 characters %d", i) << randomText(random, 100, printableAscii());
    QTest::newRow("empty") << "";
}

void TestSqlPassword::savedThenReadByTheCollector()
{
    QFETCH(QString, password);
    test::ProgramFolder folder;
    const QString ini = folder.file("rufwerk.ini");

    // The console's save path writes server, user and password to [MSSQL] of rufwerk.ini, encoded
    // with the key the collector reads with.
    QCOMPARE(SaveSqlSettingsValues(ini, {"db.local", "kvr", password}, cipherKey()), SqlSaveResult::Saved);

    // The collector's password is bytes, so it is compared with the Windows-1252 form of the typed
    // text, not with the QString.
    const ServiceSettings collector = LoadSettings(ini, cipherKey(), {});
    QCOMPARE(collector.SqlPassword, toCp1252(password));
    const QByteArray encoded = CryptText(toCp1252(password), cipherKey(), kCryptEncode);
    // The expected layout is chosen by the same test sqlPwHolds makes, so each row is checked
    // against exactly one of the two layouts.
    if (sqlPwHolds(password)) {
        // Byte for byte what the console has always written.
        QCOMPARE(folder.read("rufwerk.ini"),
                 "[MSSQL]\r\nSQL_Server=db.local\r\nSQL_Ben=kvr\r\nSQL_PW=" + encoded + "\r\n");
    } else {
        // Otherwise SQL_PW stays empty and SQL_PW_HEX carries the encoded bytes as upper-case
        // hexadecimal, two digits per byte.
        QCOMPARE(folder.read("rufwerk.ini"), "[MSSQL]\r\nSQL_Server=db.local\r\nSQL_Ben=kvr\r\nSQL_PW=\r\n"
                                             "SQL_PW_HEX=" +
                                                 encoded.toHex().toUpper() + "\r\n");
    }
}

// A password saved in the hexadecimal form, then one that "SQL_PW" holds: the old form is emptied,
// so it cannot win over the new password.
void TestSqlPassword::oldHexadecimalFormGivesWayToSqlPw()
{
    // Eight-letter candidates are drawn until one of each kind has turned up; a later hit replaces
    // an earlier one, and the loop ends once both strings are non-empty.
    QRandomGenerator random(7);
    QString needsHex;
    QString fits;
    while (needsHex.isEmpty() || fits.isEmpty()) {
        const QString candidate = randomText(random, 8, printableAscii());
        (sqlPwHolds(candidate) ? fits : needsHex) = candidate;
    }
    test::ProgramFolder folder;
    const QString ini = folder.file("rufwerk.ini");
    QCOMPARE(SaveSqlSettingsValues(ini, {"s", "u", needsHex}, cipherKey()), SqlSaveResult::Saved);
    // The first save must have used the hexadecimal form, seen by SQL_PW_HEX being non-empty.
    QVERIFY(!ReadIniValue(ini, "MSSQL", "SQL_PW_HEX", "").isEmpty());
    QCOMPARE(LoadSettings(ini, cipherKey(), {}).SqlPassword, toCp1252(needsHex));

    QCOMPARE(SaveSqlSettingsValues(ini, {"s", "u", fits}, cipherKey()), SqlSaveResult::Saved);
    // Expecting an empty value rather than the default "missing" means the key must read back as
    // present but empty after the second save.
    QCOMPARE(ReadIniValue(ini, "MSSQL", "SQL_PW_HEX", "missing"), QByteArray());
    QCOMPARE(LoadSettings(ini, cipherKey(), {}).SqlPassword, toCp1252(fits));
}

void TestSqlPassword::collectorReadsBothForms_data()
{
    // A fixed key lets the rows be built here from plain texts, independent of the program's own
    // key.
    const QByteArray key = "0123456789abcdef0123456789ABCDEF";
    const QByteArray encoded = CryptText("s3cret", key, kCryptEncode);
    QTest::addColumn<QByteArray>("mssql");
    QTest::addColumn<QByteArray>("password");

    // Each row gives the [MSSQL] lines after SQL_Server and the password the collector must
    // decode: a usable SQL_PW_HEX wins over SQL_PW, while an empty one, one with a non-hexadecimal
    // letter, or one with an odd number of digits leaves SQL_PW in charge.
    QTest::newRow("SQL_PW alone, as always") << "SQL_PW=" + encoded + "\r\n" << QByteArray("s3cret");
    // toHex gives lower case here while the save path writes upper case, so the collector has to
    // accept both.
    QTest::newRow("hexadecimal form wins")
        << "SQL_PW=" + CryptText("alt", key, kCryptEncode) + "\r\nSQL_PW_HEX=" + encoded.toHex() + "\r\n"
        << QByteArray("s3cret");
    QTest::newRow("empty hexadecimal form: SQL_PW") << "SQL_PW=" + encoded + "\r\nSQL_PW_HEX=\r\n"
                                                    << QByteArray("s3cret");
    QTest::newRow("hexadecimal form that is not: SQL_PW") << "SQL_PW=" + encoded + "\r\nSQL_PW_HEX=12x4\r\n"
                                                          << QByteArray("s3cret");
    QTest::newRow("odd number of digits: SQL_PW") << "SQL_PW=" + encoded + "\r\nSQL_PW_HEX=123\r\n"
                                                  << QByteArray("s3cret");
    // "0<8" with this key encodes to NUL, CR and LF first.
    QTest::newRow("NUL, CR and LF in the encoded text")
        << "SQL_PW=\r\nSQL_PW_HEX=" + CryptText("0<8", key, kCryptEncode).toHex() + "\r\n"
        << QByteArray("0<8");
}

void TestSqlPassword::collectorReadsBothForms()
{
    QFETCH(QByteArray, mssql);
    QFETCH(QByteArray, password);
    test::ProgramFolder folder;
    // The file is written directly, not through the save path, so forms the console would never
    // write can be fed to LoadSettings.
    QVERIFY(folder.write("rufwerk.ini", "[MSSQL]\r\nSQL_Server=db.local\r\n" + mssql));
    const ServiceSettings s =
        LoadSettings(folder.file("rufwerk.ini"), "0123456789abcdef0123456789ABCDEF", {});
    QCOMPARE(s.SqlPassword, password);
}

void TestSqlPassword::tooLongForEitherFormIsRefused()
{
    // A first letter equal to the key's first letter encodes to a NUL: only the hexadecimal form
    // holds it, and that holds 170 letters.
    const QString nulFirst = QString(QChar(cipherKey()[0]));
    test::ProgramFolder folder;
    const QByteArray before = "[MSSQL]\r\nSQL_Server=old\r\nSQL_Ben=olduser\r\nSQL_PW=oldpw\r\n";
    QVERIFY(folder.write("rufwerk.ini", before));
    const QString ini = folder.file("rufwerk.ini");
    // One NUL letter plus 170 a's makes 171 letters, one more than the hexadecimal form holds: the
    // save is refused and the file must stay byte for byte as before; with 169 a's, 170 letters,
    // it is saved and decodes again.
    QCOMPARE(SaveSqlSettingsValues(ini, {"s", "u", nulFirst + QString(170, 'a')}, cipherKey()),
             SqlSaveResult::PasswordNotStorable);
    QCOMPARE(folder.read("rufwerk.ini"), before);
    QCOMPARE(SaveSqlSettingsValues(ini, {"s", "u", nulFirst + QString(169, 'a')}, cipherKey()),
             SqlSaveResult::Saved);
    QCOMPARE(LoadSettings(ini, cipherKey(), {}).SqlPassword, toCp1252(nulFirst + QString(169, 'a')));
}

void TestSqlPassword::savedPasswordsLogIn_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("kvr") << "kvr";
    QTest::newRow("Sommer2026") << "Sommer2026";
    QTest::newRow("quotes and a blank") << "'Pass \"wort\"'";
    QTest::newRow("Windows-1252 letters") << QString::fromUtf8("Grüße€Œ");
}

void TestSqlPassword::savedPasswordsLogIn()
{
    QFETCH(QString, password);
    // Without PGHOST and PGPORT there is no cluster, so these rows are skipped rather than failed.
    if (env("PGHOST").isEmpty() || env("PGPORT").isEmpty())
        QSKIP("needs the test cluster of scripts/test");
    // Host and port are joined by a comma, the same form the server list gives.
    const QByteArray server = env("PGHOST") + ',' + env("PGPORT");
    // A static counter gives each of the four rows its own role, rufwerk_pw_login_1 to
    // rufwerk_pw_login_4.
    static int rows = 0;
    const QByteArray role = "rufwerk_pw_login_" + QByteArray::number(++rows);
    const SqlLogin admin{server, env("PGUSER"), env("PGPASSWORD"), "postgres"};
    SqlError error;
    auto client = SqlServerClient::open(admin, &error);
    QVERIFY2(client, qPrintable(error.message));
    // A role of the same name left over from an earlier run is dropped first, so CREATE ROLE
    // cannot fail on it.
    QVERIFY(client->execute("DROP ROLE IF EXISTS " + role, {}, &error));
    QVERIFY2(client->execute("CREATE ROLE " + role + " LOGIN PASSWORD " + utf8Literal(password), {}, &error),
             qPrintable(error.message));
    // The guard drops the role when the row ends, also when a later check fails and returns early;
    // its result is ignored.
    auto dropRole = qScopeGuard([&] { (void)client->execute("DROP ROLE IF EXISTS " + role, {}); });

    test::ProgramFolder folder;
    const QString ini = folder.file("rufwerk.ini");
    // Server and role are the ones just created, so only the password's round trip through save
    // and load can make the login fail.
    QCOMPARE(SaveSqlSettingsValues(ini, {QString::fromLocal8Bit(server), QString::fromLatin1(role), password},
                                   cipherKey()),
             SqlSaveResult::Saved);
    const ServiceSettings collector = LoadSettings(ini, cipherKey(), {});
    // The login uses only what the collector decoded, never the typed password.
    const auto login = SqlServerClient::open(
        {collector.SqlServer, collector.SqlUser, collector.SqlPassword, "postgres"}, &error);
    QVERIFY2(login, qPrintable(error.message));
    // current_user names the role the session runs as; value_or gives an empty list when the query
    // fails, which then does not match.
    QCOMPARE(login->selectColumn("SELECT current_user", {}).value_or(QList<QByteArray>{}),
             QList<QByteArray>{role});
}

QTEST_GUILESS_MAIN(TestSqlPassword)
#include "tst_sql_password.moc"
