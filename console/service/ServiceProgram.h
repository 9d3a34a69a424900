#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace rufwerk {

// Starts the collector program "rufwerk_svc" installed beside the console with one argument ("-install"
// or "-uninstall") and returns at once. The program reports its outcome on its standard streams;
// when it ends, ended gets what it wrote (both streams, in the order written), or, when it could
// not be started, a text saying so that names the path tried. The process object is a child of
// parent and goes with it.
void runServiceProgram(QObject* parent, const QString& program, const QString& argument,
                       std::function<void(const QString& report)> ended);

// "rufwerk_svc" beside the console (installFolder: the installed program folder, or build/bin),
// never the one of the program folder (RUFWERK_HOME): that one the service could have replaced,
// and installing runs as root; a demo folder holds none.
[[nodiscard]] QString serviceProgramPath();

// For tests: the folder whose "rufwerk_svc" the buttons run; empty, the console's own folder again.
void setServiceProgramFolder(const QString& folder);

} // namespace rufwerk
