#include "app/Hauptmodul.h"

#include "app/Monitor.h"

namespace rufwerk::Hauptmodul {

bool Main()
{
    // The main window lives until the program ends; closing it only hides it, so the windows that
    // place themselves on it can still do so while they stay open.
    auto* monitor = new Monitor;
    if (!monitor->Form_Load()) {
        delete monitor;
        return false;
    }
    monitor->show();
    return true;
}

} // namespace rufwerk::Hauptmodul
