#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

class QProcess;

namespace rufwerk {

// How one call to the service manager ended.
enum class ServiceOutcome {
    Done,         // probe: the unit is known; start/stop: the manager carried the request out
    NotInstalled, // probe: the manager does not know the unit
    Refused,      // start/stop: systemctl said no (no right, unit failed, not installed, ...)
    Unreachable,  // the manager could not be asked: no systemctl, no running systemd, garbage reply
    TimedOut,     // no answer within the bound; the call was abandoned
};

// The outcome of one call and, when systemctl said why it failed, its first line.
struct ServiceAnswer {
    ServiceOutcome outcome = ServiceOutcome::Done;
    QString reason;
};

// The console's door to the service manager: probe, start and stop of the collector's systemd
// unit through systemctl (RUFWERK_SYSTEMCTL overrides its path, as for the collector's installer).
// Every call runs asynchronously and answers through its reply once, on the event loop; a call
// that has not ended within the bound is killed and answers TimedOut. Calls never prompt for a
// password: a refused start or stop answers Refused with systemctl's reason. Start answers Done
// once the unit runs; stop once the unit's stop job has ended, so a start right after it finds
// the service stopped rather than stopping. Destroying the object abandons running calls without
// answering them.
class ServiceControl final : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(const ServiceAnswer&)>;

    static constexpr std::chrono::milliseconds kDefaultBound{20000};
    // The unit "rufwerk_svc -install" writes for the service "rufwerk TK".
    static constexpr const char* kUnitName = "rufwerk-tk.service";

    explicit ServiceControl(QObject* parent = nullptr);
    ~ServiceControl() override;

    [[nodiscard]] static QString systemctlPath();
    void setBound(std::chrono::milliseconds bound) { m_bound = bound; }

    // Whether the unit is known to the service manager (it has a unit file).
    void probe(Reply reply);
    void startService(Reply reply);
    void stopService(Reply reply);

private:
    using Interpret =
        std::function<ServiceAnswer(int exitCode, const QByteArray& out, const QByteArray& err)>;
    void run(const QStringList& arguments, Interpret interpret, Reply reply);

    std::chrono::milliseconds m_bound = kDefaultBound;
    QList<QProcess*> m_running;
};

} // namespace rufwerk
