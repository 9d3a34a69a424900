#pragma once

#include <QStringList>

namespace rufwerk {

// Entries of the five drop-down lists of the serial tab, in list order. A stored value selects the
// entry of the same text; the lists hold nothing else, so a position stands for its entry.
[[nodiscard]] const QStringList& comPortEntries(); // "Com1" .. "Com16"
[[nodiscard]] const QStringList& comSpeedEntries();
[[nodiscard]] const QStringList& comDataBitsEntries();
[[nodiscard]] const QStringList& comParityEntries(); // "Even", "Odd", "None", "Mark", "Space"
[[nodiscard]] const QStringList& comStopBitsEntries();

// The stored letter of each parity entry, same order: "e", "o", "n", "m", "s".
[[nodiscard]] const QStringList& comParityLetters();

// Number of entries of the cost-calculation list (their texts are translated at load).
inline constexpr int kCostEntryCount = 3;

} // namespace rufwerk
