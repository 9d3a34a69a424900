/*
 * Helpers for whole-program tests that run the real service. ServiceProcess starts rufwerk_svc,
 * waits until it handles SIGTERM and listens on all four fixed ports, and stops it with SIGTERM;
 * startWhenPortsFree wraps that start in a wait for free ports. PortClient collects everything a
 * port sends. The remaining functions build what the record queue, the monitor and the month files
 * should hold, and prepare or query the test cluster through SqlServerClient with the login from
 * the PG* environment variables.
 */
#include "ServiceRig.h"

#include "CryptText.h"
#include "SqlCipherShell.h"
#include "TestSupport.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <sys/prctl.h>

namespace rufwerk::test {

namespace {

QByteArray env(const char* name)
{
    // An unset variable and an empty one both give an empty array, and the callers treat both as
    // missing.
    return qgetenv(name);
}

} // namespace

bool servicePortsFree(int waitMs, QString* error)
{
    // One deadline covers all rounds, and each round probes every port again, since a port freed
    // earlier can be taken again meanwhile.
    QDeadlineTimer deadline(waitMs);
    for (;;) {
        quint16 busy = 0;
        for (const quint16 port : kServicePorts) {
            // The probe closes its listener when it goes out of scope at the end of each pass, so
            // the check itself holds no port.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::Any, port)) {
                busy = port;
                break;
            }
        }
        if (busy == 0)
            return true;
        // The port named is the first busy one of the last round, in the order of kServicePorts.
        if (deadline.hasExpired()) {
            *error = QStringLiteral("port %1 is in use by another program").arg(busy);
            return false;
        }
        QTest::qWait(250);
    }
}

ServiceProcess::ServiceProcess(QString home) : m_home(std::move(home))
{
    // Standard output and error arrive on one channel, so diagnostics() gets both with a single
    // readAll.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

ServiceProcess::~ServiceProcess()
{
    // SIGKILL ends the process even while it is busy, and up to 5 s is waited so its ports are
    // free again.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ServiceProcess::start(QString* error)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The service gets the whole parent environment plus its program folder and the event log path
    // that eventLog() reads back.
    environment.insert(QStringLiteral("RUFWERK_HOME"), m_home);
    environment.insert(QStringLiteral("RUFWERK_EVENTLOG_FILE"), m_home + QStringLiteral("/eventlog.txt"));
    m_process.setProcessEnvironment(environment);
    // A test ended from outside (ctest's timeout, the Qt Test watchdog) runs no destructor: the
    // service must not outlive it and keep the fixed ports from every later run.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(binDir() + QStringLiteral("/rufwerk_svc"), {});
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("rufwerk_svc did not start: ") + m_process.errorString();
        return false;
    }
    QDeadlineTimer deadline(15000);
    // Polled every 10 ms for up to 15 s; a process that exits meanwhile fails at once instead of
    // waiting out the deadline.
    while (!catchesSignal(m_process.processId(), SIGTERM)) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running) {
            *error = QStringLiteral("rufwerk_svc never took over SIGTERM");
            return false;
        }
        QTest::qWait(10);
    }
    // Clients must reach this process, not another program on the same fixed ports. The listeners
    // open as soon as the requests are taken over; a process that has none by the start-up step
    // (3 s, which takes the saved queue back) is ended before it gets there.
    deadline.setRemainingTime(2500);
    // The 2.5 s budget is shared by all four ports in turn, not given to each; a port that already
    // listens passes without waiting.
    for (const quint16 port : kServicePorts) {
        while (!listensOn(port)) {
            if (deadline.hasExpired() || m_process.state() != QProcess::Running) {
                *error = QStringLiteral("rufwerk_svc does not listen on port %1 (another program has it?)")
                             .arg(port);
                // Out of the way at once, so it holds no port that another run is waiting for.
                m_process.kill();
                m_process.waitForFinished(5000);
                return false;
            }
            QTest::qWait(20);
        }
    }
    return true;
}

bool ServiceProcess::stop(int timeoutMs, QString* error)
{
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    // Polling with qWait instead of blocking in waitForFinished keeps the event loop, and with it
    // the test's sockets, running meanwhile.
    QDeadlineTimer deadline(timeoutMs);
    while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    if (m_process.state() != QProcess::NotRunning) {
        *error = QStringLiteral("rufwerk_svc did not end after SIGTERM");
        return false;
    }
    // A process that ended on a signal, or with a nonzero code, counts as failed even though it
    // stopped.
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0) {
        *error = QStringLiteral("rufwerk_svc ended with status %1, code %2")
                     .arg(int(m_process.exitStatus()))
                     .arg(m_process.exitCode());
        return false;
    }
    return true;
}

bool ServiceProcess::hasOpen(const QString& path) const
{
    // canonicalFilePath resolves links in the given path, so it compares with the real paths the
    // /proc fd links point to; a path that does not exist gives an empty string.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(m_process.processId()));
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target)
            return true;
    return false;
}

bool ServiceProcess::listensOn(quint16 port) const
{
    return processListensOn(m_process.processId(), port);
}

