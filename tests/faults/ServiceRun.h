#pragma once

// What the fault tests share: the real collector process in a program folder of the test's own, a
// monitor client on port 4728, print lines that can be told apart, and looks into the month files.

#include "SimulatedPbx.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTcpSocket>
#include <optional>

namespace rufwerk::test {

// Memory bounds of a damaged but healthy service, set near what they guard. The damage can fill
// only bounded buffers: up to 4 MiB unsent to a client that does not read, 64 KiB of unfinished
// line per link, 64 KiB pieces of what a client sends, the record queue's lines. Kept data of the
// damage itself (the flood, the 32 MiB forwarded, 10 MiB of junk) would pass them.
//
// kRssGrowthBoundKiB: how far the resident memory may grow over the service's own figure once it
// is up, linked and has stored a record (taken in the same run, so what the machine's libraries
// cost does not count). Measured on an 8-core EPYC: +4.7 MiB for the flooding client and the
// one that never reads, +0.3 MiB for the junk; +8.2 to +8.4 MiB for the flooding client when the
// machine was busy with other builds and tests (the allocator keeps more freed pieces then). 12 MiB
// leaves room for that and is still far below the 32 MiB that keeping the smallest part of the
// damage (the data forwarded) would add. kRssPerClientKiB: what each connected client adds
// (its socket, notifier and buffers; measured about 7 KiB). kIdleRssBoundKiB: the resident memory of
// a service that took no data at all (idle 21 MiB measured; 30 MiB is the idle goal).
//
// A sanitizer build keeps shadow memory (an eighth of what the program touches) and redzones around
// every block, and holds freed blocks in a quarantine before reusing them, which ServiceRun limits
// to kQuarantineMiB for the service; its growth bounds are three times the plain ones plus the
// quarantine, its idle bound its own idle figure and a few MiB. Measured there: idle 60 to 64 MiB;
// +27 MiB for the flooding client, +15 MiB for the junk, +23 MiB for a thousand monitors.
#ifdef RUFWERK_SANITIZED
inline constexpr qint64 kQuarantineMiB = 16;
inline constexpr qint64 kRssGrowthBoundKiB = (3 * 12 + kQuarantineMiB) * 1024;
inline constexpr qint64 kRssPerClientKiB = 3 * 12;
inline constexpr qint64 kIdleRssBoundKiB = 72 * 1024;
#else
inline constexpr qint64 kRssGrowthBoundKiB = 12 * 1024;
inline constexpr qint64 kRssPerClientKiB = 12;
inline constexpr qint64 kIdleRssBoundKiB = 30 * 1024;
#endif

// The settings of a main system on the simulated telephone system, plus any further lines.
[[nodiscard]] QByteArray networkSettings(quint16 pbxPort, const QByteArray& more = {});
// A program folder with the installed files the service needs and network settings for the port.
[[nodiscard]] bool prepareNetworkHome(const ProgramFolder& home, quint16 pbxPort);

// The print line of call number n: its dialled number "0305550" + n (zero-padded to four digits)
// tells it apart from every other.
[[nodiscard]] QByteArray numberedLine(int n);
[[nodiscard]] QByteArray numberOf(int n);

// The real rufwerk_svc with RUFWERK_HOME and RUFWERK_EVENTLOG_FILE set (and RUFWERK_SERVICE_HOME
// when the service's own folder lies apart).
class ServiceRun final {
public:
    struct Options {
        // Runs the program as the user nobody (root ignores file permissions).
        bool asNobody = false;
        // The soft limit of open files the process starts with; 0 keeps the test's own.
        quint64 openFilesSoftLimit = 0;
        // The hard limit of open files (the service raises its soft limit to it); 0 keeps the test's own.
        quint64 openFilesHardLimit = 0;
        // The service's own folder; empty: the program folder is that too.
        QString serviceHome = {};
    };

    ServiceRun(QString home, QString eventLogFile, Options options);
    ServiceRun(QString home, QString eventLogFile)
        : ServiceRun(std::move(home), std::move(eventLogFile), Options{})
    {
    }
    ~ServiceRun();
    ServiceRun(const ServiceRun&) = delete;
    ServiceRun& operator=(const ServiceRun&) = delete;

    [[nodiscard]] bool start();
    [[nodiscard]] bool running() const { return m_process.state() == QProcess::Running; }
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }
    // Resident memory in KiB from /proc, nothing when the process is gone.
    [[nodiscard]] std::optional<qint64> rssKiB() const;
    // A service Stop: SIGTERM, then the wait for a normal end with code 0.
    [[nodiscard]] bool stop(int timeoutMs = 10000);
    [[nodiscard]] QByteArray output();

private:
    QString m_home;
    QString m_eventLog;
    Options m_options;
    QProcess m_process;
    QByteArray m_output;
};

// A monitor of port 4728 on 127.0.0.1 that reads everything it is sent.
class MonitorClient final : public QObject {
    Q_OBJECT
public:
    explicit MonitorClient(QObject* parent = nullptr);
    // Connects, retrying until the service listens; false when it never does.
    bool connectToService(int timeoutMs);
    [[nodiscard]] bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    [[nodiscard]] const QByteArray& received() const { return m_received; }
    // Whether the record message of call n has arrived.
    [[nodiscard]] bool hasRecord(int n) const;
    [[nodiscard]] int linkStatusCount() const { return static_cast<int>(m_received.count("LAN_S ")); }
    // The last link-status message received, without CR LF.
    [[nodiscard]] QByteArray lastLinkStatus() const;
    QTcpSocket& socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

// Every row of that month's file of the main system, each row's eight fields joined by tabs;
// nothing when the file is missing or does not open with the month-file password.
[[nodiscard]] std::optional<QList<QByteArray>> mainMonthFileRows(const QString& home, const QDate& month);
// The same for every month that the date stamps of the record messages in the monitor text name
// (a run may cross a month's end; see recordMonths), oldest month first; nothing when none opens.
[[nodiscard]] std::optional<QList<QByteArray>> mainMonthFileRows(const QString& home,
                                                                 const QByteArray& monitorText);
// How many rows of the list hold call n.
[[nodiscard]] int rowsWithRecord(const QList<QByteArray>& rows, int n);

} // namespace rufwerk::test
