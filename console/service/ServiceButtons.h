#pragma once

#include <QObject>
#include <memory>

namespace rufwerk {

class Monitor;
class ServiceControl;
class ServiceSequencer;

// The service buttons of the main window.
void connectServiceControl(Monitor& monitor);

// The handlers. The service commands and probes run one after another without blocking the
// window; each ends with ServiceButtons::sequenceEnded.
void Command4_InstallService(Monitor& monitor);
void Command5_UninstallService(Monitor& monitor);
void Timer2_Timer(Monitor& monitor);
void sevTabStrip1_CheckService(Monitor& monitor);

// What connectServiceControl attaches to the main window (a child named "ServiceButtons").
class ServiceButtons final : public QObject {
    Q_OBJECT
public:
    explicit ServiceButtons(Monitor& monitor);
    ~ServiceButtons() override;

    [[nodiscard]] static ServiceButtons* of(Monitor& monitor);

    ServiceControl& control() { return *m_control; }
    ServiceSequencer& sequencer() { return *m_sequencer; }

signals:
    // A service command or probe has run to its end.
    void sequenceEnded();
    // The install or uninstall program has ended (or could not be started); report is what it said.
    void serviceProgramEnded(const QString& report);

private:
    class Surface;
    ServiceControl* m_control = nullptr;
    std::unique_ptr<Surface> m_surface;
    std::unique_ptr<ServiceSequencer> m_sequencer;
};

} // namespace rufwerk
