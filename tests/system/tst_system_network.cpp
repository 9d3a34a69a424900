// The real rufwerk_svc with its main telephone system on TCP: records and the ACD stream from two
// simulated systems on loopback, two branch systems from the branch table, both storages (month
// files and the test cluster) and every listening port. The slots run in order on one service and
// build on each other: start, traffic, a lost and returning telephone system, stop with work
// pending and a second start.
#include "CryptText.h"
#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "HiddenValues.h"
#include "ServiceRig.h"
#include "SimulatedPbx.h"
#include "TestSupport.h"
#include "core/ChunkFile.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTest>
#include <memory>

using namespace rufwerk;
using namespace rufwerk::test;

namespace {

const QByteArray kRole = "rufwerk_system_run";

// The link flags of links 1 to 11: main (1), both branches (2, 3) and ACD (11) up / only branch 1
// up, with the main system's two links and branch 2 gone.
const QByteArray kAllUp = "11100000001";
const QByteArray kOnlyBranch1 = "01000000000";

// The month table of this month (or the next), which the start of the service creates.
QByteArray monthTable(int offset)
{
    return monthTableOf(QDate::currentDate().addMonths(offset));
}

Call call(const QByteArray& type, const QByteArray& line, const QByteArray& number)
{
    Call c;
    c.type = type;
    c.line = line;
    c.number = number;
    const bool incoming = type == "IVIN" || type == "PIN " || type == "ITRS";
    c.ringOrCharge = incoming ? QByteArray("0:20") : QByteArray("1.25");
    return c;
}

// n print lines of the six record types in turn, with numbers prefix + 0001, 0002, ... (from
// firstNumber) and line numbers from firstLine on.
QList<QByteArray> callLines(const QByteArray& prefix, int firstNumber, int n, int firstLine)
{
    static const QByteArray types[] = {"IVOT", "IVIN", "POT ", "PIN ", "ITRS", "ALB "};
    QList<QByteArray> lines;
    for (int i = 0; i < n; ++i) {
        const QByteArray number = prefix + QByteArray::number(firstNumber + i).rightJustified(4, '0');
        const QByteArray line = QByteArray::number((firstLine + i) % 1000).rightJustified(3, '0');
        lines << printLine(call(types[i % 6], line, number));
    }
    return lines;
}

QByteArray numberOf(const QByteArray& printed)
{
    return printed.mid(46, 16).trimmed();
}

QList<QByteArray> numbersOf(const QList<QByteArray>& lines)
{
    QList<QByteArray> numbers;
    for (const QByteArray& line : lines)
        numbers << numberOf(line);
    return numbers;
}

QByteArray joined(const QList<QByteArray>& lines)
{
    QByteArray text;
    for (const QByteArray& line : lines)
        text += line + "\r\n";
    return text;
}

qsizetype occurrences(const QByteArray& haystack, const QByteArray& needle)
{
    qsizetype n = 0;
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1))
        ++n;
    return n;
}

} // namespace

class TestSystemNetwork final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void startsAndConnectsEveryLink();
    void recordsReachFilesTablesAndClients();
    void lostSystemsAreReconnectedWithinTheNextTicks();
    void stopWithWorkPendingThenStartLosesNothing();

private:
    // The months the records seen by the monitors so far came in.
    [[nodiscard]] QList<QDate> months() const
    {
        return recordMonths(m_earlierMonitor + m_monitor.received());
    }
    // Everything the month files of a base name hold for these numbers, each counted.
    [[nodiscard]] QList<int> counts(const QString& base, const QList<QByteArray>& numbers) const
    {
        QStringList files;
        for (const QString& name : monthFilesOf(months(), base))
            files << m_home.file(name);
        return monthFileCounts(files, m_hidden.MonthFileDbPassword, numbers)
            .value_or(QList<int>(numbers.size(), -1));
    }
    [[nodiscard]] QList<QByteArray> tkNumbers() const
    {
        return clusterSelect("select smdr9 from tk order by id", {}).value_or(QList<QByteArray>{"<no tk>"});
    }
    [[nodiscard]] QList<QByteArray> monthTableLines() const
    {
        std::optional<QList<QByteArray>> lines;
        for (const QDate& month : months()) {
            if (const auto rows =
                    clusterSelect("select smdr6 from " + monthTableOf(month) + " order by id", {}))
                lines = lines.value_or(QList<QByteArray>{}) + *rows;
        }
        return lines.value_or(QList<QByteArray>{"<no month table>"});
    }
    void connectClients();
    // Sends each chunk and waits until the port-5000 client has it, so every chunk arrives on its own.
    bool sendMainChunks(const QList<QByteArray>& chunks);

    // Each step builds on the ones before; after a failed step the rest would only wait out their
    // timeouts.
    bool m_stepFailed = false;

    HiddenValues m_hidden = HiddenValues::build();
    ProgramFolder m_home;
    std::unique_ptr<ServiceProcess> m_service;
    SimulatedPbx m_main;
    SimulatedPbx m_acd;
    SimulatedPbx m_branch1;
    SimulatedPbx m_branch2;

    PortClient m_monitor;
    PortClient m_raw;
    PortClient m_rawAcd;
    PortClient m_buffered[2];

    // What was sent so far, for the checks after the restart.
    QList<QByteArray> m_mainLines;
    QList<QByteArray> m_branch1Lines;
    QList<QByteArray> m_branch2Lines;
    QByteArray m_mainSent;
    // What the monitor received before the service was stopped and started again.
    QByteArray m_earlierMonitor;
};

