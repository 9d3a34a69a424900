// The process is killed (SIGKILL: no handler runs, nothing is saved) at several moments and
// started again: before its start-up step, while the pump stores lines and the buffer hands out
// chunks, in the middle of its own stop, while it writes "buffer.dat". What must survive: every line the
// telephone system handed over is stored, in order, exactly once, except that a line being stored when the
// process died may be stored once more; every chunk of the main system reaches the port-6000 client in order,
// the same way. Each kill is shown to have landed where its name says, by what it left in the folder.
#include "ServiceRun.h"
#include "TestSupport.h"
#include "forward/ChunkFile.h"
#include "records/RecordJournal.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTcpSocket>
#include <QTest>
#include <csignal>
#include <memory>
#include <sys/stat.h>

using namespace rufwerk;

namespace {

// The call numbers in the order they were seen (stored, or received on port 6000).
QList<int> callsIn(const QList<QByteArray>& texts, int lastCall)
{
    QList<int> calls;
    for (const QByteArray& text : texts)
        for (int n = 1; n <= lastCall; ++n)
            if (text.contains(test::numberOf(n)))
                calls << n;
    return calls;
}

// Whether calls holds 1 to lastCall in order, each once, except for at most maxRepeats runs that
// repeat the calls just before them (what was in hand when the process died).
bool inOrderOnce(const QList<int>& calls, int lastCall, int maxRepeats, QString* why)
{
    int next = 1;
    int repeats = 0;
    int repeating = 0; // the call the current repeat run should show next, 0 outside a run
    for (const int call : calls) {
        if (call == next && repeating == 0) {
            ++next;
            continue;
        }
        if (repeating != 0 && call == repeating) {
            repeating = call + 1 == next ? 0 : call + 1;
            continue;
        }
        if (repeating == 0 && call < next) {
            ++repeats;
            repeating = call + 1 == next ? 0 : call + 1;
            continue;
        }
        *why = QStringLiteral("call %1 where %2 was due").arg(call).arg(repeating ? repeating : next);
        return false;
    }
    if (next != lastCall + 1) {
        *why = QStringLiteral("calls from %1 on never came").arg(next);
        return false;
    }
    if (repeats > maxRepeats) {
        *why = QStringLiteral("%1 repeats, at most %2 allowed").arg(repeats).arg(maxRepeats);
        return false;
    }
    return true;
}

// Each kill may leave one line stored (or one chunk sent) twice, never more: a run that stored
// everything again from the first call would pass inOrderOnce's run count.
bool atMostOneRepeatPerKill(const QList<int>& calls, int lastCall, int kills, QString* why)
{
    if (calls.size() <= lastCall + kills)
        return true;
    *why = QStringLiteral("%1 rows for %2 calls, at most one more per kill (%3)")
               .arg(calls.size())
               .arg(lastCall)
               .arg(kills);
    return false;
}

// The inode of a file, 0 when there is none: a file rewritten through the atomic write gets a new one.
ino_t inodeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

QString shown(const QList<int>& calls)
{
    QStringList parts;
    for (const int call : calls)
        parts << QString::number(call);
    return parts.join(QLatin1Char(' '));
}

// A client of port 6000 that keeps what every connection brought, across restarts of the service.
class BufferedClient final {
public:
    BufferedClient()
    {
        QObject::connect(&m_socket, &QIODevice::readyRead, [this] { m_received += m_socket.readAll(); });
    }
    bool connectToService(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            m_received += m_socket.readAll();
            m_socket.abort();
            m_socket.connectToHost(QHostAddress::LocalHost, 6000);
            if (m_socket.waitForConnected(1000))
                return true;
            QTest::qWait(100);
        }
        return false;
    }
    [[nodiscard]] const QByteArray& received() const { return m_received; }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

} // namespace

class TestFaultCrash final : public QObject {
    Q_OBJECT
private slots:
    void killedAtAnyMomentLosesNothing();
    void killedWhileWritingTheBufferFile();

private:
    // Starts the service on the program folder and waits until its monitor port answers.
    bool startService(const test::ProgramFolder& home);
    // SIGKILL, and the wait until the process is gone.
    bool killService();
    // Sends calls from..to, each in an arrival of its own.
    void sendCalls(int from, int to);

