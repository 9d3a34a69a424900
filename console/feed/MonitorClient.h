#pragma once

namespace rufwerk {

class Monitor;

// The live connection to the collector's monitor port.
void connectMonitorClient(Monitor& monitor);

} // namespace rufwerk
