/*
 * Gives table grids a horizontal header that elides its captions itself. Each section's style
 * option is filled as usual, then its text is cut at the right to the width the style grants the
 * label in a section of that column's size.
 */
#include "shared/ElidingHeader.h"

#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>

namespace rufwerk {

ElidingHeaderView::ElidingHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setTextElideMode(Qt::ElideRight);
}

void ElidingHeaderView::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    // The section's own rectangle comes later; the label's room within it is the style's to say.
    QStyleOptionHeader section = *option;
    // The option's own rect is not set yet at this point. A rectangle of the section's width and
    // the header's height at the origin lets the style subtract its label margins and
    // sort-indicator room.
    section.rect = QRect(0, 0, sectionSize(logicalIndex), height());
    const int room = style()->subElementRect(QStyle::SE_HeaderLabel, &section, this).width();
    option->text = option->fontMetrics.elidedText(option->text, Qt::ElideRight, room);
}

void useElidingHeader(QTableView* grid)
{
    // The header is parented to the grid, so it lives and dies with the grid that shows it.
    auto* header = new ElidingHeaderView(grid);
    header->setSectionsClickable(true);
    header->setHighlightSections(true);
    grid->setHorizontalHeader(header);
}

} // namespace rufwerk