QByteArray ServiceProcess::eventLog() const
{
    QFile file(m_home + QStringLiteral("/eventlog.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray ServiceProcess::diagnostics()
{
    // readAll empties the process channel, so the output is collected in m_output and each call
    // shows everything written since the start.
    m_output += m_process.readAll();
    return "event log:\n" + eventLog() + "output:\n" + m_output;
}

bool startWhenPortsFree(ServiceProcess& service, QString* error)
{
    // Up to three rounds, each waiting up to 60 s for free ports; a start that fails because
    // another program took a port in between gets another round, and *error keeps the last reason.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (servicePortsFree(60000, error) && service.start(error))
            return true;
    }
    return false;
}

bool PortClient::connectTo(quint16 port, int timeoutMs)
{
    // Cleared once per call, not per attempt; each attempt builds a new socket, so a failed
    // attempt leaves nothing behind.
    m_received.clear();
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        m_socket = std::make_unique<QTcpSocket>();
        // The socket is the context of the connection, so the handler goes away with the socket it
        // reads from when a later attempt or close() replaces it.
        QObject::connect(m_socket.get(), &QIODevice::readyRead, m_socket.get(),
                         [this] { m_received += m_socket->readAll(); });
        m_socket->connectToHost(QHostAddress::LocalHost, port);
        // Each attempt waits at most 500 ms and then pauses 50 ms, so the overall timeout can be
        // overrun by about one attempt.
        if (m_socket->waitForConnected(500)) {
            m_localPort = m_socket->localPort();
            return true;
        }
        m_socket.reset();
        QTest::qWait(50);
    }
    return false;
}

void PortClient::close()
{
    if (!m_socket)
        return;
    // What the peer sent before it went is taken in first; a peer still there gets a short moment.
    m_received += m_socket->readAll();
    QDeadlineTimer deadline(1000);
    while (m_socket->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired() &&
           m_socket->waitForReadyRead(100))
        m_received += m_socket->readAll();
    m_received += m_socket->readAll();
    // The readyRead handler is detached before close, so nothing more is appended while the socket
    // is being torn down.
    m_socket->disconnect();
    m_socket->close();
    m_socket.reset();
}

QList<QByteArray> linkStatusFlags(const QByteArray& monitorText)
{
    QList<QByteArray> flags;
    for (const QByteArray& line : monitorText.split('\n'))
        if (line.startsWith("LAN_S ") && line.size() >= 6 + 11)
            flags.append(line.mid(6, 11));
    return flags;
}

QByteArray expectedQueuedRest(const QByteArray& sentLine, int link)
{
    QByteArray rest = '*' + sentLine.trimmed();
    // Index 3 of the rest follows the '*'; with the 8-byte date stamp in front of it, that is
    // column 12. Link 1 gets a blank, link 2 'B', link 3 'C', and so on up to 'J' for link 10.
    rest[3] = link == 1 ? ' ' : char('B' + link - 2); // column 12 of the whole line
    return rest;
}

QList<QByteArray> withoutStamps(const QList<QByteArray>& queuedLines)
{
    QList<QByteArray> rests;
    for (const QByteArray& line : queuedLines)
        rests << (stampDate(line) ? line.mid(8) : line);
    return rests;
}

qsizetype recordMessageCount(const QByteArray& monitorText, const QByteArray& sentLine, int link)
{
    const QByteArray head = "SMDR_" + QByteArray::number(link);
    // Monitor lines end in CRLF, and splitting on LF leaves the CR behind, so the expected rest
    // carries it too.
    const QByteArray rest = expectedQueuedRest(sentLine, link) + '\r';
    qsizetype n = 0;
    for (const QByteArray& line : monitorText.split('\n')) {
        // A line counts only when the link head is followed at once by an 8-byte date stamp and
        // then exactly by the queued rest.
        if (line.startsWith(head) && stampDate(line.mid(head.size())) && line.mid(head.size() + 8) == rest)
            ++n;
    }
    return n;
}

QStringList monthFilesOf(const QList<QDate>& months, const QString& baseName)
{
    QStringList files;
    for (const QDate& month : months)
        files << month.toString(QStringLiteral("MMyyyy")) + baseName;
    return files;
}

QByteArray monthTableOf(const QDate& month)
{
    // The day count runs from 30 Dec 1899 to the first of the month; for January 2000 that is 2 +
    // 36524 = 36526, giving "mo36526".
    return "mo" + QByteArray::number(QDate(1899, 12, 30).daysTo(QDate(month.year(), month.month(), 1)));
}

std::optional<QList<int>> monthFileCounts(const QStringList& files, const QByteArray& password,
                                          const QList<QByteArray>& texts)
{
    // Stays empty until some file opens, so a run where no file opened is told apart from one
    // where every count is 0.
    std::optional<QList<int>> counts;
    for (const QString& file : files) {
        if (!QFile::exists(file))
            continue;
        const auto rows = monthFileRows(file, password);
        if (!rows)
            continue;
        if (!counts)
            counts = QList<int>(texts.size(), 0);
        for (const auto& row : *rows)
            for (qsizetype i = 0; i < texts.size(); ++i)
                if (!row.isEmpty() && row.first().contains(texts.at(i)))
                    ++(*counts)[i];
    }
    return counts;
}

QByteArray clusterServerText()
{
    return env("PGHOST") + ',' + env("PGPORT");
}

SqlLogin clusterAdminLogin(const QByteArray& database)
{
    return SqlLogin{clusterServerText(), env("PGUSER"), env("PGPASSWORD"), database};
}

bool prepareServiceDatabase(const QByteArray& role, const QByteArray& password,
                            const QList<QByteArray>& dropTables, QString* error)
{
    // Checked first, so a run outside the test cluster fails with this reason instead of a
    // connection error.
    if (env("PGHOST").isEmpty() || env("PGPORT").isEmpty()) {
        *error = QStringLiteral(
            "PGHOST and PGPORT are not set: run the tests inside pg_virtualenv (scripts/test)");
        return false;
    }
    SqlError sqlError;
    // Without PGDATABASE, the admin connection goes to the postgres database.
    const QByteArray defaultDb = env("PGDATABASE").isEmpty() ? QByteArray("postgres") : env("PGDATABASE");
    auto server = SqlServerClient::open(clusterAdminLogin(defaultDb), &sqlError);
    if (!server) {
        *error = QStringLiteral("cannot reach the test cluster: ") + sqlError.message;
        return false;
    }
    // Each failure names the step together with the message of the last SQL call, which is the one
    // that failed.
    const auto fail = [&](const QByteArray& what) {
        *error = QString::fromLatin1(what) + QStringLiteral(": ") + sqlError.message;
        return false;
    };
    const auto existing = server->selectColumn("select datname from pg_database where datname = $1",
                                               {kSqlDatabaseName}, &sqlError);
    if (!existing)
        return fail("looking for the database");
    // The database is created only when the lookup returned no row; an existing database keeps its
    // contents.
    if (existing->isEmpty() &&
        !server->execute("create database kalvora_db1 encoding 'UTF8' template template0", {}, &sqlError))
        return fail("create database");
    const auto roles =
        server->selectColumn("select rolname from pg_roles where rolname = $1", {role}, &sqlError);
    if (!roles)
        return fail("looking for the role");
    const QByteArray quotedRole = server->quoteIdentifier(role);
    if (roles->isEmpty() && !server->execute("create role " + quotedRole + " login", {}, &sqlError))
        return fail("create role");
    // The password goes in as a string literal with each single quote doubled, so it's becomes
    // it''s.
    QByteArray literal = password;
    literal.replace('\'', "''");
    // Runs on every call, so an existing role also gets login and the new password.
    if (!server->execute("alter role " + quotedRole + " login password '" + literal + "'", {}, &sqlError) ||
        !server->execute("grant connect on database kalvora_db1 to " + quotedRole, {}, &sqlError))
        return fail("setting up the role");

    // A second connection, to the service's database itself, because schema grants and table drops
    // act only on the connected database.
    auto db = SqlServerClient::open(clusterAdminLogin(kSqlDatabaseName), &sqlError);
    if (!db)
        return fail("opening kalvora_db1");
    if (!db->execute("grant create, usage on schema public to " + quotedRole, {}, &sqlError))
        return fail("grant on schema public");
    for (const QByteArray& table : dropTables)
        if (!db->execute("drop table if exists " + db->quoteIdentifier(table), {}, &sqlError))
            return fail("drop table " + table);
    return true;
}

std::optional<QList<QByteArray>> clusterSelect(const QByteArray& sql, const QList<QByteArray>& params)
{
    // Any connect or query failure gives nullopt, and no reason is kept.
    const auto client = SqlServerClient::open(clusterAdminLogin(kSqlDatabaseName));
    if (!client)
        return std::nullopt;
    return client->selectColumn(sql, params);
}

std::optional<QByteArray> pickStorablePassword(const QByteArray& cipherKey)
{
    const auto blankOrQuote = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '"' || c == '\'';
    };
    // Candidates differ in every position: a fixed part would meet the same key bytes every time.
    static constexpr char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // With the fixed seed, the same key yields the same password on every run.
    QRandomGenerator generator(4728);
    for (int n = 0; n < 10000; ++n) {
        QByteArray candidate;
        for (int i = 0; i < 10; ++i)
            candidate += kAlphabet[generator.bounded(int(sizeof kAlphabet) - 1)];
        const QByteArray stored = CryptText(candidate, cipherKey, kCryptEncode);
        // Rejects stored forms that would not fit one settings line: CR, LF or NUL anywhere, an
        // '=', or a blank or quote at either end.
        if (stored.isEmpty() || stored.contains('\r') || stored.contains('\n') || stored.contains('\0') ||
            stored.contains('=') || blankOrQuote(stored.front()) || blankOrQuote(stored.back()))
            continue;
        // The stored form must also decode back to the candidate, so a form that does not
        // round-trip is skipped as well.
        if (CryptText(stored, cipherKey, 0) == candidate)
            return candidate;
    }
    // After 10000 candidates without a fit, there is no password.
    return std::nullopt;
}

} // namespace rufwerk::test
