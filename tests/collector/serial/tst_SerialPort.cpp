/*
 * Drives SerialPort against a pseudo-terminal whose slave side is linked into a throwaway program
 * folder under a comN name, so the port finds it the way it would a real device. Most tests build
 * a SerialPort on that folder, may give it settings and handshake, open it, and then check one
 * thing. That is either the raw bytes through the received signal, the termios2 state read through
 * a second descriptor, exclusive use between two ports, or the lost signal once the master side
 * goes away. devicePath and missingDeviceStaysClosed need no terminal at all.
 */
#include "Pty.h"
#include "TestSupport.h"
#include "serial/SerialPort.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

// The kernel's termios2 shows the speed as set, also the non-standard ones.
#include <asm/termbits.h>
#include <sys/ioctl.h>

using namespace rufwerk;
using rufwerk::test::ProgramFolder;
using rufwerk::test::Pty;

namespace {

// Joins the first argument of every received emission in order, since one send may arrive split
// over several signals.
QByteArray receivedBytes(const QSignalSpy& spy)
{
    QByteArray all;
    for (const QList<QVariant>& args : spy)
        all += args.at(0).toByteArray();
    return all;
}

} // namespace

class TestSerialPort final : public QObject {
    Q_OBJECT
private slots:
    void devicePath_data();
    void devicePath();
    void receivesBytesUnchanged();
    void appliesLineSettings_data();
    void appliesLineSettings();
    void secondOpenerFindsPortInUse();
    void missingDeviceStaysClosed();
    void otherSideClosingClosesPort();
};

void TestSerialPort::devicePath_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("link");     // link to create as "comN", empty for none
    QTest::addColumn<QString>("expected"); // "<folder>" stands for the program folder

    QTest::newRow("link in the program folder wins") << 3 << "/dev/null"
                                                     << "<folder>/com3";
    QTest::newRow("a dangling link still names the port") << 2 << "/nonexistent/tty"
                                                          << "<folder>/com2";
    QTest::newRow("no link: port 1 is ttyS0") << 1 << ""
                                              << "/dev/ttyS0";
    QTest::newRow("no link: port 12 is ttyS11") << 12 << ""
                                                << "/dev/ttyS11";
}

void TestSerialPort::devicePath()
{
    QFETCH(int, number);
    QFETCH(QString, link);
    QFETCH(QString, expected);
    ProgramFolder folder;
    if (!link.isEmpty())
        QVERIFY(QFile::link(link, folder.file(QStringLiteral("com%1").arg(number))));
    // The folder is a fresh temporary path, so the expected text can only be completed once it
    // exists.
    expected.replace(QStringLiteral("<folder>"), folder.path());
    QCOMPARE(SerialPort::devicePath(folder.path(), number), expected);
}

void TestSerialPort::receivesBytesUnchanged()
{
    ProgramFolder folder;
    Pty pty;
    QVERIFY(pty.isValid());
    // The number given to linkAs has to match setCommPort below, or open() would look for another
    // comN name.
    QVERIFY(pty.linkAs(folder.path(), 4));
    SerialPort port(folder.path());
    QVERIFY(port.setSettings("9600,n,8,1"));
    port.setCommPort(4);
    QString error;
    QCOMPARE(port.open(&error), OpenResult::Opened);
    QVERIFY(port.isOpen());

    QSignalSpy spy(&port, &SerialPort::received);
    // CR, LF, XON/XOFF and high bytes pass as they are: no line editing, no translation, no echo.
    const QByteArray bytes = QByteArray("01 PIN\r\n\r\x11\x13\x03 \xE4\xFC\x80", 15);
    QVERIFY(pty.send(bytes));
    // QTRY_COMPARE keeps the event loop running while it polls, so the port's read notifications
    // can fire during the wait.
    QTRY_COMPARE(receivedBytes(spy), bytes);

    char echo[64];
    // A result of -1 instead of a byte count shows nothing was waiting on the master, so the open
    // port did not echo the bytes back.
    QCOMPARE(::read(pty.master(), echo, sizeof echo), ssize_t(-1)); // nothing came back
}

void TestSerialPort::appliesLineSettings_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("handshake");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<bool>("twoStopBits");
    QTest::addColumn<bool>("xonXoff");
    QTest::addColumn<bool>("rtsCts");

    // Handshake text 1 must set IXON and IXOFF, 2 must set CRTSCTS and 3 must set both, as the
    // flag columns of these rows demand.
    QTest::newRow("9600 no handshake")
        << QByteArray("9600,n,8,1") << QByteArray("0") << 9600u << false << false << false;
    QTest::newRow("non-standard 14400, 2 stop bits")
        << QByteArray("14400,n,8,2") << QByteArray("0") << 14400u << true << false << false;
    QTest::newRow("non-standard 56000 with Xon/Xoff")
        << QByteArray("56000,e,7,1") << QByteArray("1") << 56000u << false << true << false;
    QTest::newRow("128000 with RTS/CTS")
        << QByteArray("128000,n,8,1") << QByteArray("2") << 128000u << false << false << true;
    QTest::newRow("256000 with both handshakes")
        << QByteArray("256000,n,8,1") << QByteArray("3") << 256000u << false << true << true;
}

