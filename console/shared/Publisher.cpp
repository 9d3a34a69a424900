/*
 * Draws the publisher's logo: a blue rounded square with a bold white "K". Every measure is scaled
 * from the requested height, so the two sizes look alike.
 */
#include "shared/Publisher.h"

#include <QFont>
#include <QPainter>

namespace rufwerk {

QPixmap publisherLogo(QSize size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1f, 0x4e, 0x8c));
    painter.setPen(Qt::NoPen);
    // Margin, corner radius and letter size all follow the height. At 64 pixels the margin is 2,
    // the radius about 10.7 and the letter 36 pixels.
    const qreal margin = size.height() / 32.0;
    const QRectF frame(margin, margin, size.width() - 2 * margin, size.height() - 2 * margin);
    painter.drawRoundedRect(frame, size.height() / 6.0, size.height() / 6.0);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(size.height() * 9 / 16);
    painter.setFont(font);
    painter.drawText(frame, Qt::AlignCenter, QStringLiteral("K"));
    return pixmap;
}

} // namespace rufwerk
