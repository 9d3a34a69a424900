#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace rufwerk {

// Starts the collector program with one argument ("-install"
// or "-uninstall") and returns at once. The program reports its outcome on its standard streams;
// when it ends, ended gets what it wrote (both streams, in the order written), or, when it could
// not be started, a text saying so and naming the path tried. The process object is a child of parent and
// goes with it.
void runServiceProgram(QObject* parent, const QString& program, const QString& argument,
                       std::function<void(const QString& report)> ended);

// The collector that belongs to this console: "rufwerk_svc" beside the console's own program file
// (the installed program folder, or build/bin), not in RUFWERK_HOME, where a demo or an
// installation keeps only data. RUFWERK_SVC names another program (tests).
[[nodiscard]] QString serviceProgramPath();

} // namespace rufwerk
