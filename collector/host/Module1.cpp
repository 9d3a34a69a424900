#include "host/Module1.h"

#include "AtomicFile.h"
#include "HiddenValues.h"
#include "ProgramFolder.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "forward/BufferForwarding.h"
#include "host/CommandLine.h"
#include "host/ServiceInstaller.h"
#include "host/ServiceSignals.h"
#include "host/frmTerminal.h"
#include "records/KeptRows.h"
#include "records/QueueBackup.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace rufwerk::Module1 {
namespace {

// The service has no screen: its message boxes are lines on the standard streams.
void showMessage(const QByteArray& text, bool failure)
{
    std::FILE* stream = failure ? stderr : stdout;
    std::fprintf(stream, "%s\n", text.constData());
    std::fflush(stream);
}

// Every client of the four ports is a file handle; the usual soft limit of 1024 would leave room for
// few of them. Raise it to what the system allows (the unit sets 65,536); the bound on the clients
// of the four ports is taken from it when the host is made, so this comes first.
void raiseOpenFileLimit()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int Main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    // 1. The hidden values.
    HiddenValues hidden = HiddenValues::build();

    // 2. The host, whose timers start counting now; they fire only once the event loop runs.
    raiseOpenFileLimit();
    SystemClock clock;
    EventLog log;
    frmTerminal host(clock, {.program = programFolder(), .service = serviceFolder()}, std::move(hidden), log);
    const QByteArray serviceName = kServiceName;

    // 3. The command line.
    switch (parseCommandLine(app.arguments())) {
    case CommandLineAction::Install: {
        const ServiceInstaller installer(QString::fromLatin1(serviceName),
                                         QCoreApplication::applicationFilePath());
        QString error;
        const bool ok = installer.install(&error);
        if (ok && !installer.storeParameter(QLatin1String(kStoredParameter.section),
                                            QLatin1String(kStoredParameter.key),
                                            QLatin1String(kStoredParameter.value)))
            showMessage("warning: the parameter TimerInterval could not be stored", true);
        showMessage(installMessage(serviceName, ok), !ok);
        if (!ok)
            showMessage(error.toLocal8Bit(), true);
        return ok ? 0 : 1;
    }
    case CommandLineAction::Uninstall: {
        const ServiceInstaller installer(QString::fromLatin1(serviceName),
                                         QCoreApplication::applicationFilePath());
        QString error;
        const bool ok = installer.uninstall(&error);
        showMessage(uninstallMessage(serviceName, ok), !ok);
        if (!ok)
            showMessage(error.toLocal8Bit(), true);
        return ok ? 0 : 1;
    }
    case CommandLineAction::Unknown:
        showMessage(kUnknownParameterMessage, true);
        return 2;
    case CommandLineAction::Debug:
    case CommandLineAction::Run:
        break;
    }

    // A service killed inside a save left its temporary file; the saved file itself is whole.
    (void)removeLeftoverTemporaryFiles(
        serviceFolder(), {QLatin1String(kQueueFileName), QLatin1String(kQueueJournalName),
                          QLatin1String(kBufferFileName), QLatin1String(kBufferJournalName),
                          QLatin1String(kSqlRowsJournalName), QLatin1String(kMonthRowsJournalName)});

    // 4. Hand the process to the service manager: its requests arrive as signals. A failure here is
    // logged and the collector runs on without them.
    ServiceSignals requests;
    QString error;
    if (!requests.install(&error))
        log.write(EventType::Error, 109, "[1] " + error.toLocal8Bit());
    QObject::connect(&requests, &ServiceSignals::stopRequested, &host, &frmTerminal::NTService1_Stop);
    QObject::connect(&requests, &ServiceSignals::pauseRequested, &host, &frmTerminal::NTService1_Pause);
    QObject::connect(&requests, &ServiceSignals::continueRequested, &host, &frmTerminal::NTService1_Continue);
    QObject::connect(&requests, &ServiceSignals::controlRequested, &host, &frmTerminal::NTService1_Control);
    QObject::connect(&host, &frmTerminal::unloaded, &app, [] { QCoreApplication::exit(0); });

    // Being started is the service manager's Start request.
    QTimer::singleShot(0, &host, &frmTerminal::NTService1_Start);
    host.timers().startDriving();
    return QCoreApplication::exec();
}

} // namespace rufwerk::Module1
