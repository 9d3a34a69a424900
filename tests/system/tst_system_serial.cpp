// The real rufwerk_svc with its main telephone system on a serial port: a pty linked as "com1" in
// the program folder, print lines in the own serial layout or the Siemens layout, both storages and
// the listening ports.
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
#include <utility>

using namespace rufwerk;
using namespace rufwerk::test;

namespace {

const QByteArray kRole = "rufwerk_system_run";

QByteArray monthTable(int offset)
{
    return monthTableOf(QDate::currentDate().addMonths(offset));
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

// A Siemens print line (80 columns): direction "1" incoming, "2" outgoing at column 76.
QByteArray siemensLine(const QByteArray& direction, const QByteArray& lineNumber, const QByteArray& number)
{
    QByteArray line(80, ' ');
    const QList<std::pair<int, QByteArray>> fields{{1, "05.03.24"}, {9, "10:15"},     {18, lineNumber},
                                                   {22, "2201"},    {31, "00:01:00"}, {39, number},
                                                   {70, " 0,12"},   {76, direction}};
    for (const auto& [column, value] : fields)
        line.replace(column - 1, value.size(), value);
    return line;
}

// The monitor lines of link 1 that carry the text.
qsizetype recordMessagesWith(const QByteArray& monitorText, const QByteArray& text)
{
    qsizetype n = 0;
    for (const QByteArray& line : monitorText.split('\n'))
        if (line.startsWith("SMDR_1") && stampDate(line.mid(6)) && line.contains(text))
            ++n;
    return n;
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
    void initTestCase();
    void recordsFromTheSerialPortReachFilesTablesAndClients_data();
    void recordsFromTheSerialPortReachFilesTablesAndClients();

private:
    HiddenValues m_hidden = HiddenValues::build();
    QByteArray m_password;
};

void TestSystemSerial::initTestCase()
{
    const std::optional<QByteArray> password = pickStorablePassword(m_hidden.CipherKey);
    QVERIFY2(password, "no test password has a stored form that fits the settings file");
    m_password = *password;
}

void TestSystemSerial::recordsFromTheSerialPortReachFilesTablesAndClients_data()
{
    QTest::addColumn<QByteArray>("comMode");
    QTest::addColumn<QList<QByteArray>>("lines");       // as the telephone system sends them, without CR LF
    QTest::addColumn<QList<QByteArray>>("lineNumbers"); // of each record, as the month table gets it
    QTest::addColumn<bool>("ownLayout");

    QTest::newRow("own layout (com=1)")
        << QByteArray("1")
        << QList<QByteArray>{serialLine("POT ", "021", "0304400001"), serialLine("PIN ", "022", "0304400002"),
                             serialLine("POT ", "023", "0304400003"), serialLine("ALB ", "024", "0304400004")}
        << QList<QByteArray>{"021", "022", "023", "024"} << true;
    QTest::newRow("Siemens layout (com=49)")
        << QByteArray("49")
        << QList<QByteArray>{siemensLine("2", "031", "0305500001"), siemensLine("1", "032", "0305500002"),
                             siemensLine("2", "033", "0305500003")}
        << QList<QByteArray>{"031", "032", "033"} << false;
}

void TestSystemSerial::recordsFromTheSerialPortReachFilesTablesAndClients()
{
    QFETCH(QByteArray, comMode);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QList<QByteArray>, lineNumbers);
    QFETCH(bool, ownLayout);

    QString error;
    QVERIFY2(prepareServiceDatabase(kRole, m_password, {"tk", monthTable(0), monthTable(1)}, &error),
             qPrintable(error));
    ProgramFolder home;
    for (const char* name : {"stadat.mdb", "Carrier1.mdb", "mdb.bin"})
        QVERIFY2(home.copyInstalled(QString::fromLatin1(name)), name);
    Pty pty;
    QVERIFY(pty.isValid());
    QVERIFY(pty.linkAs(home.path(), 1));
    QVERIFY(home.write(
        QStringLiteral("rufwerk.ini"),
        "[Einstellungen]\r\ncom=" + comMode +
            "\r\nCom_port=1\r\nCom_speed=9600\r\nCom_paritaet=n\r\n"
            "Com_datenbit=8\r\nCom_stopbit=1\r\nCom_protokoll=0\r\nbuffer=1\r\n[MSSQL]\r\nSQL_Server=" +
            clusterServerText() + "\r\nSQL_Ben=" + kRole +
            "\r\nSQL_PW=" + CryptText(m_password, m_hidden.CipherKey, kCryptEncode) + "\r\nsql_mode=2\r\n"));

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

    QList<QByteArray> numbers;
    for (const QByteArray& line : lines) {
        numbers << (ownLayout ? line.mid(46, 16) : line.mid(38, 18)).trimmed();
        // One line at a time: each completed line is one arrival, handed on as a whole.
        QVERIFY(pty.send(line + "\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(raw.received().contains(numbers.last()), 10000);
    }

    // Queued as link 1: the monitor sees each record once with its date stamp; a line of the own
    // layout exactly as it came.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QTRY_COMPARE_WITH_TIMEOUT(recordMessagesWith(monitor.received(), numbers.at(i)), qsizetype(1), 15000);
        if (ownLayout)
            QCOMPARE(recordMessageCount(monitor.received(), lines.at(i), 1), qsizetype(1));
    }
    // Stored in the main system's month file and in both SQL tables, in the order received.
    const std::optional<QList<int>> once(QList<int>(numbers.size(), 1));
    const QList<QDate> months = recordMonths(monitor.received());
    QStringList monthFiles;
    for (const QString& name : monthFilesOf(months, QStringLiteral("tk.mdb")))
        monthFiles << home.file(name);
    QCOMPARE(settled([&] { return monthFileCounts(monthFiles, m_hidden.MonthFileDbPassword, numbers); }, once,
                     5000),
             once);
    const std::optional<QList<QByteArray>> inOrder(numbers);
    QCOMPARE(settled([&] { return clusterSelect("select smdr9 from tk order by id", {}); }, inOrder, 5000),
             inOrder);
    QList<QByteArray> monthTableLines;
    for (const QDate& month : months)
        monthTableLines += clusterSelect("select smdr6 from " + monthTableOf(month) + " order by id", {})
                               .value_or(QList<QByteArray>{});
    QCOMPARE(monthTableLines, lineNumbers);

    // Port 5000 and the buffered port get each line once: a Siemens line and an outgoing line of
    // the own layout exactly as received (an incoming one has its line number moved).
    QTRY_COMPARE_WITH_TIMEOUT(buffered.received().count("\r\n"), qsizetype(lines.size()), 10000);
    for (const PortClient* client : {&raw, &buffered}) {
        QCOMPARE(client->received().count("\r\n"), qsizetype(lines.size()));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QCOMPARE(occurrences(client->received(), numbers.at(i)), qsizetype(1));
            if (!ownLayout || lines.at(i).mid(3, 4) != "PIN ")
                QCOMPARE(occurrences(client->received(), lines.at(i) + "\r\n"), qsizetype(1));
        }
    }

    QVERIFY2(service.stop(10000, &error), qPrintable(error));
    QCOMPARE(service.eventLog(), QByteArray());
}

QTEST_GUILESS_MAIN(TestSystemSerial)
#include "tst_system_serial.moc"
