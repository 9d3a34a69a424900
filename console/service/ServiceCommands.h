#pragma once

#include "service/ServiceControl.h"

#include <QString>
#include <array>
#include <deque>
#include <functional>
#include <vector>

namespace rufwerk {

// The two status labels the service buttons write to.
enum class StatusLabel { Label1, Label12 };

// The failure texts of the status labels: "kein Dienst installiert" and "Dienst gestoppt".
enum class StatusText { NoService, Stopped };

// What the service buttons and the probe touch on the main window. The window implements it; the
// sequences below are plain functions over it.
class ServiceButtonSurface {
public:
    virtual ~ServiceButtonSurface() = default;
    virtual void savePbxSettings() = 0;
    virtual void setStatusText(StatusLabel label, const QString& text) = 0;
    virtual void whitenPortBoxes() = 0;                 // sevText2 and sevText3
    virtual void whitenBranchRows() = 0;                // every row of sevGrid1
    virtual void setUninstallEnabled(bool enabled) = 0; // Command5
    // The text as it stands, or through the language file.
    [[nodiscard]] virtual QString statusText(StatusText text, bool translated) = 0;
};

enum class ServiceMethod { Start, Stop };

// One row of the table of service-command buttons.
struct ServiceCommand {
    const char* handler; // the handler's name, e.g. "Command1_StartService"
    const char* button;  // object name of its button
    enum class First { Nothing, EmptyLabel1, WhitenPorts } first;
    std::vector<ServiceMethod> methods;
    enum class Last { Nothing, WhitenPortsAndRows } last;
    StatusLabel label;
    StatusText failureText;
    bool translated; // failure text through GetLangText
};

// The seven buttons, in handler-name order of their buttons: Command1, 2, 3, 10, 12, 13, 14.
[[nodiscard]] const std::array<ServiceCommand, 7>& serviceCommands();

// Who probes: the start-up timer shows the failure text translated, a tab change untranslated.
enum class ProbeCaller { Timer2, TabChange };

// Runs service commands and probes one after another, each to its end before the next begins, as
// the clicks arrive; the window stays responsive meanwhile. Each sequence reports through
// finished (may be empty) when it has ended.
class ServiceSequencer final {
public:
    ServiceSequencer(ServiceControl& control, ServiceButtonSurface& surface);

    // First step, settings saved, the unit probed as the bind; on success the methods in order,
    // their results not examined, then the last step; a failed bind, an unreachable manager or a
    // passed bound gives the button's failure text in its label instead.
    void runCommand(const ServiceCommand& command, std::function<void()> finished = {});
    // Command5 enabled when the unit is known, else disabled and the failure text in Label1.
    void runProbe(ProbeCaller caller, std::function<void()> finished = {});

    [[nodiscard]] bool busy() const { return m_busy; }

private:
    using Job = std::function<void(std::function<void()> done)>;
    void enqueue(Job job);
    void next();
    void commandMethods(const ServiceCommand& command, std::size_t index, std::function<void()> done);
    void commandFailed(const ServiceCommand& command, std::function<void()> done);

    ServiceControl& m_control;
    ServiceButtonSurface& m_surface;
    std::deque<Job> m_jobs;
    bool m_busy = false;
};

} // namespace rufwerk