void TestSystemNetwork::initTestCase()
{
    QString error;
    QVERIFY(m_main.listening() && m_acd.listening() && m_branch1.listening() && m_branch2.listening());

    const std::optional<QByteArray> password = pickStorablePassword(m_hidden.CipherKey);
    QVERIFY2(password, "no test password has a stored form that fits the settings file");
    QVERIFY2(prepareServiceDatabase(kRole, *password, {"tk", monthTable(0), monthTable(1)}, &error),
             qPrintable(error));

    for (const char* name : {"stadat.mdb", "Carrier1.mdb", "mdb.bin"})
        QVERIFY2(m_home.copyInstalled(QString::fromLatin1(name)), name);
    const EmbeddedDb stadat(m_home.file(QStringLiteral("stadat.mdb")), m_hidden.StadatDbPassword,
                            stadatSchema());
    const QStringList columns{QStringLiteral("name1"), QStringLiteral("benname"), QStringLiteral("pw"),
                              QStringLiteral("aktiv")};
    QVERIFY2(stadat.appendRow(QStringLiteral("Niederlassung"), columns,
                              {"Filiale Nord", "127.0.0.1", QByteArray::number(m_branch1.port()), "1"},
                              &error),
             qPrintable(error));
    QVERIFY2(stadat.appendRow(QStringLiteral("Niederlassung"), columns,
                              {"Filiale Sued", "127.0.0.1", QByteArray::number(m_branch2.port()), "1"},
                              &error),
             qPrintable(error));

    const QByteArray ini =
        "[Einstellungen]\r\ncom=0\r\nPBX_IP=127.0.0.1\r\nKVR_Port=" + QByteArray::number(m_main.port()) +
        "\r\nACD_Port=" + QByteArray::number(m_acd.port()) +
        "\r\nbuffer=1\r\npelvanto=0\r\n[MSSQL]\r\nSQL_Server=" + clusterServerText() +
        "\r\nSQL_Ben=" + kRole + "\r\nSQL_PW=" + CryptText(*password, m_hidden.CipherKey, kCryptEncode) +
        "\r\nsql_mode=2\r\n[EinstellungenDB]\r\ndbClear=60\r\n";
    QVERIFY(m_home.write(QStringLiteral("rufwerk.ini"), ini));
}

void TestSystemNetwork::cleanupTestCase()
{
    if (m_service && m_service->running()) {
        QString error;
        if (!m_service->stop(10000, &error))
            qWarning("%s", qPrintable(error));
    }
}

void TestSystemNetwork::init()
{
    if (m_stepFailed)
        QFAIL("an earlier step failed");
}

void TestSystemNetwork::cleanup()
{
    m_stepFailed = m_stepFailed || QTest::currentTestFailed();
}

void TestSystemNetwork::connectClients()
{
    QVERIFY2(m_monitor.connectTo(4728, 10000), "monitor port 4728 never accepted");
    QVERIFY2(m_raw.connectTo(5000, 10000), "port 5000 never accepted");
    QVERIFY2(m_rawAcd.connectTo(5001, 10000), "port 5001 never accepted");
    for (PortClient& client : m_buffered)
        QVERIFY2(client.connectTo(6000, 10000), "port 6000 never accepted");
}

