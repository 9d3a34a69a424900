#include "app/Hauptmodul.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kalvora_console"));
    if (!rufwerk::Hauptmodul::Main())
        return 0;
    return QApplication::exec();
}
