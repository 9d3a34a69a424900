#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace rufwerk {

// Starts the collector program "rufwerk_svc" of the program folder with one argument ("-install"
// or "-uninstall") and returns at once. The program reports its outcome on its standard streams;
// when it ends, ended gets what it wrote (both streams, in the order written), or, when it could
// not be started, a text saying so. The process object is a child of parent and goes with it.
void runServiceProgram(QObject* parent, const QString& program, const QString& argument,
                       std::function<void(const QString& report)> ended);

// "rufwerk_svc" in the program folder.
[[nodiscard]] QString serviceProgramPath();

} // namespace rufwerk
