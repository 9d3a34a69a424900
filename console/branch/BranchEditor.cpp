#include "branch/BranchEditor.h"

namespace rufwerk {

void connectBranchEditor(Monitor&) {}

} // namespace rufwerk
