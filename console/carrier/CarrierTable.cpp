#include "carrier/CarrierTable.h"

#include "DbSchemas.h"
#include "EmbeddedDb.h"

namespace rufwerk {
namespace {

const QString kTable = QStringLiteral("Carrier");
const QString kKey = QStringLiteral("lfdnr");

const QStringList& fieldNames()
{
    static const QStringList names{QStringLiteral("Name"),   QStringLiteral("Vorwahl"),
                                   QStringLiteral("Preis1"), QStringLiteral("Preis2"),
                                   QStringLiteral("Takt1"),  QStringLiteral("Zone1")};
    return names;
}

QList<QByteArray> toList(const CarrierValues& values)
{
    return QList<QByteArray>(values.begin(), values.end());
}

} // namespace

CarrierTable::CarrierTable(QString filePath, QByteArray password)
    : m_path(std::move(filePath)), m_password(std::move(password))
{
}

bool CarrierTable::load(CarrierTableContent* out, QString* error) const
{
    DbTable table;
    if (!EmbeddedDb(m_path, m_password, carrierSchema()).readTable(kTable, &table, error))
        return false;
    CarrierTableContent content;
    content.rows.reserve(table.rows.size());
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        CarrierEntry entry;
        entry.lfdnr = table.value(r, kKey).toLongLong();
        for (int f = 0; f < 6; ++f)
            entry.values[f] = table.value(r, fieldNames()[f]);
        content.rows.append(std::move(entry));
    }
    *out = std::move(content);
    return true;
}

bool CarrierTable::add(const CarrierValues& values, QString* error) const
{
    return EmbeddedDb(m_path, m_password, carrierSchema())
        .appendRow(kTable, fieldNames(), toList(values), error);
}

bool CarrierTable::update(qint64 lfdnr, const CarrierValues& values, QString* error) const
{
    return EmbeddedDb(m_path, m_password, carrierSchema())
        .updateRow(kTable, kKey, lfdnr, fieldNames(), toList(values), error);
}

bool CarrierTable::rewrite(const QList<CarrierValues>& carriers, qint64 rowTotal, QString* error) const
{
    if (carriers.size() > rowTotal) {
        if (error)
            *error = QStringLiteral("%1 carriers do not fit into %2 rows").arg(carriers.size()).arg(rowTotal);
        return false;
    }
    // One write per row with its final content: the same table as blanking every row first and
    // then writing the carriers back, since the whole batch is one transaction.
    QList<DbWrite> writes;
    writes.reserve(rowTotal);
    const CarrierValues freeRow{};
    for (qint64 row = 1; row <= rowTotal; ++row) {
        const CarrierValues& values = row <= carriers.size() ? carriers[row - 1] : freeRow;
        writes.append(DbWrite::update(kTable, kKey, row, fieldNames(), toList(values)));
    }
    // applyWrites runs a single write without a transaction; with one row that is still all or
    // nothing, and with none it only checks that the file opens.
    return EmbeddedDb(m_path, m_password, carrierSchema()).applyWrites(writes, error);
}

} // namespace rufwerk
