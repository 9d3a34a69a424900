#pragma once

class QWidget;

namespace rufwerk {

// Positions and sizes in the settings file and in the window layouts are in twips (1/1440 inch):
// one pixel is 1440 / logical DPI twips (15 at 96 DPI).
[[nodiscard]] double twipsPerPixelX(const QWidget* widget);
[[nodiscard]] double twipsPerPixelY(const QWidget* widget);

// Design measures in twips to pixels on the screen of widget (rounded).
[[nodiscard]] int twipsToPixelsX(const QWidget* widget, double twips);
[[nodiscard]] int twipsToPixelsY(const QWidget* widget, double twips);

} // namespace rufwerk
