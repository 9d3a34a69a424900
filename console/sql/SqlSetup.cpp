#include "sql/SqlSetup.h"

namespace rufwerk {

void connectSqlSetup(Monitor&) {}

} // namespace rufwerk