void TestSerialPort::appliesLineSettings()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, handshake);
    QFETCH(uint, speed);
    QFETCH(bool, twoStopBits);
    QFETCH(bool, xonXoff);
    QFETCH(bool, rtsCts);

    ProgramFolder folder;
    Pty pty;
    QVERIFY(pty.isValid());
    QVERIFY(pty.linkAs(folder.path(), 1));
    // A second view of the same line, opened first, to read what the port set.
    const int probe = ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(probe >= 0);

    SerialPort port(folder.path());
    QVERIFY(port.setSettings(settings));
    QVERIFY(port.setHandshaking(handshake));
    QCOMPARE(port.open(), OpenResult::Opened);

    // TCGETS2 reports c_ispeed and c_ospeed as plain numbers, so a rate like 14400 compares
    // directly instead of through a B-constant.
    struct termios2 tio {};
    QCOMPARE(::ioctl(probe, TCGETS2, &tio), 0);
    ::close(probe);
    QCOMPARE(uint(tio.c_ospeed), speed);
    QCOMPARE(uint(tio.c_ispeed), speed);
    QCOMPARE(bool(tio.c_cflag & CSTOPB), twoStopBits);
    QCOMPARE(bool(tio.c_iflag & IXON), xonXoff);
    QCOMPARE(bool(tio.c_iflag & IXOFF), xonXoff);
    QCOMPARE(bool(tio.c_cflag & CRTSCTS), rtsCts);
    // The port must leave the line in raw mode: no canonical editing, echo or signal characters,
    // and no CR/NL translation on input.
    QVERIFY(!(tio.c_lflag & (ICANON | ECHO | ISIG)));
    QVERIFY(!(tio.c_iflag & (ICRNL | INLCR | IGNCR)));
}

void TestSerialPort::secondOpenerFindsPortInUse()
{
    ProgramFolder folder;
    Pty pty;
    QVERIFY(pty.isValid());
    QVERIFY(pty.linkAs(folder.path(), 1));
    SerialPort first(folder.path());
    SerialPort second(folder.path());
    QCOMPARE(first.open(), OpenResult::Opened);
    QString error;
    // While first holds the line, second gets Unavailable rather than sharing it; only
    // first.close() lets second in on the next try.
    QCOMPARE(second.open(&error), OpenResult::Unavailable);
    QVERIFY2(error.contains(QStringLiteral("in use")), qPrintable(error));
    QVERIFY(!second.isOpen());
    first.close();
    QCOMPARE(second.open(), OpenResult::Opened);
}

void TestSerialPort::missingDeviceStaysClosed()
{
    ProgramFolder folder;
    // com1 is a link to a file that is never created, so the name exists but the device does not.
    QVERIFY(QFile::link(folder.file(QStringLiteral("no-such-tty")), folder.file(QStringLiteral("com1"))));
    SerialPort port(folder.path());
    QString error;
    QCOMPARE(port.open(&error), OpenResult::Unavailable);
    QVERIFY(!port.isOpen());
    // The error has to name the link path in the program folder, not the missing target.
    QVERIFY2(error.contains(folder.file(QStringLiteral("com1"))), qPrintable(error));
}

void TestSerialPort::otherSideClosingClosesPort()
{
    ProgramFolder folder;
    Pty pty;
    QVERIFY(pty.isValid());
    QVERIFY(pty.linkAs(folder.path(), 1));
    SerialPort port(folder.path());
    QCOMPARE(port.open(), OpenResult::Opened);
    QSignalSpy received(&port, &SerialPort::received);
    QSignalSpy lost(&port, &SerialPort::lost);

    QVERIFY(pty.send("last words"));
    QTRY_COMPARE(receivedBytes(received), QByteArray("last words"));
    // Closing the master hangs up the slave side that the port is reading.
    pty.closeMaster();
    // Without closing, the hung-up line would wake the event loop again and again.
    QTRY_COMPARE(lost.size(), 1);
    QVERIFY(!port.isOpen());
    // Waiting 50 ms with events running checks that lost does not fire a second time after the
    // port has closed.
    QTest::qWait(50);
    QCOMPARE(lost.size(), 1);
}

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_SerialPort.moc"
