#pragma once

#include <functional>

namespace rufwerk::Hauptmodul {

// The program start: loads the main window (its start-up included) and shows it. Returns false when
// the start-up refused to run; the program then ends without a window.
bool Main();

// Closes every window of the program that is open.
void closeAllWindows();

// Closes every window of the program, the main window included, without saving anything, and ends
// the program. A second call while the first is closing the windows returns at once.
void EndProgram();

// What ends the process after EndProgram has closed the windows: by default the event loop is told
// to quit with status 0. Tests record the call instead; an empty function restores the default.
void setProcessEnder(std::function<void()> ender);

} // namespace rufwerk::Hauptmodul