    test::SimulatedPbx m_pbx;
    test::ProgramFolder m_home;
    test::ProgramFolder m_logs;
    std::unique_ptr<test::ServiceRun> m_service;
    std::unique_ptr<test::MonitorClient> m_monitor;
    QByteArray m_earlierMonitorText; // what the monitors of the runs before the current one got
    BufferedClient m_buffered;
};

bool TestFaultCrash::startService(const test::ProgramFolder& home)
{
    m_service = std::make_unique<test::ServiceRun>(home.path(), m_logs.file(QStringLiteral("eventlog.txt")));
    if (m_monitor)
        m_earlierMonitorText += m_monitor->received();
    m_monitor = std::make_unique<test::MonitorClient>();
    return m_service->start() && m_monitor->connectToService(10000);
}

bool TestFaultCrash::killService()
{
    ::kill(static_cast<pid_t>(m_service->pid()), SIGKILL);
    QDeadlineTimer deadline(10000);
    while (m_service->running() && !deadline.hasExpired())
        QTest::qWait(10);
    return !m_service->running();
}

void TestFaultCrash::sendCalls(int from, int to)
{
    for (int n = from; n <= to; ++n) {
        m_pbx.sendLine(test::numberedLine(n));
        QTest::qWait(5); // lets the line leave on its own, so each is a chunk of its own
    }
}

