#pragma once

#include <QString>

namespace rufwerk {

// The program folder: where the programs keep the files they write and share (settings, databases,
// month files, queue, buffer, journals). The folder of the running program file, unless the
// environment variable RUFWERK_HOME names another: the installed programs take their state folder
// (/var/lib/rufwerk) so, tests and demos a folder of their own.
[[nodiscard]] QString programFolder();

// A file of the program folder.
[[nodiscard]] QString programFile(const QString& name);

// The folder of the running program file, where the programs and the read-only files installed
// with them lie (language files, "mdb.bin"). Installed, the service cannot write there.
[[nodiscard]] QString installFolder();

// An installed, read-only file: the one beside the running program, or where none lies there (a
// test or a demo run from the build) the one of fallbackFolder.
[[nodiscard]] QString installedFile(const QString& name, const QString& fallbackFolder = programFolder());

} // namespace rufwerk