bool TestSystemNetwork::sendMainChunks(const QList<QByteArray>& chunks)
{
    for (const QByteArray& chunk : chunks) {
        m_mainSent += chunk;
        m_main.send(chunk);
        QDeadlineTimer deadline(10000);
        while (!m_raw.received().endsWith(m_mainSent) && !deadline.hasExpired())
            QTest::qWait(10);
        if (!m_raw.received().endsWith(m_mainSent))
            return false;
    }
    return true;
}

void TestSystemNetwork::startsAndConnectsEveryLink()
{
    m_service = std::make_unique<ServiceProcess>(m_home.path());
    QString error;
    QVERIFY2(startWhenPortsFree(*m_service, &error), qPrintable(error));
    connectClients();
    if (QTest::currentTestFailed())
        return;

    // The links open on the reconnect tick 5 s after the start-up step.
    QVERIFY2(m_main.waitForConnections(1, 20000), m_service->diagnostics().constData());
    QVERIFY(m_acd.waitForConnections(1, 10000));
    QVERIFY(m_branch1.waitForConnections(1, 10000));
    QVERIFY(m_branch2.waitForConnections(1, 10000));
    QTRY_VERIFY2_WITH_TIMEOUT(linkStatusFlags(m_monitor.received()).contains(kAllUp),
                              m_monitor.received().right(400).constData(), 15000);
    // Before the links were up the monitor saw them all down.
    QCOMPARE(linkStatusFlags(m_monitor.received()).first(), QByteArray("00000000000"));
}

void TestSystemNetwork::recordsReachFilesTablesAndClients()
{
    QVERIFY(m_service && m_service->running());
    m_mainLines = callLines("03011", 1, 4, 101);
    m_branch1Lines = callLines("03022", 1, 2, 201);
    m_branch2Lines = callLines("03033", 1, 2, 301);
    const QList<QByteArray> mainChunks{joined(m_mainLines.mid(0, 2)), joined(m_mainLines.mid(2, 2))};
    const QList<QByteArray> acdChunks{"ACD 01 queue 1 waiting 2\r\n", "ACD 02 agent 0815 free\r\n"};

    QVERIFY(sendMainChunks(mainChunks));
    for (const QByteArray& chunk : acdChunks) {
        m_acd.send(chunk);
        QTRY_VERIFY_WITH_TIMEOUT(m_rawAcd.received().endsWith(chunk), 10000);
    }
    m_branch1.send(joined(m_branch1Lines));
    m_branch2.send(joined(m_branch2Lines));

    // The pump takes one line per 500 ms; the monitor sees each record once, tagged with its link.
    struct Expected {
        QList<QByteArray> lines;
        int link;
        QString base;
    };
    const QList<Expected> systems{{m_mainLines, 1, QStringLiteral("tk.mdb")},
                                  {m_branch1Lines, 2, QStringLiteral("tk.001")},
                                  {m_branch2Lines, 3, QStringLiteral("tk.002")}};
    for (const Expected& system : systems)
        for (const QByteArray& line : system.lines)
            QTRY_COMPARE_WITH_TIMEOUT(recordMessageCount(m_monitor.received(), line, system.link),
                                      qsizetype(1), 20000);

    // Each record is in the month file of its own link only.
    for (const Expected& system : systems) {
        const QList<QByteArray> numbers = numbersOf(system.lines);
        for (const Expected& other : systems) {
            const QList<int> expected(numbers.size(), &other == &system ? 1 : 0);
            QCOMPARE(settled([&] { return counts(other.base, numbers); }, expected, 5000), expected);
        }
    }

    // Only the main system's records go to the SQL tables: one row in tk and one in the month table.
    QCOMPARE(settled([&] { return tkNumbers(); }, numbersOf(m_mainLines), 5000), numbersOf(m_mainLines));
    QCOMPARE(monthTableLines(), (QList<QByteArray>{"101", "102", "103", "104"}));

    // Raw copies: port 5000 the main system's text, 5001 the ACD text, both as sent; the monitor
    // gets the ACD chunks tagged.
    QCOMPARE(m_raw.received(), m_mainSent);
    QCOMPARE(m_rawAcd.received(), acdChunks.join());
    for (const QByteArray& chunk : acdChunks)
        QCOMPARE(occurrences(m_monitor.received(), "ACD _1" + chunk), qsizetype(1));

    // Buffered copies: each chunk of the main system goes to exactly one of the port-6000 clients.
    QTRY_COMPARE_WITH_TIMEOUT(m_buffered[0].received().size() + m_buffered[1].received().size(),
                              m_mainSent.size(), 10000);
    for (const QByteArray& chunk : mainChunks)
        QCOMPARE(occurrences(m_buffered[0].received(), chunk) + occurrences(m_buffered[1].received(), chunk),
                 qsizetype(1));
}

