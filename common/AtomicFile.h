#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace rufwerk {

// Replaces the file at path by bytes as a whole or not at all: the bytes go into a temporary file
// of the same folder ("<name>.tmp-<pid>-<n>"), which is flushed to disk and then renamed over the
// old file. A failure at any point (disk full, no rights, a crash) leaves the old file as it was and
// no temporary file behind. Each write is checked in full; a short write is a failure. (QSaveFile
// is not used because it reports success after a short write.)
//
// Rights: the new file gets the replaced file's group and its mode with at most the bits of 0660
// (no set-ID, sticky or others' bits), set explicitly whatever the umask; a new file gets the
// folder's group and mode 0660 (nothing for others). A symbolic link (or anything but a plain file)
// at path is refused, never followed: neither content nor rights are taken from what it points to.
[[nodiscard]] bool writeFileAtomically(const QString& path, const QByteArray& bytes,
                                       QString* error = nullptr);

// Reads the whole file at path, refusing a symbolic link there (nothing is read through it).
// Nothing when the file is missing, a link or unreadable.
[[nodiscard]] std::optional<QByteArray> readPlainFile(const QString& path);

// Removes the temporary files that a process killed inside writeFileAtomically left in folder:
// "<name>.tmp-<pid>-<n>" for each of the given names only, plain files only, and only those whose
// process no longer runs (another program's write in progress is left alone). Returns how many
// were removed.
int removeLeftoverTemporaryFiles(const QString& folder, const QStringList& names);

} // namespace rufwerk
