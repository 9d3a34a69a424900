#pragma once

#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "HiddenValues.h"
#include "TestSupport.h"
#include "carrier/CarrierTable.h"

#include <QTest>

namespace rufwerk::test {

// A program folder (RUFWERK_HOME points at it) with the installed "Carrier1.mdb" and helpers to
// fill and read its table Carrier directly.
class CarrierFixture final {
public:
    CarrierFixture()
    {
        qputenv("RUFWERK_HOME", m_folder.path().toLocal8Bit());
        m_ready = m_folder.copyInstalled(QStringLiteral("Carrier1.mdb"));
    }

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] const ProgramFolder& folder() const { return m_folder; }
    [[nodiscard]] QString dbPath() const { return m_folder.file(QStringLiteral("Carrier1.mdb")); }
    [[nodiscard]] static QByteArray password() { return HiddenValues::build().CarrierDbPassword; }
    [[nodiscard]] EmbeddedDb db() const { return EmbeddedDb(dbPath(), password(), carrierSchema()); }
    [[nodiscard]] CarrierTable table() const { return CarrierTable(dbPath(), password()); }

    // Appends rows as given (an empty name makes a free row).
    [[nodiscard]] bool seed(const QList<CarrierValues>& rows) const
    {
        QList<DbWrite> writes;
        for (const CarrierValues& row : rows)
            writes << DbWrite::append(QStringLiteral("Carrier"), columns(),
                                      QList<QByteArray>(row.begin(), row.end()));
        return db().applyWrites(writes);
    }

    // n listed carriers named "C<i>" with prefix "0<i>", then `free` free rows.
    [[nodiscard]] bool seedCount(int listed, int free = 0) const
    {
        QList<CarrierValues> rows;
        for (int i = 0; i < listed; ++i)
            rows << CarrierValues{
                "C" + QByteArray::number(i), "0" + QByteArray::number(1000 + i), "1", "2", "60", "0"};
        for (int i = 0; i < free; ++i)
            rows << CarrierValues{};
        return seed(rows);
    }

    // Every row in table order: lfdnr then the six fields.
    [[nodiscard]] QList<QList<QByteArray>> rows() const
    {
        DbTable table;
        if (!db().readTable(QStringLiteral("Carrier"), &table))
            return {};
        return table.rows;
    }

    [[nodiscard]] static QStringList columns()
    {
        return {QStringLiteral("Name"),   QStringLiteral("Vorwahl"), QStringLiteral("Preis1"),
                QStringLiteral("Preis2"), QStringLiteral("Takt1"),   QStringLiteral("Zone1")};
    }

private:
    ProgramFolder m_folder;
    bool m_ready = false;
};

} // namespace rufwerk::test
