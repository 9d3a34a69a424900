// The pure parts of the SQL storage: scrambler, month-table names, server text forms, statement
// texts and the password filter of error messages.
#include "SqlServerAddress.h"
#include "SqlServerClient.h"
#include "sql/CryptHex.h"
#include "sql/SqlTables.h"

#include <QTest>

using namespace rufwerk;

class TestSqlTexts final : public QObject {
    Q_OBJECT

private slots:
    void cryptHex_data();
    void cryptHex();
    void monthTableName_data();
    void monthTableName();
    void serverAddress_data();
    void serverAddress();
    void statementsNameEveryColumnInOrder();
    void passwordIsBlankedOutOfMessages_data();
    void passwordIsBlankedOutOfMessages();
};

void TestSqlTexts::cryptHex_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray key = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    // '4'^'A' = 0x75, '0'^'B' = 0x72, '5'^'C' = 0x76, '1'^'D' = 0x75, '3'^'E' = 0x76
    QTest::newRow("five-digit date serial gives ten upper-case hex digits")
        << QByteArray("40513") << key << QByteArray("7572767576");
    QTest::newRow("empty text stays empty") << QByteArray() << key << QByteArray();
    // Each byte of text is XORed with the key byte at the same position and written as two
    // upper-case hex digits: 'B' is 0x42 and 'C' is 0x43, giving 0x01, which still takes two
    // digits so every input byte yields exactly two characters.
    QTest::newRow("result below 16 gets a leading zero")
        << QByteArray("B") << QByteArray("C") << QByteArray("01");
    QTest::newRow("equal codes give 00") << QByteArray("A") << QByteArray("A") << QByteArray("00");
    // The two-byte key restarts after the second byte: A^A gives 00, A^B gives 03, then the same
    // again.
    QTest::newRow("key is used cyclically")
        << QByteArray("AAAA") << QByteArray("AB") << QByteArray("00030003");
    // 0xE4^0x01 is 0xE5 and 0x80^0xFF is 0x7F; the bytes are read as unsigned, so no sign-extended
    // digits appear.
    QTest::newRow("codes above 127 are taken as bytes 0-255")
        << QByteArray("\xE4\x80") << QByteArray("\x01\xFF") << QByteArray("E57F");
    // With no key byte to XOR, '0' (0x30) and the apostrophe (0x27) come out as their own codes.
    QTest::newRow("empty key leaves the codes") << QByteArray("0'") << QByteArray() << QByteArray("3027");
}

void TestSqlTexts::cryptHex()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);
    // The result is compared byte for byte, so the case of the hex letters matters.
    QCOMPARE(CryptHex(text, key), expected);
}

void TestSqlTexts::monthTableName_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("expected");

    // The number after "mo" is a day count, so moving one month adds that month's length: 40513
    // for 1 December 2010 plus 31 days gives 40544 for 1 January 2011.
    QTest::newRow("first of December 2010") << QDate(2010, 12, 1) << 0 << QByteArray("mo40513");
    QTest::newRow("any day counts as its month's first") << QDate(2010, 12, 31) << 0 << QByteArray("mo40513");
    QTest::newRow("offset 1 in December is January of the next year")
        << QDate(2010, 12, 15) << 1 << QByteArray("mo40544");
    // The name uses the first day of the month before adding the offset, so January 31 does not
    // spill into March: 40544 plus January's 31 days gives 40575, 1 February 2011.
    QTest::newRow("offset 1 from January 31 is February, not March")
        << QDate(2011, 1, 31) << 1 << QByteArray("mo40575");
    // From the leap day, offset 1 lands on 1 March 2012: 1 February 2012 is 40575 plus 365, that
    // is 40940, and February 2012 has 29 days, giving 40969.
    QTest::newRow("leap February") << QDate(2012, 2, 29) << 1 << QByteArray("mo40969");
}

void TestSqlTexts::monthTableName()
{
    QFETCH(QDate, today);
    QFETCH(int, offset);
    QFETCH(QByteArray, expected);
    QCOMPARE(BuildMonthTableName(today, offset), expected);
}

