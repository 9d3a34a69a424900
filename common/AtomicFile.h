#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace rufwerk {

// Replaces the file at path by bytes as a whole or not at all: the bytes go into a temporary file
// of the same folder ("<name>.tmp-<pid>-<n>"), which is flushed to disk and then renamed over the
// old file. A failure at any point (disk full, no rights, a crash) leaves the old file as it was and
// no temporary file behind. Each write is checked in full; a short write is a failure. (QSaveFile
// is not used because it reports success after a short write.)
//
// Rights: the new file gets the replaced file's group and its mode with at most the bits of 0664
// (no set-ID, sticky or execute bits, no write for others; others' read only where the old file
// gave it), set explicitly whatever the umask; a new file gets the folder's group and mode 0660
// (nothing for others). A symbolic link (or anything but a plain file)
// at path is refused, never followed: neither content nor rights are taken from what it points to.
[[nodiscard]] bool writeFileAtomically(const QString& path, const QByteArray& bytes,
                                       QString* error = nullptr);

// The largest file readPlainFile reads. Settings and language files are a few KiB; the limit is far
// above them and only bounds the memory and time one read of a planted file can take.
inline constexpr qint64 kMaxPlainFileSize = 64 * 1024 * 1024;

// Why readPlainFile gave no content.
enum class ReadRefusal {
    None,         // the file was read
    Missing,      // nothing at path
    SymbolicLink, // a link at path: not followed
    NotPlainFile, // a FIFO, a device, a folder or a socket: not opened for reading
    TooLarge,     // more than kMaxPlainFileSize bytes
    Unreadable,   // the system refused the open or a read (no rights, an I/O error)
};

struct PlainFileContent {
    QByteArray bytes; // the whole file; empty unless refusal is None
    ReadRefusal refusal = ReadRefusal::None;
    QString reason; // the path and why it was not read, for the user; empty when it was read

    [[nodiscard]] bool wasRead() const { return refusal == ReadRefusal::None; }
    // Something is at path, but it was not read: a cause to tell the user of.
    [[nodiscard]] bool refused() const
    {
        return refusal != ReadRefusal::None && refusal != ReadRefusal::Missing;
    }
};

// Reads the whole file at path when it is a plain file of at most kMaxPlainFileSize bytes. Never
// waits: a FIFO nobody writes to, a device or a folder there is refused at once, as is a symbolic
// link (nothing is read through it).
[[nodiscard]] PlainFileContent readPlainFile(const QString& path);

// Removes the temporary files that a process killed inside writeFileAtomically left in folder:
// "<name>.tmp-<pid>-<n>" for each of the given names only, plain files only, and only those whose
// process no longer runs (another program's write in progress is left alone). Returns how many
// were removed.
int removeLeftoverTemporaryFiles(const QString& folder, const QStringList& names);

} // namespace rufwerk
