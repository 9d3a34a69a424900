/*
 * Converts twips to pixels using the logical DPI of the widget. When there is no widget, it uses
 * the primary screen, and 96 DPI is the last fallback.
 */
#include "app/Twips.h"

#include <QGuiApplication>
#include <QScreen>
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
    // A zero DPI or a missing screen gives 96, which is 15 twips per pixel, so the divisions never
    // divide by zero.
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
    // At 96 DPI, 1440 twips give 1440 / 15 = 96 pixels. std::lround rounds halves away from zero.
    return int(std::lround(twips / twipsPerPixelX(widget)));
}

int twipsToPixelsY(const QWidget* widget, double twips)
{
    return int(std::lround(twips / twipsPerPixelY(widget)));
}

} // namespace rufwerk
