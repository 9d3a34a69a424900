#pragma once

namespace rufwerk {

class Monitor;
class CarrierForm;

// Shows the carrier window: a new one on "Carrier1.mdb" of the program folder, or the one that is
// open already. It has no owner and blocks nothing.
void showCarrierWindow(Monitor& monitor);

// The open carrier window, or null.
[[nodiscard]] CarrierForm* openCarrierWindow();

} // namespace rufwerk
