#include "app/Hauptmodul.h"

#include "AtomicFile.h"
#include "ProgramFolder.h"
#include "app/Monitor.h"

#include <QApplication>
#include <QPointer>

namespace rufwerk::Hauptmodul {

namespace {

std::function<void()>& processEnder()
{
    static std::function<void()> ender;
    return ender;
}

bool g_endProgramRunning = false;

} // namespace

bool Main()
{
    // The main window lives until the program ends; its close box only hides it, so the windows
    // that place themselves on it can still do so while they stay open.
    auto* monitor = new Monitor;
    if (!monitor->Form_Load()) {
        delete monitor;
        return false;
    }
    // A console killed inside a save left its temporary file beside the whole old one. (Not before
    // the load: a refused start removes nothing.)
    (void)removeLeftoverTemporaryFiles(programFolder(),
                                       {QStringLiteral("rufwerk.ini"), QStringLiteral("kalvora.ini"),
                                        QStringLiteral("adm_german.ini"), QStringLiteral("adm_engl.ini"),
                                        QStringLiteral("adm_holl.ini")});
    monitor->show();
    return true;
}

void closeAllWindows()
{
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        windows.append(window);
    for (const QPointer<QWidget>& window : windows) {
        if (window && window->isVisible())
            window->close();
    }
}

void EndProgram()
{
    if (g_endProgramRunning)
        return;
    g_endProgramRunning = true;
    closeAllWindows();
    g_endProgramRunning = false;
    if (processEnder())
        processEnder()();
    else
        QCoreApplication::exit(0);
}

void setProcessEnder(std::function<void()> ender)
{
    processEnder() = std::move(ender);
}

} // namespace rufwerk::Hauptmodul
