#pragma once

// What the whole-program tests share: the real rufwerk_svc in a temporary program folder, clients
// of its fixed listening ports, the month files read through the query shell and the call
// tables read from the test cluster.

#include "SqlServerClient.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QDate>
#include <QDeadlineTimer>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>
#include <memory>
#include <optional>

namespace rufwerk::test {

// The four fixed ports of the service, in the order monitor, raw main system, raw ACD, buffered.
inline constexpr quint16 kServicePorts[] = {4728, 5000, 5001, 6000};

// Whether no other program holds one of the service's ports (the service listens on all interfaces,
// so a test that ran into someone else's listener would read the wrong program). The busy port is
// named in *error. Waits up to waitMs for another run of the service to end.
[[nodiscard]] bool servicePortsFree(int waitMs, QString* error);

// The real binary, started with RUFWERK_HOME on the program folder and its event log in
// "eventlog.txt" there.
class ServiceProcess final {
public:
    explicit ServiceProcess(QString home);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Starts the binary and waits until it handles SIGTERM itself (before that a stop request would
    // end it without saving anything) and listens on its four ports.
    [[nodiscard]] bool start(QString* error);
    // Sends SIGTERM and waits for the process to end on its own; true when it ended with code 0.
    [[nodiscard]] bool stop(int timeoutMs, QString* error);
    [[nodiscard]] bool running() const { return m_process.state() == QProcess::Running; }
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }
    // Whether the process has the file open (its /proc fd links), e.g. the serial device.
    [[nodiscard]] bool hasOpen(const QString& path) const;
    // Whether this process is the one listening on the port (not another program that took it).
    [[nodiscard]] bool listensOn(quint16 port) const;
    // The event log so far, and what the process wrote to its standard channels, for failure messages.
    [[nodiscard]] QByteArray eventLog() const;
    [[nodiscard]] QByteArray diagnostics();

private:
    QString m_home;
    QProcess m_process;
    QByteArray m_output;
};

// Starts the service once its ports are free; tries again when another program took one of them
// in between. False with the reason in *error.
[[nodiscard]] bool startWhenPortsFree(ServiceProcess& service, QString* error);

// A client of one of the service's ports on 127.0.0.1 that keeps everything it receives.
class PortClient final {
public:
    PortClient() = default;
    PortClient(const PortClient&) = delete;
    PortClient& operator=(const PortClient&) = delete;

    // Tries until the port accepts or the time is up (the listeners come up with the process).
    // Starts with nothing received.
    [[nodiscard]] bool connectTo(quint16 port, int timeoutMs);
    void close();
    [[nodiscard]] bool connected() const
    {
        return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
    }
    [[nodiscard]] const QByteArray& received() const { return m_received; }
    // The client's own port of its last connection (kept after close), 0 before any.
    [[nodiscard]] quint16 localPort() const { return m_localPort; }

private:
    quint16 m_localPort = 0;
    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_received;
};

// Reads value() until it equals expected or timeoutMs of real time have passed, letting the event
// loop run in between, and gives the last value read for the caller's comparison. For checks that
// start the query shell or query the cluster: QTRY_* count their timeout in polling steps, which
// such checks stretch many times over.
template <typename Read, typename Value>
auto settled(Read value, const Value& expected, int timeoutMs) -> decltype(value())
{
    QDeadlineTimer deadline(timeoutMs);
    auto current = value();
    while (!(current == expected) && !deadline.hasExpired()) {
        QTest::qWait(100);
        current = value();
    }
    return current;
}

// The link flags (eleven "1"/"0") of every link-status message in the monitor text, in order.
[[nodiscard]] QList<QByteArray> linkStatusFlags(const QByteArray& monitorText);

// A run may cross midnight or a month end, so nothing below compares against today's date: the
// date stamps that the records carry ("dd.MM.yy" before the "*") say which days they came on.

// A record line (as the telephone system sent it, without line end) of link 1 to 10 as the record
// queue holds it after its date stamp: "*" and the line without its outer blanks, with the link
// letter at column 12 of the whole line.
[[nodiscard]] QByteArray expectedQueuedRest(const QByteArray& sentLine, int link);
// The queued lines without their date stamps; a line without a date stamp stays whole, so it
// matches nothing expected.
[[nodiscard]] QList<QByteArray> withoutStamps(const QList<QByteArray>& queuedLines);

// How many lines of the monitor text are the record message of this line on this link
// ("SMDR_", the link, a date stamp and the queued rest).
[[nodiscard]] qsizetype recordMessageCount(const QByteArray& monitorText, const QByteArray& sentLine,
                                           int link);

// The month file names of those months for a base name ("tk.mdb", "tk.001", ...).
[[nodiscard]] QStringList monthFilesOf(const QList<QDate>& months, const QString& baseName);
// The month table of that month ("mo" and the day number of its first day).
[[nodiscard]] QByteArray monthTableOf(const QDate& month);

// How often each text occurs in daten1 of the rows of the month files, added up; nothing when none
// of them opens (missing, or not readable with the password).
[[nodiscard]] std::optional<QList<int>> monthFileCounts(const QStringList& files, const QByteArray& password,
                                                        const QList<QByteArray>& texts);

// The test cluster of pg_virtualenv (PGHOST, PGPORT, PGUSER, PGPASSWORD) as "host,port".
[[nodiscard]] QByteArray clusterServerText();
[[nodiscard]] SqlLogin clusterAdminLogin(const QByteArray& database);

// Prepares kalvora_db1 for a run of the service under its own login role: creates the database
// when missing, (re)sets the role with the password, grants what the service needs and drops the
// given tables so the service creates them itself. False with the reason in *error.
[[nodiscard]] bool prepareServiceDatabase(const QByteArray& role, const QByteArray& password,
                                          const QList<QByteArray>& dropTables, QString* error);

// The first column of a query on kalvora_db1 as the cluster's superuser; nothing on failure.
[[nodiscard]] std::optional<QList<QByteArray>> clusterSelect(const QByteArray& sql,
                                                             const QList<QByteArray>& params);

// A password for the service's login whose stored form (CryptText with the cipher key) fits on one
// line of the settings file: no CR, LF or NUL, no "=" and no blank at either end.
[[nodiscard]] std::optional<QByteArray> pickStorablePassword(const QByteArray& cipherKey);

} // namespace rufwerk::test
