#include "carrier/CarrierWindow.h"

namespace rufwerk {

void showCarrierWindow(Monitor&) {}

} // namespace rufwerk
