#pragma once

#include <QString>

namespace rufwerk {

// The folder of the running program file, where the program keeps all its files. Tests and demos
// point it elsewhere with the environment variable RUFWERK_HOME.
[[nodiscard]] QString programFolder();

// A file of the program folder.
[[nodiscard]] QString programFile(const QString& name);

} // namespace rufwerk
