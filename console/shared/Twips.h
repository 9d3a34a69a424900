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

namespace rufwerk {

// Window positions in twips, of the outer frame. A window keeps the position in twips it was placed
// at as long as it stays on the pixel that position gives, so a position read back after placing is
// the one written, not the pixel rounded back into twips.
void placeWindow(QWidget* window, double leftTwips, double topTwips);
[[nodiscard]] float windowLeft(const QWidget* window);
[[nodiscard]] float windowTop(const QWidget* window);
// Outer size in twips.
[[nodiscard]] double windowWidth(const QWidget* window);
[[nodiscard]] double windowHeight(const QWidget* window);

} // namespace rufwerk
