/*
 * Computes and applies the position that centres a window over its owner, with sizes and places
 * read and set in twips through the Twips helpers.
 */
#include "dialogs/CenterForm.h"

#include "TextNumber.h"
#include "shared/Twips.h"

#include <QWidget>
#include <algorithm>

namespace rufwerk {

QPointF centeredPosition(const QRectF& owner, const QSizeF& windowSize)
{
    // An owner at left 0 and 6001 wide with a window 3000 wide gives 1500.5, which rounds to the
    // even 1500.
    const double x = roundHalfEven(owner.left() + (owner.width() - windowSize.width()) / 2);
    const double y = roundHalfEven(owner.top() + (owner.height() - windowSize.height()) / 2);
    // A window larger than an owner near the screen edge would get a negative place; it is held at
    // 0.
    return {std::max(x, 0.0), std::max(y, 0.0)};
}

void CenterForm(QWidget& window, const QWidget& owner)
{
    const QRectF ownerTwips(windowLeft(&owner), windowTop(&owner), windowWidth(&owner), windowHeight(&owner));
    const QPointF place = centeredPosition(ownerTwips, QSizeF(windowWidth(&window), windowHeight(&window)));
    placeWindow(&window, place.x(), place.y());
}

} // namespace rufwerk
