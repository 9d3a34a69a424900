#include "service/ServiceCommands.h"

namespace rufwerk {
namespace {

using First = ServiceCommand::First;
using Last = ServiceCommand::Last;
constexpr auto Start = ServiceMethod::Start;
constexpr auto Stop = ServiceMethod::Stop;

} // namespace

const std::array<ServiceCommand, 7>& serviceCommands()
{
    // clang-format off
    static const std::array<ServiceCommand, 7> commands = {{
        // handler                  button       first step          methods        last step                label                 failure text           translated
        {"Command1_StartService",    "Command1",  First::EmptyLabel1, {Start},       Last::Nothing,            StatusLabel::Label1,  StatusText::NoService, true},
        {"Command2_RestartService",  "Command2",  First::WhitenPorts, {Stop, Start}, Last::Nothing,            StatusLabel::Label1,  StatusText::NoService, true},
        {"Command3_StopService",     "Command3",  First::Nothing,     {Stop},        Last::WhitenPortsAndRows, StatusLabel::Label1,  StatusText::Stopped,   true},
        {"Command10_RestartService", "Command10", First::WhitenPorts, {Stop, Start}, Last::Nothing,            StatusLabel::Label1,  StatusText::NoService, false},
        {"Command12_StopService",    "Command12", First::Nothing,     {Stop},        Last::Nothing,            StatusLabel::Label12, StatusText::NoService, false},
        {"Command13_RestartService", "Command13", First::Nothing,     {Stop, Start}, Last::Nothing,            StatusLabel::Label12, StatusText::NoService, false},
        {"Command14_StartService",   "Command14", First::Nothing,     {Start},       Last::Nothing,            StatusLabel::Label12, StatusText::NoService, false},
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
    if (!m_busy)
        next();
}

void ServiceSequencer::next()
{
    if (m_jobs.empty()) {
        m_busy = false;
        return;
    }
    m_busy = true;
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    job([this] { next(); });
}

void ServiceSequencer::runCommand(const ServiceCommand& command, std::function<void()> finished)
{
    enqueue([this, &command, finished](std::function<void()> done) {
        auto end = [finished, done] {
            if (finished)
                finished();
            done();
        };
        switch (command.first) {
        case First::EmptyLabel1:
            m_surface.setStatusText(StatusLabel::Label1, QString());
            break;
        case First::WhitenPorts:
            m_surface.whitenPortBoxes();
            break;
        case First::Nothing:
            break;
        }
        m_surface.savePbxSettings();
        m_control.probe([this, &command, end](ServiceOutcome outcome) {
            if (outcome != ServiceOutcome::Done) {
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
    if (index == command.methods.size()) {
        if (command.last == Last::WhitenPortsAndRows) {
            m_surface.whitenPortBoxes();
            m_surface.whitenBranchRows();
        }
        done();
        return;
    }
    auto afterMethod = [this, &command, index, done](ServiceOutcome outcome) {
        // A refused request is no error of the call; a manager that cannot be asked is.
        if (outcome == ServiceOutcome::Unreachable || outcome == ServiceOutcome::TimedOut) {
            commandFailed(command, done);
            return;
        }
        commandMethods(command, index + 1, done);
    };
    if (command.methods[index] == ServiceMethod::Start)
        m_control.startService(afterMethod);
    else
        m_control.stopService(afterMethod);
}

void ServiceSequencer::commandFailed(const ServiceCommand& command, std::function<void()> done)
{
    m_surface.setStatusText(command.label, m_surface.statusText(command.failureText, command.translated));
    done();
}

void ServiceSequencer::runProbe(ProbeCaller caller, std::function<void()> finished)
{
    enqueue([this, caller, finished](std::function<void()> done) {
        m_control.probe([this, caller, finished, done](ServiceOutcome outcome) {
            if (outcome == ServiceOutcome::Done) {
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
