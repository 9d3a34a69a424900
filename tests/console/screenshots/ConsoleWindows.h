#pragma once

#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace rufwerk {
class Monitor;
}

namespace rufwerk::test {

// A console window as a screenshot shows it: open returns the window ready to be grabbed (nullptr
// when it did not open), after the main window has started on a demo folder.
struct ConsoleWindow {
    QString file; // PNG file name in docs/images/
    QString caption;
    std::function<QWidget*(Monitor&)> open;
};

// Every window of the console. A new window is one more entry in ConsoleWindows.cpp.
[[nodiscard]] QList<ConsoleWindow> consoleWindows();

} // namespace rufwerk::test
