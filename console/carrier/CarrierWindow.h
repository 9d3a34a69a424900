#pragma once

namespace rufwerk {

class Monitor;

// Shows the carrier window (one instance).
void showCarrierWindow(Monitor& monitor);

} // namespace rufwerk
