#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>

namespace rufwerk {

// The six fields of a row of table Carrier that the editor writes, as Windows-1252 texts in this
// order: Name, Vorwahl, Preis1, Preis2, Takt1, Zone1. An empty Name marks a free row.
using CarrierValues = std::array<QByteArray, 6>;

// One row of table Carrier.
struct CarrierEntry {
    qint64 lfdnr = 0;
    CarrierValues values;

    [[nodiscard]] const QByteArray& name() const { return values[0]; }
};

// What a load gives: every row in table order, listed and free.
struct CarrierTableContent {
    QList<CarrierEntry> rows;
};

// Table Carrier of "Carrier1.mdb". Every operation opens the file, works and closes it again;
// failures come back as false with a message that names the file and the cause.
class CarrierTable final {
public:
    CarrierTable(QString filePath, QByteArray password);

    [[nodiscard]] bool load(CarrierTableContent* out, QString* error) const;

    // Appends a row; the database numbers it.
    [[nodiscard]] bool add(const CarrierValues& values, QString* error) const;

    // Changes the six fields of row lfdnr; a row number the table lacks is a failure.
    [[nodiscard]] bool update(qint64 lfdnr, const CarrierValues& values, QString* error) const;

    // Rewrites rows 1 to rowTotal in one transaction: row i gets carriers[i-1], the rows after the
    // last carrier get six empty fields. Either every row is written or the table stays as it was
    // (a missing row number, a locked or read-only file, a full disk).
    [[nodiscard]] bool rewrite(const QList<CarrierValues>& carriers, qint64 rowTotal, QString* error) const;

    [[nodiscard]] const QString& filePath() const { return m_path; }

private:
    QString m_path;
    QByteArray m_password;
};

} // namespace rufwerk
