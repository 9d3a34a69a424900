/*
 * Holds the table of service-command buttons and the ServiceSequencer that runs them against a
 * ServiceControl and a ServiceButtonSurface. Jobs wait in a deque; next pops one and hands it a
 * done callback that calls next again. So one job runs at a time, and each job must call done once
 * on every path, or the queue stalls. A command first probes the unit, then steps through its
 * methods by recursion over an index; a probe job only sets the uninstall button and Label1.
 */
#include "service/ServiceCommands.h"

namespace rufwerk {
namespace {

using First = ServiceCommand::First;
using AfterStop = ServiceCommand::AfterStop;
constexpr auto Start = ServiceMethod::Start;
constexpr auto Stop = ServiceMethod::Stop;

} // namespace

// The table is built on the first call and returned by reference; running sequences keep
// references to its rows.
const std::array<ServiceCommand, 7>& serviceCommands()
{
    // clang-format off
    static const std::array<ServiceCommand, 7> commands = {{
        // handler                  button       first step          methods        after the stop                label                 not found              translated
        {"Command1_StartService",    "Command1",  First::EmptyLabel1, {Start},       AfterStop::Nothing,            StatusLabel::Label1,  StatusText::NoService, true},
        {"Command2_RestartService",  "Command2",  First::Nothing,     {Stop, Start}, AfterStop::WhitenPorts,        StatusLabel::Label1,  StatusText::NoService, true},
        {"Command3_StopService",     "Command3",  First::Nothing,     {Stop},        AfterStop::WhitenPortsAndRows, StatusLabel::Label1,  StatusText::Stopped,   true},
        {"Command10_RestartService", "Command10", First::Nothing,     {Stop, Start}, AfterStop::WhitenPorts,        StatusLabel::Label1,  StatusText::NoService, false},
        {"Command12_StopService",    "Command12", First::Nothing,     {Stop},        AfterStop::Nothing,            StatusLabel::Label12, StatusText::NoService, false},
        {"Command13_RestartService", "Command13", First::Nothing,     {Stop, Start}, AfterStop::Nothing,            StatusLabel::Label12, StatusText::NoService, false},
        {"Command14_StartService",   "Command14", First::Nothing,     {Start},       AfterStop::Nothing,            StatusLabel::Label12, StatusText::NoService, false},
    }};
    // clang-format on
    return commands;
}

ServiceSequencer::ServiceSequencer(ServiceControl& control, ServiceButtonSurface& surface)
    : m_control(control), m_surface(surface)
{
}

void ServiceSequencer::enqueue(Job job)
{
    m_jobs.push_back(std::move(job));
    // While a job is running, the new one only waits; next picks it up once the running job calls
    // done.
    if (!m_busy)
        next();
}

void ServiceSequencer::next()
{
    if (m_jobs.empty()) {
        // Busy is cleared only when the queue is empty, so a later enqueue starts the chain again.
        m_busy = false;
        return;
    }
    m_busy = true;
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    // The job is moved out and popped before it runs, so a job that calls done at once re-enters
    // next with the queue already advanced.
    job([this] { next(); });
}

void ServiceSequencer::runCommand(const ServiceCommand& command, std::function<void()> finished)
{
    enqueue([this, &command, finished](std::function<void()> done) {
        // end reports to the caller first and only then releases the queue, so finished runs
        // before the next job starts.
        auto end = [finished, done] {
            if (finished)
                finished();
            done();
        };
        if (command.first == First::EmptyLabel1)
            m_surface.setStatusText(StatusLabel::Label1, QString());
        // Settings are saved before the probe, whether or not the unit turns out to be known.
        m_surface.savePbxSettings();
        m_control.probe([this, &command, end](const ServiceAnswer& answer) {
            // Any probe result other than Done, including NotInstalled, TimedOut and Unreachable,
            // gives the row's failure text and never a systemctl reason.
            if (answer.outcome != ServiceOutcome::Done) {
                commandFailed(command, end);
                return;
            }
            commandMethods(command, 0, end);
        });
    });
}

void ServiceSequencer::commandMethods(const ServiceCommand& command, std::size_t index,
                                      std::function<void()> done)
{
    // All methods have run, so the row's label is emptied. For {Stop, Start}, index goes 0, 1, 2
    // and ends here after the start has succeeded.
    if (index == command.methods.size()) {
        m_surface.setStatusText(command.label, QString());
        done();
        return;
    }
    const ServiceMethod method = command.methods[index];
    // True only for a Stop directly followed by a Start, as in the restart rows.
    const bool startFollows =
        index + 1 < command.methods.size() && command.methods[index + 1] == ServiceMethod::Start;
    auto afterMethod = [this, &command, index, method, startFollows, done](const ServiceAnswer& answer) {
        if (answer.outcome == ServiceOutcome::Done) {
            // Whitening follows only a stop that answered Done; a timed-out stop in a restart
            // skips afterStop.
            if (method == ServiceMethod::Stop)
                afterStop(command);
            commandMethods(command, index + 1, done);
        } else if (answer.outcome == ServiceOutcome::TimedOut && method == ServiceMethod::Stop &&
                   startFollows) {
            // The stop job goes on in the manager; the start is queued behind it, so the
            // restart still ends in a running service, or says that it did not.
            commandMethods(command, index + 1, done);
        } else {
            // Reached for Refused and Unreachable, a timed-out start, and a timed-out stop with no
            // start after it.
            methodFailed(command, method, answer.reason, done);
        }
    };
    if (method == ServiceMethod::Start)
        m_control.startService(afterMethod);
    else
        m_control.stopService(afterMethod);
}

void ServiceSequencer::afterStop(const ServiceCommand& command)
{
    if (command.afterStop == AfterStop::Nothing)
        return;
    m_surface.whitenPortBoxes();
    if (command.afterStop == AfterStop::WhitenPortsAndRows)
        m_surface.whitenBranchRows();
}

void ServiceSequencer::methodFailed(const ServiceCommand& command, ServiceMethod method,
                                    const QString& reason, std::function<void()> done)
{
    const StatusText what = method == ServiceMethod::Start ? StatusText::NotStarted : StatusText::NotStopped;
    // A refusal carries systemctl's first line, while TimedOut carries no reason and shows
    // NoAnswer instead. For example, a start refused with "Access denied" shows the NotStarted
    // text, a space, then "Access denied".
    const QString why = reason.isEmpty() ? m_surface.statusText(StatusText::NoAnswer, true) : reason;
    m_surface.setStatusText(command.label, m_surface.statusText(what, true) + QLatin1Char(' ') + why);
    done();
}

void ServiceSequencer::commandFailed(const ServiceCommand& command, std::function<void()> done)
{
    // The failure text is translated only for the rows that ask for it: Command1, 2 and 3.
    m_surface.setStatusText(command.label, m_surface.statusText(command.failureText, command.translated));
    done();
}

void ServiceSequencer::runProbe(ProbeCaller caller, std::function<void()> finished)
{
    enqueue([this, caller, finished](std::function<void()> done) {
        m_control.probe([this, caller, finished, done](const ServiceAnswer& answer) {
            if (answer.outcome == ServiceOutcome::Done) {
                // Only Done enables uninstall. NotInstalled, Unreachable and TimedOut all disable
                // it and put NoService in Label1, translated only when the start-up timer asked.
                m_surface.setUninstallEnabled(true);
            } else {
                m_surface.setStatusText(
                    StatusLabel::Label1,
                    m_surface.statusText(StatusText::NoService, caller == ProbeCaller::Timer2));
                m_surface.setUninstallEnabled(false);
            }
            if (finished)
                finished();
            done();
        });
    });
}

} // namespace rufwerk