void TestSqlTexts::serverAddress_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("port");

    QTest::newRow("host name alone") << QByteArray("dbhost") << true << QByteArray("dbhost") << QByteArray();
    QTest::newRow("blanks around are ignored")
        << QByteArray("  dbhost  ") << true << QByteArray("dbhost") << QByteArray();
    QTest::newRow("host colon port") << QByteArray("10.0.0.5:5433") << true << QByteArray("10.0.0.5")
                                     << QByteArray("5433");
    QTest::newRow("host comma port as administrators write it")
        << QByteArray("dbhost, 1433") << true << QByteArray("dbhost") << QByteArray("1433");
    // An address with several colons and no brackets is kept whole as the host; a port after an
    // IPv6 address needs the bracket form below.
    QTest::newRow("bare IPv6 address is not cut at a colon")
        << QByteArray("fe80::1") << true << QByteArray("fe80::1") << QByteArray();
    QTest::newRow("bracketed IPv6 with port")
        << QByteArray("[::1]:5433") << true << QByteArray("::1") << QByteArray("5433");
    QTest::newRow("socket folder") << QByteArray("/var/run/postgresql") << true
                                   << QByteArray("/var/run/postgresql") << QByteArray();
    // In a socket path the colon stays part of the host, and only the comma separates the port.
    QTest::newRow("socket folder with port")
        << QByteArray("/tmp/pg:x,5433") << true << QByteArray("/tmp/pg:x") << QByteArray("5433");
    // An empty text is valid with both parts empty, unlike "dbhost:" below, where an empty port
    // after the separator is refused.
    QTest::newRow("empty means the default server") << QByteArray("") << true << QByteArray() << QByteArray();
    QTest::newRow("port above 65535 is refused")
        << QByteArray("dbhost:65536") << false << QByteArray() << QByteArray();
    QTest::newRow("port zero is refused") << QByteArray("dbhost,0") << false << QByteArray() << QByteArray();
    QTest::newRow("non-numeric port is refused")
        << QByteArray("dbhost:5432x") << false << QByteArray() << QByteArray();
    QTest::newRow("empty port is refused") << QByteArray("dbhost:") << false << QByteArray() << QByteArray();
    QTest::newRow("unclosed bracket is refused")
        << QByteArray("[::1:5432") << false << QByteArray() << QByteArray();
}

void TestSqlTexts::serverAddress()
{
    QFETCH(QByteArray, server);
    QFETCH(bool, valid);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, port);

    QString error;
    // Refusal shows as an empty optional plus an error text, and every refused row must leave that
    // text non-empty.
    const std::optional<SqlServerAddress> address = ParseSqlServerAddress(server, &error);
    QCOMPARE(address.has_value(), valid);
    if (!valid) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QCOMPARE(address->host, host);
    QCOMPARE(address->port, port);
}

void TestSqlTexts::statementsNameEveryColumnInOrder()
{
    QByteArray columns;
    QByteArray placeholders;
    QByteArray definitions;
    // Builds the expected lists: columns smdr1 to smdr25, placeholders $1 to $25 in the same
    // order, and one varchar(50) definition per column, each led by a comma.
    for (int i = 1; i <= 25; ++i) {
        columns += (i > 1 ? ", smdr" : "smdr") + QByteArray::number(i);
        placeholders += (i > 1 ? ", $" : "$") + QByteArray::number(i);
        definitions += ", smdr" + QByteArray::number(i) + " varchar(50)";
    }
    // The table name is passed already quoted and must appear verbatim in the statement.
    QCOMPARE(insertRowStatement("\"tk\""),
             "insert into \"tk\" (" + columns + ") values (" + placeholders + ")");
    // The identity id column comes first in the table but is not among the inserted columns, since
    // the insert names only smdr1 to smdr25.
    QCOMPARE(createTableStatement("\"mo40513\""),
             "create table \"mo40513\" (id bigint generated by default as identity primary key" +
                 definitions + ")");
}

void TestSqlTexts::passwordIsBlankedOutOfMessages_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("expected");

    QTest::newRow("echoed connection parameter")
        << QStringLiteral("invalid option password=Geh31m here") << QByteArray("Geh31m")
        << QStringLiteral("invalid option password=*** here");
    QTest::newRow("every occurrence")
        << QStringLiteral("Geh31m and Geh31m") << QByteArray("Geh31m") << QStringLiteral("*** and ***");
    // The password arrives as Windows-1252 bytes while the message is Unicode, so 0xDF and 0xF6
    // must be read as ß and ö before the text can be matched.
    QTest::newRow("Windows-1252 password with umlaut")
        << QStringLiteral("bad: Pa\u00DFw\u00F6rt") << QByteArray("Pa\xDFw\xF6rt")
        << QStringLiteral("bad: ***");
    QTest::newRow("empty password changes nothing")
        << QStringLiteral("connection refused") << QByteArray() << QStringLiteral("connection refused");
}

void TestSqlTexts::passwordIsBlankedOutOfMessages()
{
    QFETCH(QString, message);
    QFETCH(QByteArray, password);
    QFETCH(QString, expected);
    QCOMPARE(withoutPassword(message, password), expected);
}

QTEST_GUILESS_MAIN(TestSqlTexts)
#include "tst_sqltexts.moc"
