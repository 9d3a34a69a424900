#pragma once

namespace rufwerk {

class Monitor;

// The list of branch telephone systems on the main window.
void connectBranchEditor(Monitor& monitor);

} // namespace rufwerk
