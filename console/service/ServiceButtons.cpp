#include "service/ServiceButtons.h"

namespace rufwerk {

void connectServiceControl(Monitor&) {}

} // namespace rufwerk
