#pragma once

#include <QHeaderView>

class QTableView;

namespace rufwerk {

// A grid's column header that shortens a caption wider than its column at the end
// ("Cent / off-pe…"), whatever the widget style: some styles ignore the header's elide mode and
// cut a centred caption on both sides.
class ElidingHeaderView final : public QHeaderView {
public:
    explicit ElidingHeaderView(QWidget* parent);

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
};

// Gives the grid such a column header, clickable and highlighting as the one it replaces; before
// the columns get their widths, which the header holds.
void useElidingHeader(QTableView* grid);

} // namespace rufwerk
