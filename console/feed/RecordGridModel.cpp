/*
 * Serves Grid1 from a fixed ring of kMaxRows rows. m_newest is the slot of row 0, and older rows
 * sit in earlier slots, wrapping around, so adding rows only advances m_newest and overwrites the
 * oldest slots. slot() maps a view row to its ring slot, and m_count says how many rows are live.
 * Column captions are kept apart, set through setHeaderData and read back by headerData.
 */
#include "RecordGridModel.h"

namespace rufwerk {

RecordGridModel::RecordGridModel(QObject* parent)
    : QAbstractTableModel(parent), m_ring(kMaxRows), m_captions(ColumnCount)
{
}

void RecordGridModel::addRows(std::vector<RecordRow> rows)
{
    if (rows.empty())
        return;
    // Of a batch larger than the grid only the newest rows would remain.
    const int added = static_cast<int>(std::min<size_t>(rows.size(), kMaxRows));
    // 4990 rows and a batch of 20 give 11 dropped: rows 4979 to 4989 are removed, and the 20 new
    // rows go on top for 4999.
    const int dropped = std::max(0, m_count + added - kMaxRows);
    if (dropped > 0) {
        // The removal is signalled before the insertion because the new rows reuse the removed
        // rows' ring slots.
        beginRemoveRows({}, m_count - dropped, m_count - 1);
        m_count -= dropped;
        endRemoveRows();
    }
    beginInsertRows({}, 0, added - 1);
    // Only the last `added` rows are stored: a batch of 6000 skips its first 1001. Since m_newest
    // starts at -1, the first row ever lands in slot 0.
    for (size_t i = rows.size() - added; i < rows.size(); ++i) {
        m_newest = (m_newest + 1) % kMaxRows;
        m_ring[m_newest] = std::move(rows[i]);
    }
    m_count += added;
    endInsertRows();
}

int RecordGridModel::findRow(const QString& searchText, int column) const
{
    if (searchText.isEmpty() || column < 0 || column >= ColumnCount)
        return -1;
    // The search starts at row 0, so the newest matching row wins.
    for (int row = 0; row < m_count; ++row) {
        const RecordRow& r = rowAt(row);
        const QString& cell = column == DataColumn ? r.data : column == TimeColumn ? r.time : r.type;
        if (cell.startsWith(searchText, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}

int RecordGridModel::slot(int row) const
{
    // With m_newest 2, row 5 maps to (2 - 5 + 4999) % 4999 = 4996.
    return (m_newest - row + kMaxRows) % kMaxRows;
}

const RecordRow& RecordGridModel::rowAt(int row) const
{
    return m_ring[slot(row)];
}

int RecordGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

int RecordGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RecordGridModel::data(const QModelIndex& index, int role) const
{
    // Only display text is served, and rows at or past m_count give nothing.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_count)
        return {};
    const RecordRow& r = rowAt(index.row());
    switch (index.column()) {
    case DataColumn:
        return r.data;
    case TimeColumn:
        return r.time;
    case TypeColumn:
        return r.type;
    default:
        return {};
    }
}

QVariant RecordGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return m_captions.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool RecordGridModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    // Both the display and the edit role set the same caption.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) || section < 0 ||
        section >= ColumnCount)
        return false;
    m_captions[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

} // namespace rufwerk
