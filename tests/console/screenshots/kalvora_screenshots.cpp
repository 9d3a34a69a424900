// Renders every console window offscreen into PNG files:
//
//   QT_QPA_PLATFORM=offscreen kalvora_screenshots <output folder> [demo program folder]
//
// The console starts on the demo folder, with the German texts. Without one it starts on a temporary
// folder holding the installed files of $RUFWERK_BIN_DIR (build/bin).
// Prints one line per file written; a window that does not open is an error, and the run ends with
// a failure once every other window is written.

#include "ConsoleTestSupport.h"
#include "ConsoleWindows.h"
#include "app/Monitor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

using namespace rufwerk;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (argc < 2) {
        err << "usage: kalvora_screenshots <output folder> [program folder]\n";
        return 2;
    }
    const QString outputFolder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outputFolder);
    QTemporaryDir scratch;
    const QString home = argc > 2 ? QString::fromLocal8Bit(argv[2]) : scratch.path();
    if (argc <= 2) {
        // A fresh folder gets the installed files, as an installation has them.
        const QString installed = qEnvironmentVariable("RUFWERK_BIN_DIR");
        for (const char* name : {"stadat.mdb", "Carrier1.mdb", "mdb.bin", "adm_engl.ini", "adm_holl.ini"}) {
            if (!installed.isEmpty())
                QFile::copy(installed + QLatin1Char('/') + QLatin1String(name),
                            home + QLatin1Char('/') + QLatin1String(name));
        }
    }
    test::HomeFolder homeFolder(home);
    test::ScriptedDialogs dialogs; // a box would otherwise wait for a click

    Monitor monitor;
    if (!monitor.Form_Load()) {
        err << "the console refused to start in " << home << "\n";
        return 1;
    }
    // Nothing of the screenshots depends on the service: its timers stay off.
    for (QTimer* timer : monitor.findChildren<QTimer*>())
        timer->stop();
    monitor.show();

    int failures = 0;
    for (const test::ConsoleWindow& window : test::consoleWindows()) {
        QWidget* widget = window.open(monitor);
        if (!widget) {
            err << "the window of " << window.file << " did not open\n";
            ++failures;
            continue;
        }
        widget->show();
        QApplication::processEvents();
        const QString path = outputFolder + QLatin1Char('/') + window.file;
        if (!widget->grab().save(path)) {
            err << "cannot write " << path << "\n";
            ++failures;
            continue;
        }
        out << path << "\n";
        if (widget != &monitor)
            widget->close();
        QApplication::processEvents();
    }
    return failures == 0 ? 0 : 1;
}