void TestSystemNetwork::lostSystemsAreReconnectedWithinTheNextTicks()
{
    QVERIFY(m_service && m_service->running());
    qsizetype mark = m_monitor.received().size();
    m_main.drop();
    m_acd.drop();
    m_branch2.drop();
    // The next link status (every 5 s) shows the three links down and branch 1 still up.
    QTRY_VERIFY2_WITH_TIMEOUT(linkStatusFlags(m_monitor.received().mid(mark)).contains(kOnlyBranch1),
                              m_monitor.received().mid(mark).constData(), 12000);

    QVERIFY(m_main.restore() && m_acd.restore() && m_branch2.restore());
    // Reconnect ticks come every 5 s: two of them are ample.
    QVERIFY(m_main.waitForConnections(1, 12000));
    QVERIFY(m_acd.waitForConnections(1, 12000));
    QVERIFY(m_branch2.waitForConnections(1, 12000));
    mark = m_monitor.received().size();
    QTRY_VERIFY_WITH_TIMEOUT(linkStatusFlags(m_monitor.received().mid(mark)).contains(kAllUp), 12000);

    // The returned links carry records again.
    const QList<QByteArray> mainAgain = callLines("03011", 5, 1, 105);
    const QList<QByteArray> branchAgain = callLines("03033", 3, 1, 303);
    QVERIFY(sendMainChunks({joined(mainAgain)}));
    m_branch2.send(joined(branchAgain));
    m_mainLines += mainAgain;
    m_branch2Lines += branchAgain;
    const QList<int> once{1};
    QCOMPARE(settled([&] { return counts(QStringLiteral("tk.mdb"), numbersOf(mainAgain)); }, once, 15000),
             once);
    QCOMPARE(settled([&] { return counts(QStringLiteral("tk.002"), numbersOf(branchAgain)); }, once, 15000),
             once);
    const QByteArray acdAgain = "ACD 03 queue 1 waiting 0\r\n";
    m_acd.send(acdAgain);
    QTRY_VERIFY_WITH_TIMEOUT(m_rawAcd.received().endsWith(acdAgain), 10000);
}

