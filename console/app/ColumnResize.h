#pragma once

#include <functional>

class QHeaderView;

namespace rufwerk {

// Runs save once per column resize by the user: when a drag of a section edge ends (however many
// steps the drag had), or at once for a resize without a drag (a double click on an edge, a
// resize by the program). Lives as long as the header.
void saveAfterColumnResize(QHeaderView* header, std::function<void()> save);

} // namespace rufwerk
