#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <vector>

namespace rufwerk {

// One row of the live record grid: the record line, the console's time of arrival, the prefix.
struct RecordRow {
    QString data;
    QString time;
    QString type;
};

// The live record grid's rows: newest on top, at most kMaxRows, kept in a ring so that a new
// record costs the same whether the grid holds 10 rows or is full (no row is moved).
class RecordGridModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 4999;
    enum Column { DataColumn = 0, TimeColumn = 1, TypeColumn = 2, ColumnCount = 3 };

    explicit RecordGridModel(QObject* parent = nullptr);

    // Puts the rows on top, the last of them newest, and drops the oldest beyond kMaxRows, as if
    // they had come one at a time (two model signals per call, not two per row).
    void addRows(std::vector<RecordRow> rows);

    // The first row, from the top, whose cell in the column begins with searchText (letter case
    // not counted); -1 when none does or the search text is empty.
    [[nodiscard]] int findRow(const QString& searchText, int column) const;

    [[nodiscard]] const RecordRow& rowAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

private:
    [[nodiscard]] int slot(int row) const;

    std::vector<RecordRow> m_ring;
    int m_newest = -1; // ring slot of row 0
    int m_count = 0;
    QStringList m_captions;
};

} // namespace rufwerk
