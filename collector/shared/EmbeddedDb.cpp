/*
 * Holds a file path and password for the table store and answers cell lookups on a DbTable read
 * into memory. readTable reports failure with an error text, and appendRow, updateRow and execute
 * pass their error pointer to readTable, so they fail the same way.
 */
#include "EmbeddedDb.h"

namespace rufwerk {

// Placeholder until the SQLCipher implementation lands.
EmbeddedDb::EmbeddedDb(QString filePath, QByteArray password)
    : m_path(std::move(filePath)), m_password(std::move(password))
{
}

QByteArray DbTable::value(qsizetype row, const QString& column) const
{
    // A column name that is not present gives -1, and that case, like a row out of range or a
    // short row, returns an empty value rather than failing.
    const qsizetype c = columns.indexOf(column);
    if (row < 0 || row >= rows.size() || c < 0 || c >= rows[row].size())
        return {};
    return rows[row][c];
}

bool EmbeddedDb::readTable(const QString&, DbTable*, QString* error) const
{
    if (error)
        *error = QStringLiteral("not built yet");
    return false;
}

bool EmbeddedDb::appendRow(const QString&, const QStringList&, const QList<QByteArray>&, QString* error) const
{
    return readTable({}, nullptr, error);
}

bool EmbeddedDb::updateRow(const QString&, const QString&, qint64, const QStringList&, const QList<QByteArray>&,
                           QString* error) const
{
    return readTable({}, nullptr, error);
}

bool EmbeddedDb::execute(const QString&, QString* error) const
{
    return readTable({}, nullptr, error);
}

} // namespace rufwerk
