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

// What systemctl gave as its reason: the first line it wrote to stderr ("Failed to start
// rufwerk-tk.service: Interactive authentication required."), else its exit code.
QString firstLineOf(const QByteArray& err, int exitCode)
{
    for (const QByteArray& line : err.split('\n')) {
        const QByteArray text = line.trimmed();
        if (!text.isEmpty())
            return QString::fromLocal8Bit(text);
    }
    return QStringLiteral("systemctl: %1").arg(exitCode);
}

// Start and stop: exit code 0 is the request carried out, any other a refusal with its reason.
ServiceAnswer requestAnswer(int exitCode, const QByteArray&, const QByteArray& err)
{
    if (exitCode == 0)
        return {ServiceOutcome::Done, {}};
    return {ServiceOutcome::Refused, firstLineOf(err, exitCode)};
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
        [](int exitCode, const QByteArray& out, const QByteArray& err) -> ServiceAnswer {
            const QByteArray state = out.trimmed();
            if (exitCode != 0)
                return {ServiceOutcome::Unreachable, firstLineOf(err, exitCode)};
            if (state == "not-found")
                return {ServiceOutcome::NotInstalled, {}};
            return {knownLoadState(state) ? ServiceOutcome::Done : ServiceOutcome::Unreachable, {}};
        },
        std::move(reply));
}

void ServiceControl::startService(Reply reply)
{
    run({QStringLiteral("--no-ask-password"), QStringLiteral("start"), QString::fromLatin1(kUnitName)},
        requestAnswer, std::move(reply));
}

void ServiceControl::stopService(Reply reply)
{
    run({QStringLiteral("--no-ask-password"), QStringLiteral("stop"), QString::fromLatin1(kUnitName)},
        requestAnswer, std::move(reply));
}

void ServiceControl::run(const QStringList& arguments, Interpret interpret, Reply reply)
{
    auto* process = new QProcess(this);
    auto* bound = new QTimer(process);
    bound->setSingleShot(true);
    m_running.append(process);

    // One answer per call, whichever of end, failure and bound comes first.
    auto answer = std::make_shared<Reply>(std::move(reply));
    auto finish = [this, process, bound, answer](const ServiceAnswer& result) {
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
        once(result);
    };

    connect(process, &QProcess::finished, this,
            [process, interpret, finish](int exitCode, QProcess::ExitStatus status) {
                if (status != QProcess::NormalExit) {
                    finish({ServiceOutcome::Unreachable, process->errorString()});
                    return;
                }
                finish(
                    interpret(exitCode, process->readAllStandardOutput(), process->readAllStandardError()));
            });
    connect(process, &QProcess::errorOccurred, this, [process, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish({ServiceOutcome::Unreachable, process->errorString()});
    });
    connect(bound, &QTimer::timeout, this, [finish] { finish({ServiceOutcome::TimedOut, {}}); });

    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    bound->start(m_bound);
    process->start(systemctlPath(), arguments);
}

} // namespace rufwerk
