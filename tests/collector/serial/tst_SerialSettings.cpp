/*
 * Checks the text parsers behind the serial settings. parseLineSettings turns four comma-separated
 * items (speed, parity letter, data bits, stop bits) into a LineSettings, or leaves it empty with
 * an error naming the refused value. parseHandshake turns a number from 0 to 3 into a Handshake,
 * and parsePortNumber yields a port number or nothing. Each parser is driven by a data table, with
 * accepted and refused cases kept apart and enums compared as int so the table can hold them.
 */
#include "serial/SerialSettings.h"

#include <QTest>

using namespace rufwerk;

class TestSerialSettings final : public QObject {
    Q_OBJECT
private slots:
    void acceptedSettings_data();
    void acceptedSettings();
    void refusedSettings_data();
    void refusedSettings();
    void handshake_data();
    void handshake();
    void portNumber_data();
    void portNumber();
};

void TestSerialSettings::acceptedSettings_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<quint32>("speed");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");

    // Every speed the console offers, the non-standard ones included.
    for (quint32 speed : {110u, 300u, 600u, 1200u, 2400u, 4800u, 9600u, 14400u, 19200u, 28800u, 38400u,
                          56000u, 57600u, 115200u, 128000u, 256000u}) {
        // Every console speed gets the same n,8,1 tail, so only the speed decides whether the row
        // passes.
        const QByteArray text = QByteArray::number(speed) + ",n,8,1";
        // Row names must differ, so each carries its speed; constData() is read before the
        // temporary text is destroyed at the end of the statement.
        QTest::newRow(("console speed " + QByteArray::number(speed)).constData())
            << text << speed << int(Parity::None) << 8 << int(StopBits::One);
    }
    QTest::newRow("even parity, 7 data bits")
        << QByteArray("9600,e,7,1") << 9600u << int(Parity::Even) << 7 << int(StopBits::One);
    // Parity letters are matched regardless of case, so O is read as odd.
    QTest::newRow("odd parity in capitals, 2 stop bits")
        << QByteArray("2400,O,7,2") << 2400u << int(Parity::Odd) << 7 << int(StopBits::Two);
    QTest::newRow("mark parity") << QByteArray("1200,m,8,1") << 1200u << int(Parity::Mark) << 8
                                 << int(StopBits::One);
    QTest::newRow("space parity") << QByteArray("1200,s,8,1") << 1200u << int(Parity::Space) << 8
                                  << int(StopBits::One);
    // 1.5 stop bits are accepted with 5 data bits, while the refused rows show that 1.5 with 8
    // data bits and 2 with 5 data bits both fail.
    QTest::newRow("1.5 stop bits with 5 data bits")
        << QByteArray("110,n,5,1.5") << 110u << int(Parity::None) << 5 << int(StopBits::OneAndHalf);
    QTest::newRow("6 data bits") << QByteArray("300,n,6,1") << 300u << int(Parity::None) << 6
                                 << int(StopBits::One);
}

void TestSerialSettings::acceptedSettings()
{
    QFETCH(QByteArray, text);
    QFETCH(quint32, speed);
    QFETCH(int, parity);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QString error;
    const std::optional<LineSettings> parsed = parseLineSettings(text, &error);
    // On failure the parser's error becomes the test message, so a wrong refusal shows its own
    // reason.
    QVERIFY2(parsed.has_value(), qPrintable(error));
    QCOMPARE(parsed->speed, speed);
    QCOMPARE(int(parsed->parity), parity);
    QCOMPARE(parsed->dataBits, dataBits);
    QCOMPARE(int(parsed->stopBits), stopBits);
}

void TestSerialSettings::refusedSettings_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("named"); // the refused value, which the error must name

    // Each error must name what it refused in the form the row gives, such as speed 0 or 9 data
    // bits, and a short list is reported as wanting four items.
    QTest::newRow("speed 0, the default when no speed is set") << QByteArray("0,n,8,1") << "speed 0";
    QTest::newRow("speed that is no number") << QByteArray("fast,n,8,1") << "speed fast";
    QTest::newRow("negative speed") << QByteArray("-9600,n,8,1") << "speed -9600";
    QTest::newRow("speed beyond the drivers") << QByteArray("4000001,n,8,1") << "speed 4000001";
    QTest::newRow("unknown parity letter") << QByteArray("9600,x,8,1") << "parity x";
    QTest::newRow("4 data bits") << QByteArray("9600,n,4,1") << "4 data bits";
    QTest::newRow("9 data bits") << QByteArray("9600,n,9,1") << "9 data bits";
    QTest::newRow("1.5 stop bits with 8 data bits") << QByteArray("9600,n,8,1.5") << "1.5 stop bits";
    QTest::newRow("2 stop bits with 5 data bits") << QByteArray("9600,n,5,2") << "2 stop bits";
    QTest::newRow("3 stop bits") << QByteArray("9600,n,8,3") << "3 stop bits";
    QTest::newRow("an item missing") << QByteArray("9600,n,8") << "four items";
}

void TestSerialSettings::refusedSettings()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, named);
    QString error;
    QVERIFY(!parseLineSettings(text, &error).has_value());
    QVERIFY2(error.contains(named), qPrintable(error));
}

void TestSerialSettings::handshake_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected"); // -1: refused

    QTest::newRow("0 none") << QByteArray("0") << 0;
    QTest::newRow("1 Xon/Xoff") << QByteArray("1") << 1;
    QTest::newRow("2 RTS") << QByteArray("2") << 2;
    QTest::newRow("3 Xon/Xoff and RTS") << QByteArray("3") << 3;
    QTest::newRow("blanks around the number") << QByteArray(" 2 ") << 2;
    // Handshake text is read as a number and rounded half to even: 2.5 gives 2, while 3.5 gives 4,
    // which lies outside 0 to 3 and is refused.
    QTest::newRow("a half rounds to the even 2") << QByteArray("2.5") << 2;
    QTest::newRow("7 is refused") << QByteArray("7") << -1;
    QTest::newRow("-1 is refused") << QByteArray("-1") << -1;
    QTest::newRow("3.5 rounds to 4 and is refused") << QByteArray("3.5") << -1;
    QTest::newRow("text that is no number is refused") << QByteArray("RTS") << -1;
}

void TestSerialSettings::handshake()
{
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    QString error;
    const std::optional<Handshake> parsed = parseHandshake(text, &error);
    if (expected < 0) {
        QVERIFY(!parsed.has_value());
        // A refused handshake's error must quote the text exactly as it was given, for example 7
        // or RTS.
        QVERIFY2(error.contains(QString::fromLatin1(text)), qPrintable(error));
    } else {
        QVERIFY(parsed.has_value());
        QCOMPARE(int(*parsed), expected);
    }
}

void TestSerialSettings::portNumber_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected"); // 0: no port number

    QTest::newRow("1") << QByteArray("1") << 1;
    // Blanks around the digits are trimmed, so 16 still parses.
    QTest::newRow("16 with blanks") << QByteArray(" 16 ") << 16;
    QTest::newRow("0, the console's none chosen") << QByteArray("0") << 0;
    QTest::newRow("256 is beyond any port") << QByteArray("256") << 0;
    QTest::newRow("text") << QByteArray("COM3") << 0;
}

void TestSerialSettings::portNumber()
{
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    // parsePortNumber returns no value for 0, 256 or text, and value_or(0) folds that into the
    // table's 0.
    QCOMPARE(parsePortNumber(text).value_or(0), expected);
}

QTEST_GUILESS_MAIN(TestSerialSettings)
#include "tst_SerialSettings.moc"
