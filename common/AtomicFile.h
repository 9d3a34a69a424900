#pragma once

#include <QByteArray>
#include <QString>

namespace rufwerk {

// Replaces the file at path by bytes as a whole or not at all: the bytes go into a temporary file
// of the same folder, which is flushed to disk and then renamed over the old file. A failure at
// any point (disk full, no rights, a crash) leaves the old file as it was and no temporary file
// behind. Each write is checked in full; a short write is a failure. (QSaveFile is not used
// because it reports success after a short write.)
[[nodiscard]] bool writeFileAtomically(const QString& path, const QByteArray& bytes,
                                       QString* error = nullptr);

} // namespace rufwerk
