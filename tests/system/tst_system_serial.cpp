// The real rufwerk_svc with its main telephone system on a serial port: a pty linked as "com1" in
// the program folder, print lines in the own serial layout, both storages and the listening ports.
#include "CryptText.h"
#include "HiddenValues.h"
#include "Pty.h"
#include "ServiceRig.h"
#include "SimulatedPbx.h"
#include "TestSupport.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QTest>
#include <termios.h>

using namespace rufwerk;
using namespace rufwerk::test;

namespace {

const QByteArray kRole = "rufwerk_system_run";

QByteArray monthTable(int offset)
{
    const QDate first = QDate::currentDate().addMonths(offset);
    return "mo" + QByteArray::number(QDate(1899, 12, 30).daysTo(QDate(first.year(), first.month(), 1)));
}

// A print line of the own serial layout: the network layout with the line number at columns 22 to
// 24 instead of 16 to 18.
QByteArray serialLine(const QByteArray& type, const QByteArray& lineNumber, const QByteArray& number)
{
    Call call;
    call.type = type;
    call.line = "   ";
    call.number = number;
    call.ringOrCharge = type == "PIN " || type == "IVIN" ? QByteArray("0:20") : QByteArray("2.40");
    QByteArray line = printLine(call);
    line.replace(21, 3, lineNumber);
    return line;
}

// Whether the line discipline of the pty is raw: the service has opened and set up its port, so a
// CR now reaches it as a CR.
bool rawMode(const Pty& pty)
{
    termios attributes{};
    if (::tcgetattr(pty.master(), &attributes) != 0)
        return false;
    return !(attributes.c_lflag & ICANON) && !(attributes.c_iflag & ICRNL);
}

qsizetype occurrences(const QByteArray& haystack, const QByteArray& needle)
{
    qsizetype n = 0;
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1))
        ++n;
    return n;
}

} // namespace

class TestSystemSerial final : public QObject {
    Q_OBJECT

private slots:
    void recordsFromTheSerialPortReachFilesTablesAndClients();
};

void TestSystemSerial::recordsFromTheSerialPortReachFilesTablesAndClients()
{
    QString error;
    const HiddenValues hidden = HiddenValues::build();
    const std::optional<QByteArray> password = pickStorablePassword(hidden.CipherKey);
    QVERIFY2(password, "no test password has a stored form that fits the settings file");
    QVERIFY2(prepareServiceDatabase(kRole, *password, {"tk", monthTable(0), monthTable(1)}, &error),
             qPrintable(error));

    ProgramFolder home;
    for (const char* name : {"stadat.mdb", "Carrier1.mdb", "mdb.bin"})
        QVERIFY2(home.copyInstalled(QString::fromLatin1(name)), name);
    Pty pty;
    QVERIFY(pty.isValid());
    QVERIFY(pty.linkAs(home.path(), 1));
    QVERIFY(home.write(
        QStringLiteral("rufwerk.ini"),
        "[Einstellungen]\r\ncom=1\r\nCom_port=1\r\nCom_speed=9600\r\nCom_paritaet=n\r\n"
        "Com_datenbit=8\r\nCom_stopbit=1\r\nCom_protokoll=0\r\nbuffer=1\r\n[MSSQL]\r\nSQL_Server=" +
            clusterServerText() + "\r\nSQL_Ben=" + kRole +
            "\r\nSQL_PW=" + CryptText(*password, hidden.CipherKey, kCryptEncode) + "\r\nsql_mode=2\r\n"));

    ServiceProcess service(home.path());
    QVERIFY2(startWhenPortsFree(service, &error), qPrintable(error));
    PortClient monitor;
    PortClient raw;
    PortClient buffered;
    QVERIFY2(monitor.connectTo(4728, 10000), "monitor port 4728 never accepted");
    QVERIFY2(raw.connectTo(5000, 10000), "port 5000 never accepted");
    QVERIFY2(buffered.connectTo(6000, 10000), "port 6000 never accepted");

    // The port opens after the start-up step has read the settings (3 s), tried once a second.
    QTRY_VERIFY2_WITH_TIMEOUT(service.hasOpen(pty.slavePath()), service.diagnostics().constData(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(rawMode(pty), 5000);

    const QList<QByteArray> lines{
        serialLine("POT ", "021", "0304400001"), serialLine("PIN ", "022", "0304400002"),
        serialLine("POT ", "023", "0304400003"), serialLine("ALB ", "024", "0304400004")};
    QList<QByteArray> numbers;
    for (const QByteArray& line : lines) {
        numbers << line.mid(46, 16).trimmed();
        // One line at a time: each completed line is one arrival, handed on as a whole.
        QVERIFY(pty.send(line + "\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(raw.received().contains(numbers.last()), 10000);
    }

    // Queued as link 1: the monitor sees each record once with its date stamp, not moved.
    for (const QByteArray& line : lines)
        QTRY_COMPARE_WITH_TIMEOUT(occurrences(monitor.received(), expectedRecordMessage(line, 1)),
                                  qsizetype(1), 15000);
    // Stored in the main system's month file and in both SQL tables, in the order received.
    QTRY_COMPARE_WITH_TIMEOUT(monthFileCounts(home.file(todayMonthFile(QStringLiteral("tk.mdb"))),
                                              hidden.MonthFileDbPassword, numbers),
                              std::optional<QList<int>>(QList<int>(numbers.size(), 1)), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(clusterSelect("select smdr9 from tk order by id", {}),
                              std::optional<QList<QByteArray>>(numbers), 5000);
    QCOMPARE(clusterSelect("select smdr6 from " + monthTable(0) + " order by id", {}),
             std::optional<QList<QByteArray>>(QList<QByteArray>{"021", "022", "023", "024"}));

    // Port 5000 and the buffered port get each line once; outgoing lines exactly as received.
    QTRY_COMPARE_WITH_TIMEOUT(buffered.received().count("\r\n"), qsizetype(lines.size()), 10000);
    for (const PortClient* client : {&raw, &buffered}) {
        QCOMPARE(client->received().count("\r\n"), qsizetype(lines.size()));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QCOMPARE(occurrences(client->received(), numbers.at(i)), qsizetype(1));
            if (lines.at(i).mid(3, 4) != "PIN ")
                QCOMPARE(occurrences(client->received(), lines.at(i) + "\r\n"), qsizetype(1));
        }
    }

    QVERIFY2(service.stop(10000, &error), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestSystemSerial)
#include "tst_system_serial.moc"