void TestSystemNetwork::stopWithWorkPendingThenStartLosesNothing()
{
    QVERIFY(m_service && m_service->running());
    // Everything buffered so far has been handed out; with no port-6000 client the next chunks stay.
    QTRY_COMPARE_WITH_TIMEOUT(m_buffered[0].received().size() + m_buffered[1].received().size(),
                              m_mainSent.size(), 10000);
    for (PortClient& client : m_buffered)
        client.close();
    // The new chunks come once the service has seen both clients go (it holds neither connection
    // any more): a chunk handed to a client on its way out would be lost to the comparison below.
    QTRY_VERIFY_WITH_TIMEOUT(!processHoldsConnection(m_service->pid(), 6000, m_buffered[0].localPort()) &&
                                 !processHoldsConnection(m_service->pid(), 6000, m_buffered[1].localPort()),
                             10000);

    // Far more lines than the pump (two a second) takes before the stop.
    const QList<QByteArray> mainPending = callLines("03011", 101, 24, 401);
    const QList<QByteArray> branchPending = callLines("03022", 101, 4, 501);
    const QList<QByteArray> pendingChunks{joined(mainPending.mid(0, 8)), joined(mainPending.mid(8, 8)),
                                          joined(mainPending.mid(16, 8))};
    // The branch lines go first; the main chunks, each awaited on port 5000, give them time to arrive.
    m_branch1.send(joined(branchPending));
    QVERIFY(sendMainChunks(pendingChunks));
    m_mainLines += mainPending;
    m_branch1Lines += branchPending;

    QString error;
    QVERIFY2(m_service->stop(10000, &error), qPrintable(error));
    m_monitor.close();
    m_earlierMonitor = m_monitor.received();
    m_raw.close();
    m_rawAcd.close();
    QCOMPARE(m_raw.received(), m_mainSent);

    // The stop came with work pending and kept it: the lines not yet stored, in their order, and
    // every chunk not yet handed out.
    const QList<int> mainStored = counts(QStringLiteral("tk.mdb"), numbersOf(mainPending));
    const QList<int> branchStored = counts(QStringLiteral("tk.001"), numbersOf(branchPending));
    QVERIFY2(mainStored.contains(0), "the pump took every line before the stop: nothing was queued");
    QList<QByteArray> stillQueued;
    for (qsizetype i = 0; i < branchPending.size(); ++i)
        if (branchStored.at(i) == 0)
            stillQueued << expectedQueuedRest(branchPending.at(i), 2);
    for (qsizetype i = 0; i < mainPending.size(); ++i)
        if (mainStored.at(i) == 0)
            stillQueued << expectedQueuedRest(mainPending.at(i), 1);
    QCOMPARE(withoutStamps(readChunkFile(m_home.file(QStringLiteral("queue.dat"))).chunks), stillQueued);
    QCOMPARE(readChunkFile(m_home.file(QStringLiteral("buffer.dat"))).chunks, pendingChunks);

    m_service = std::make_unique<ServiceProcess>(m_home.path());
    QVERIFY2(startWhenPortsFree(*m_service, &error), qPrintable(error));
    QVERIFY2(m_monitor.connectTo(4728, 10000), "monitor port 4728 never accepted after the restart");
    for (PortClient& client : m_buffered)
        QVERIFY2(client.connectTo(6000, 10000), "port 6000 never accepted after the restart");

    // Every record sent in this whole run ends up in its month file exactly once.
    const QList<QByteArray> mainNumbers = numbersOf(m_mainLines);
    const QList<int> mainOnce(mainNumbers.size(), 1);
    QCOMPARE(settled([&] { return counts(QStringLiteral("tk.mdb"), mainNumbers); }, mainOnce, 60000),
             mainOnce);
    const QList<QByteArray> branch1Numbers = numbersOf(m_branch1Lines);
    const QList<int> branch1Once(branch1Numbers.size(), 1);
    QCOMPARE(settled([&] { return counts(QStringLiteral("tk.001"), branch1Numbers); }, branch1Once, 10000),
             branch1Once);
    const QList<QByteArray> branch2Numbers = numbersOf(m_branch2Lines);
    QCOMPARE(counts(QStringLiteral("tk.002"), branch2Numbers), QList<int>(branch2Numbers.size(), 1));
    // ... and the main system's in tk and in the month table once each, in the order sent.
    QCOMPARE(settled([&] { return tkNumbers(); }, mainNumbers, 5000), mainNumbers);
    QList<QByteArray> mainLineNumbers;
    for (const QByteArray& line : m_mainLines)
        mainLineNumbers << line.mid(15, 3);
    QCOMPARE(monthTableLines(), mainLineNumbers);
    // The saved lines were taken back once: a later start cannot bring them a second time.
    QVERIFY(!QFileInfo::exists(m_home.file(QStringLiteral("queue.dat"))));

    // Each pending record reached a monitor once: before the stop or after the start (the message
    // follows the storing, so the last one may still be on its way).
    for (const QByteArray& line : mainPending)
        QTRY_VERIFY2_WITH_TIMEOUT(recordMessageCount(m_earlierMonitor + m_monitor.received(), line, 1) == 1,
                                  line.constData(), 5000);
    for (const QByteArray& line : branchPending)
        QTRY_VERIFY2_WITH_TIMEOUT(recordMessageCount(m_earlierMonitor + m_monitor.received(), line, 2) == 1,
                                  line.constData(), 5000);

    // The chunks buffered across the stop reach the port-6000 clients, each exactly once.
    qsizetype pendingSize = 0;
    for (const QByteArray& chunk : pendingChunks)
        pendingSize += chunk.size();
    QTRY_COMPARE_WITH_TIMEOUT(m_buffered[0].received().size() + m_buffered[1].received().size(), pendingSize,
                              10000);
    for (const QByteArray& chunk : pendingChunks)
        QCOMPARE(occurrences(m_buffered[0].received(), chunk) + occurrences(m_buffered[1].received(), chunk),
                 qsizetype(1));

    QVERIFY2(m_service->stop(10000, &error), qPrintable(error));
    // Nothing is left over for the next start.
    QCOMPARE(readChunkFile(m_home.file(QStringLiteral("queue.dat"))).chunks, QList<QByteArray>());
    QCOMPARE(readChunkFile(m_home.file(QStringLiteral("buffer.dat"))).chunks, QList<QByteArray>());
    // Lost and returning telephone systems, stops and starts are no errors: both runs logged nothing.
    QCOMPARE(m_service->eventLog(), QByteArray());
}

QTEST_GUILESS_MAIN(TestSystemNetwork)
#include "tst_system_network.moc"
