#include "feed/MonitorClient.h"

namespace rufwerk {

void connectMonitorClient(Monitor&) {}

} // namespace rufwerk
