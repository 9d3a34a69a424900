#pragma once

namespace rufwerk::Hauptmodul {

// The program start: loads the main window (its start-up included) and shows it. Returns false when
// the start-up refused to run; the program then ends without a window.
bool Main();

} // namespace rufwerk::Hauptmodul
