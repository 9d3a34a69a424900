#include "service/ServiceControl.h"

#include <QProcess>
#include <QTimer>
#include <memory>

namespace rufwerk {
namespace {

// Load states of a unit that has a unit file; "not-found" is the answer for an unknown unit.
bool knownLoadState(const QByteArray& state)
{
    return state == "loaded" || state == "masked" || state == "bad-setting" || state == "error";
}

} // namespace

ServiceControl::ServiceControl(QObject* parent) : QObject(parent) {}

ServiceControl::~ServiceControl()
{
    for (QProcess* process : std::as_const(m_running)) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(1000);
    }
}

QString ServiceControl::systemctlPath()
{
    const QByteArray path = qgetenv("RUFWERK_SYSTEMCTL");
    return path.isEmpty() ? QStringLiteral("systemctl") : QString::fromLocal8Bit(path);
}

void ServiceControl::probe(Reply reply)
{
    run(
        {QStringLiteral("show"), QStringLiteral("--property=LoadState"), QStringLiteral("--value"),
         QString::fromLatin1(kUnitName)},
        [](int exitCode, const QByteArray& out) {
            const QByteArray state = out.trimmed();
            if (exitCode != 0)
                return ServiceOutcome::Unreachable;
            if (state == "not-found")
                return ServiceOutcome::NotInstalled;
            return knownLoadState(state) ? ServiceOutcome::Done : ServiceOutcome::Unreachable;
        },
        std::move(reply));
}

void ServiceControl::startService(Reply reply)
{
    run(
        {QStringLiteral("--no-ask-password"), QStringLiteral("start"), QString::fromLatin1(kUnitName)},
        [](int, const QByteArray&) { return ServiceOutcome::Done; }, std::move(reply));
}

void ServiceControl::stopService(Reply reply)
{
    run(
        {QStringLiteral("--no-ask-password"), QStringLiteral("stop"), QString::fromLatin1(kUnitName)},
        [](int, const QByteArray&) { return ServiceOutcome::Done; }, std::move(reply));
}

void ServiceControl::run(const QStringList& arguments, Interpret interpret, Reply reply)
{
    auto* process = new QProcess(this);
    auto* bound = new QTimer(process);
    bound->setSingleShot(true);
    m_running.append(process);

    // One answer per call, whichever of end, failure and bound comes first.
    auto answer = std::make_shared<Reply>(std::move(reply));
    auto finish = [this, process, bound, answer](ServiceOutcome outcome) {
        if (!*answer)
            return;
        bound->stop();
        const Reply once = std::move(*answer);
        *answer = nullptr;
        m_running.removeOne(process);
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            // A hung systemctl is killed; the object goes once it has been reaped.
            connect(process, &QProcess::finished, process, &QObject::deleteLater);
            process->kill();
        } else {
            process->deleteLater();
        }
        once(outcome);
    };

    connect(process, &QProcess::finished, this,
            [process, interpret, finish](int exitCode, QProcess::ExitStatus status) {
                if (status != QProcess::NormalExit) {
                    finish(ServiceOutcome::Unreachable);
                    return;
                }
                finish(interpret(exitCode, process->readAllStandardOutput()));
            });
    connect(process, &QProcess::errorOccurred, this, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(ServiceOutcome::Unreachable);
    });
    connect(bound, &QTimer::timeout, this, [finish] { finish(ServiceOutcome::TimedOut); });

    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    bound->start(m_bound);
    process->start(systemctlPath(), arguments);
}

} // namespace rufwerk
