#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <optional>

namespace rufwerk::bench {

// Where the built programs and installed files are: RUFWERK_BIN_DIR, else this build's bin folder.
[[nodiscard]] QString binDir();

// What /proc shows of a process at one moment.
struct ProcessSample {
    double cpuSeconds = 0; // user + system time so far
    qint64 rssKiB = 0;     // VmRSS
    qint64 peakRssKiB = 0; // VmHWM
};

[[nodiscard]] std::optional<ProcessSample> sampleProcess(qint64 pid);

// The settings of one run; the main system and its ACD stream are loopback ports of the benchmark.
struct RunSettings {
    quint16 mainPort = 0;
    quint16 acdPort = 0;
    bool buffer = false;
};

// The real rufwerk_svc in a temporary program folder with the installed database files, month files
// only (no SQL server), its event log in the folder. Stopped with SIGTERM like a service Stop.
class ServiceRun final {
public:
    ServiceRun();
    ~ServiceRun();

    [[nodiscard]] QString folder() const { return m_folder.path(); }
    [[nodiscard]] QString file(const QString& name) const { return m_folder.file(name); }
    [[nodiscard]] bool prepare(const RunSettings& settings, QString* error);
    [[nodiscard]] bool start(QString* error);
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }
    [[nodiscard]] bool running() const { return m_process.state() == QProcess::Running; }
    [[nodiscard]] std::optional<ProcessSample> sample() const { return sampleProcess(pid()); }
    // Stops the service as a Stop request does; false when it did not end within 15 s.
    bool stop();
    [[nodiscard]] QByteArray eventLog() const { return m_folder.read(QStringLiteral("eventlog.txt")); }

private:
    test::ProgramFolder m_folder;
    QProcess m_process;
};

// The service's fixed ports must be free, or a second service (or a test run) would spoil the figures.
[[nodiscard]] bool servicePortsFree(QString* busy);

// Runs the event loop for ms milliseconds.
void waitMs(int ms);
// n distinct print lines of the network layout, each with CR LF; line i carries the number first + i.
[[nodiscard]] QByteArray printLines(int n, int first = 0);
// The number carried by a print line from printLines, or -1.
[[nodiscard]] int lineNumberOf(const QByteArray& text);

// CPU model, core count and load average, for the result lines.
[[nodiscard]] QString describeMachine();

// Runs the event loop until done() or the time is up; returns done().
template <typename F> bool waitUntil(F done, int timeoutMs)
{
    for (int waited = 0; !done(); waited += 20) {
        if (waited >= timeoutMs)
            return false;
        waitMs(20);
    }
    return true;
}

} // namespace rufwerk::bench
