#pragma once

#include <QString>

namespace rufwerk {

// The program folder: where the programs keep the files the administrators write and both read
// (settings, branch and tariff databases). The folder of the running program file, unless the
// environment variable RUFWERK_HOME names another: the installed programs take their state folder
// (/var/lib/rufwerk) so, tests and demos a folder of their own.
[[nodiscard]] QString programFolder();

// A file of the program folder.
[[nodiscard]] QString programFile(const QString& name);

// The service's own folder: what the collector writes for itself (month files with their journals,
// queue, buffer, the journals of kept rows). The environment variable RUFWERK_SERVICE_HOME names
// it; without it, it is the program folder (one folder for everything: the demo and the tests).
// Installed, it belongs to the service's account, and the administrators' files lie apart in the
// program folder, which the service may only read.
[[nodiscard]] QString serviceFolder();

// The folder of the running program file, where the programs and the read-only files installed
// with them lie (language files, "mdb.bin"). Installed, the service cannot write there.
[[nodiscard]] QString installFolder();

// An installed, read-only file: the one beside the running program, or where none lies there (a
// test or a demo run from the build) the one of fallbackFolder.
[[nodiscard]] QString installedFile(const QString& name, const QString& fallbackFolder = programFolder());

} // namespace rufwerk
