#pragma once

#include <functional>

namespace rufwerk {

class Monitor;

// The first step of the add and save buttons: the main system's network settings of tab 1 are
// saved (SavePbxSettings of the settings editor). The settings editor installs its function here;
// until one is installed the step does nothing.
using PbxSettingsStep = std::function<void(Monitor&)>;
void setSavePbxSettingsStep(PbxSettingsStep step);
void runSavePbxSettingsStep(Monitor& monitor);

} // namespace rufwerk
