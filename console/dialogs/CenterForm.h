#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QWidget;

namespace rufwerk {

// Where a window of size windowSize goes when centred over owner (all in twips, outer sizes):
// rounded to whole twips, a half to the even neighbour, a negative coordinate raised to 0.
[[nodiscard]] QPointF centeredPosition(const QRectF& owner, const QSizeF& windowSize);

// Moves window, in one step and keeping its size, to the middle of owner.
void CenterForm(QWidget& window, const QWidget& owner);

} // namespace rufwerk
