/*
 * Converts between twips and screen pixels using the logical DPI of a widget, or of the primary
 * screen when there is no widget, and 96 as a last resort. The window-position functions store the
 * requested twips as properties on the window. They read those back while the window still sits on
 * the pixel the twips map to, and otherwise convert its current pixel position.
 */
#include "shared/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <cmath>

namespace rufwerk {

namespace {

double dpi(const QWidget* widget, bool horizontal)
{
    // A widget that is not on a screen yet measures on the primary screen.
    double value = 0;
    if (widget)
        value = horizontal ? widget->logicalDpiX() : widget->logicalDpiY();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        value = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    // A zero or missing DPI would make the twips-per-pixel division meaningless, so 96 (15 twips
    // per pixel) is used instead.
    return value > 0 ? value : 96.0;
}

} // namespace

double twipsPerPixelX(const QWidget* widget)
{
    return 1440.0 / dpi(widget, true);
}

double twipsPerPixelY(const QWidget* widget)
{
    return 1440.0 / dpi(widget, false);
}

int twipsToPixelsX(const QWidget* widget, double twips)
{
    return int(std::lround(twips / twipsPerPixelX(widget)));
}

int twipsToPixelsY(const QWidget* widget, double twips)
{
    return int(std::lround(twips / twipsPerPixelY(widget)));
}

} // namespace rufwerk

namespace rufwerk {

namespace {
const char* const kLeftProperty = "twipsLeft";
const char* const kTopProperty = "twipsTop";

float remembered(const QWidget* window, const char* property, int pixel, double perPixel)
{
    const QVariant value = window->property(property);
    // At 96 DPI, a window placed at 1000 twips moves to pixel 67, since 1000 / 15 rounds to 67.
    // While pos() stays 67, the stored 1000 is returned rather than 1005. Once the window is moved
    // to pixel 70, the answer becomes 1050.
    if (value.isValid() && std::lround(value.toDouble() / perPixel) == pixel)
        return value.toFloat();
    return float(pixel * perPixel);
}
} // namespace

void placeWindow(QWidget* window, double leftTwips, double topTwips)
{
    // Stored before the move, so the position read back right after placing is the one written.
    window->setProperty(kLeftProperty, float(leftTwips));
    window->setProperty(kTopProperty, float(topTwips));
    window->move(twipsToPixelsX(window, leftTwips), twipsToPixelsY(window, topTwips));
}

float windowLeft(const QWidget* window)
{
    // For a top-level window pos() is the outer frame's position, the same one move() sets in
    // placeWindow.
    return remembered(window, kLeftProperty, window->pos().x(), twipsPerPixelX(window));
}

float windowTop(const QWidget* window)
{
    return remembered(window, kTopProperty, window->pos().y(), twipsPerPixelY(window));
}

double windowWidth(const QWidget* window)
{
    return window->frameGeometry().width() * twipsPerPixelX(window);
}

double windowHeight(const QWidget* window)
{
    return window->frameGeometry().height() * twipsPerPixelY(window);
}

} // namespace rufwerk