void TestFaultCrash::killedAtAnyMomentLosesNothing()
{
    constexpr int kCalls = 40;
    QVERIFY(test::prepareNetworkHome(m_home, m_pbx.port()));
    QVERIFY(m_home.write(QStringLiteral("rufwerk.ini"),
                         test::networkSettings(m_pbx.port()).replace("buffer=0", "buffer=1")));
    int killsWithWorkInHand = 0;

    // A burst far larger than the pump takes (two lines a second), with nobody on port 6000.
    QVERIFY(startService(m_home));
    QVERIFY(m_pbx.waitForConnections(1, 20000));
    sendCalls(1, kCalls / 2);
    // While the pump works.
    QTRY_VERIFY_WITH_TIMEOUT(m_monitor->hasRecord(3), 20000);
    QVERIFY(killService());
    ++killsWithWorkInHand;
    // The pump had lines left to store.
    const QString journal = m_home.file(QStringLiteral("queue.jnl"));
    QVERIFY(!RecordJournal::read(journal).items.isEmpty());

    // Before the start-up step (3 s after the start): nothing has been put back yet. The kill comes
    // as soon as the process runs; the start-up step would have rewritten the journal (a new file).
    const ino_t journalBefore = inodeOf(journal);
    const QByteArray journalBytes = m_home.read(QStringLiteral("queue.jnl"));
    m_service =
        std::make_unique<test::ServiceRun>(m_home.path(), m_logs.file(QStringLiteral("eventlog.txt")));
    QVERIFY(m_service->start());
    QVERIFY(killService());
    QCOMPARE(inodeOf(journal), journalBefore);
    QCOMPARE(m_home.read(QStringLiteral("queue.jnl")), journalBytes);

    // While the pump works and the buffer hands chunks to a client, with more calls arriving.
    QVERIFY(startService(m_home));
    QVERIFY(m_buffered.connectToService(10000));
    QVERIFY(m_pbx.waitForConnections(1, 20000));
    sendCalls(kCalls / 2 + 1, kCalls);
    QTRY_VERIFY_WITH_TIMEOUT(m_monitor->received().count("SMDR_") >= 4, 20000);
    QVERIFY(killService());
    ++killsWithWorkInHand;
    QVERIFY(!RecordJournal::read(journal).items.isEmpty());

    // In the middle of its own stop: the saves of "buffer.dat" and "queue.dat".
    QVERIFY(startService(m_home));
    QVERIFY(m_buffered.connectToService(10000));
    QTRY_VERIFY_WITH_TIMEOUT(m_monitor->received().count("SMDR_") >= 2, 20000);
    ::kill(static_cast<pid_t>(m_service->pid()), SIGTERM);
    QTest::qWait(1);
    QVERIFY(killService());
    ++killsWithWorkInHand;
    // The stop had not come to its end, which saves "queue.dat" and then removes the journal.
    QVERIFY(QFile::exists(journal));

    // The last run drains everything and stops as a service does.
    QVERIFY(startService(m_home));
    QVERIFY(m_buffered.connectToService(10000));
    QTRY_VERIFY_WITH_TIMEOUT(m_monitor->hasRecord(kCalls), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(m_buffered.received().contains(test::numberOf(kCalls)), 30000);
    QVERIFY(m_service->stop());

    const auto rows = test::mainMonthFileRows(m_home.path(), m_earlierMonitorText + m_monitor->received());
    QVERIFY(rows);
    const QList<int> stored = callsIn(*rows, kCalls);
    QString why;
    QVERIFY2(inOrderOnce(stored, kCalls, killsWithWorkInHand, &why),
             qPrintable(why + QStringLiteral(": ") + shown(stored)));
    QVERIFY2(atMostOneRepeatPerKill(stored, kCalls, killsWithWorkInHand, &why),
             qPrintable(why + QStringLiteral(": ") + shown(stored)));
    const QList<int> forwarded = callsIn(m_buffered.received().split('\n'), kCalls);
    QVERIFY2(inOrderOnce(forwarded, kCalls, killsWithWorkInHand, &why),
             qPrintable(why + QStringLiteral(": ") + shown(forwarded)));
    QVERIFY2(atMostOneRepeatPerKill(forwarded, kCalls, killsWithWorkInHand, &why),
             qPrintable(why + QStringLiteral(": ") + shown(forwarded)));
}

void TestFaultCrash::killedWhileWritingTheBufferFile()
{
    // So many chunks that writing them takes long enough to be caught in the middle. The save is
    // the one the 60-second timer makes every ten minutes; the stop makes it too, so the stop is
    // where it is caught here.
    QList<QByteArray> old;
    for (int i = 0; i < 300000; ++i)
        old << "old chunk " + QByteArray::number(i) + "\r\n";
    test::ProgramFolder home;
    QVERIFY(test::prepareNetworkHome(home, m_pbx.port()));
    QVERIFY(home.write(QStringLiteral("rufwerk.ini"),
                       test::networkSettings(m_pbx.port()).replace("buffer=0", "buffer=1")));
    QVERIFY(writeChunkFile(home.file(QStringLiteral("buffer.dat")), old));

    QVERIFY(startService(home));
    QVERIFY(m_pbx.waitForConnections(1, 20000)); // well past the load of the buffer, 2 s after start
    QByteArray sent;
    for (int n = 1; n <= 3; ++n)
        sent += test::numberedLine(n) + "\r\n";
    sendCalls(1, 3);
    QTRY_VERIFY_WITH_TIMEOUT(m_monitor->hasRecord(3), 20000);

    ::kill(static_cast<pid_t>(m_service->pid()), SIGTERM);
    const QStringList temporary{QStringLiteral("buffer.dat.tmp-*")};
    QDeadlineTimer deadline(10000);
    bool caught = false;
    while (!caught && m_service->running() && !deadline.hasExpired())
        caught = !QDir(home.path()).entryList(temporary, QDir::Files).isEmpty();
    QVERIFY(killService());
    QVERIFY2(caught, "the write of buffer.dat was over before it could be seen");
    // The kill came inside the write: its temporary file is still there.
    QVERIFY2(!QDir(home.path()).entryList(temporary, QDir::Files).isEmpty(),
             "the write of buffer.dat had ended before the kill");

    // The next run has every chunk: the old ones and those of the three calls, in order.
    QVERIFY(startService(home));
    QVERIFY(m_pbx.waitForConnections(1, 20000));
    QVERIFY(m_service->stop(60000));
    const ChunkFileContent kept = readChunkFile(home.file(QStringLiteral("buffer.dat")));
    QCOMPARE(kept.status, ChunkFileStatus::Ok);
    QCOMPARE(kept.chunks.mid(0, old.size()), old);
    QCOMPARE(kept.chunks.mid(old.size()).join(), sent);
}

QTEST_GUILESS_MAIN(TestFaultCrash)
#include "tst_fault_crash.moc"
