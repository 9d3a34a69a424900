#pragma once

#include <QByteArray>
#include <QString>

namespace rufwerk {

// Texts of the system are Windows-1252 bytes. These convert at the edges (SQLite text columns,
// the screen). The five codes that Windows-1252 leaves undefined map to the C1 controls of the
// same number, so every byte survives a round trip.
[[nodiscard]] QString fromCp1252(const QByteArray& bytes);
// Characters outside Windows-1252 become "?".
[[nodiscard]] QByteArray toCp1252(const QString& text);

} // namespace rufwerk
