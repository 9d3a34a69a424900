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

// The texts of the status labels. A refused start or stop shows NotStarted or NotStopped followed
// by systemctl's reason, or by NoAnswer when systemctl gave none within the bound.
enum class StatusText { NoService, Stopped, NotStarted, NotStopped, NoAnswer };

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
    enum class First { Nothing, EmptyLabel1 } first;
    std::vector<ServiceMethod> methods;
    // The link colours go white once the service has stopped, never on a refused stop.
    enum class AfterStop { Nothing, WhitenPorts, WhitenPortsAndRows } afterStop;
    StatusLabel label;
    StatusText failureText; // when the unit is not found
    bool translated;        // failure text through GetLangText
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

    // First step, settings saved, the unit probed as the bind; on success the methods in order.
    // A failed bind gives the button's failure text in its label; a refused or unanswered start
    // or stop ends the command with what went wrong in the label. A restart whose stop outlasts
    // the bound still asks for the start, which waits for the stop job, and reports whether the
    // service then runs. A command that succeeds empties its label.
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
    void methodFailed(const ServiceCommand& command, ServiceMethod method, const QString& reason,
                      std::function<void()> done);
    void afterStop(const ServiceCommand& command);

    ServiceControl& m_control;
    ServiceButtonSurface& m_surface;
    std::deque<Job> m_jobs;
    bool m_busy = false;
};

} // namespace rufwerk
