#pragma once

#include <QString>

namespace rufwerk {

// Tells that the carrier tariffs changed: creates "carr.tka" in the program folder, empty, when it
// is missing; an existing file keeps its content. False and *error when the file cannot be created
// or opened (a folder of that name, no rights).
[[nodiscard]] bool SignalCarrierChange(QString* error);

} // namespace rufwerk
