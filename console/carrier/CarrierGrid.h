#pragma once

#include "carrier/CarrierTable.h"

#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace rufwerk {

// The seven cells of one row of the carrier grid: lfdnr, Name, Vorwahl, Preis1, Preis2, Takt1,
// and "x" for a tariff that applies to IP connections only.
using CarrierGridRow = std::array<QString, 7>;
inline constexpr int kCarrierColumns = 7;
inline constexpr int kCarrierLimit = 99;

// What the grid shows after a load.
struct CarrierGrid {
    QList<CarrierGridRow> rows; // listed carriers in display order
    qint64 rowTotal = 0;        // every row of the table, listed and free
};

// "x" when Zone1 read as a number is 1 ("1", " 1", "1.0"), else empty.
[[nodiscard]] QString zoneCell(const QByteArray& zone1);

// The listed rows (Name not empty) as grid rows, sorted on the prefix column: ascending, letter
// case ignored, rows with equal prefixes in table order.
[[nodiscard]] CarrierGrid BuildCarrierGrid(const CarrierTableContent& table);
void sortOnPrefix(QList<CarrierGridRow>* rows);

// The six fields to store for grid row cells: the texts of columns 2 to 6 as they stand, and Zone1
// "1" when column 7 holds anything but blanks, else "0".
[[nodiscard]] CarrierValues valuesOfGridRow(const CarrierGridRow& row);

// The window's fields to store: texts as typed, Zone1 from the check box.
[[nodiscard]] CarrierValues valuesOfFields(const std::array<QString, 5>& fields, bool ipOnly);

// Whether a press of the add button may add: a name is typed and fewer than 99 carriers are listed
// (the count label read as a number).
enum class AddDecision { Nothing, Add, LimitReached };
[[nodiscard]] AddDecision decideAdd(const QString& name, const QString& countLabel);

// The row number of a row-number label, when there is one to act on (change, delete).
[[nodiscard]] std::optional<qint64> selectedRow(const QString& name, const QString& rowLabel);

// Column widths of the grid: the default shares of the grid's width, and the stored form in
// "kalvora.ini" (seven whole pixel counts separated by commas).
[[nodiscard]] QList<int> defaultColumnWidths(int gridWidth);
[[nodiscard]] QByteArray formatColumnWidths(const QList<int>& widths);
// Nothing when the text is not seven numbers from 0 to 10000: the defaults then stay.
[[nodiscard]] std::optional<QList<int>> parseColumnWidths(const QByteArray& text);

} // namespace rufwerk
