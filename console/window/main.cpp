#include "shared/Hauptmodul.h"
#include "shared/Monitor.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kalvora_console"));
    if (!rufwerk::Hauptmodul::Main())
        return 0;
    const int status = QApplication::exec();
    // The main window lives to the end of the program (its close box only hides it).
    delete rufwerk::Monitor::instance();
    return status;
}
