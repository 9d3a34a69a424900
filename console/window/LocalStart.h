#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace rufwerk {

// The console runs only from a local folder: the program folder counts as remote when its path
// begins with "//" or "\\" (a share), or when its file system is a network file system.

// The file system type (statfs f_type) of the file system holding path; empty when unknown.
using FileSystemTypeProbe = std::function<std::optional<qint64>(const QString& path)>;
[[nodiscard]] std::optional<qint64> statfsType(const QString& path);

[[nodiscard]] bool isNetworkFileSystemType(qint64 type);
[[nodiscard]] bool isRemoteFolder(const QString& path, const FileSystemTypeProbe& typeOf = statfsType);

// The probe the start-up uses; tests fake it. An empty probe restores statfs.
void setFileSystemTypeProbe(FileSystemTypeProbe probe);
[[nodiscard]] const FileSystemTypeProbe& fileSystemTypeProbe();

// The program folder as given (RUFWERK_HOME as written, or the program file's folder), before any
// cleaning that would fold a leading "//" into "/".
[[nodiscard]] QString startFolderPath();

} // namespace rufwerk
