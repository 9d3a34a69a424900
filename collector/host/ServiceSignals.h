#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace rufwerk {

// The service manager's requests arrive as signals: SIGTERM (and SIGINT, for a run in a terminal)
// is Stop, SIGTSTP Pause, SIGCONT Continue (not the one the manager sends along with a stop), SIGHUP
// a control request. The signal handler only writes the signal number into a pipe; the requests
// are delivered in the event loop, one at a time like every other event.
class ServiceSignals final : public QObject {
    Q_OBJECT
public:
    explicit ServiceSignals(QObject* parent = nullptr);
    ~ServiceSignals() override;

    // False (with the reason) when the pipe or a handler cannot be set up.
    [[nodiscard]] bool install(QString* error);

signals:
    void stopRequested();
    void pauseRequested();
    void continueRequested();
    void controlRequested(qint32 code);

private:
    void drain();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace rufwerk
