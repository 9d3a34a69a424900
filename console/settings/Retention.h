#pragma once

#include <QByteArray>
#include <QString>

namespace rufwerk {

// The retention period of the month files, key "dbClear" of section "EinstellungenDB", in months.

// What the retention dialog shows for the stored value: trimmed, an empty value or "0" as "60".
[[nodiscard]] QString retentionShown(const QByteArray& storedValue);

// The field text after the dialog's range check: a numeric value of 0 becomes "1", one above 99
// becomes "99", anything else stays as typed ("007" stays "007").
[[nodiscard]] QString retentionChecked(const QString& fieldText);

// Reads "dbClear" (empty default) and gives the text the dialog shows.
[[nodiscard]] QString LoadRetentionSetting(const QString& settingsFile);

// Writes the trimmed text to "dbClear". False when the write failed (not reported to the user).
bool SaveRetentionSetting(const QString& settingsFile, const QString& fieldText);

} // namespace rufwerk
