/*
 * Keeps at most one carrier window in a function-local QPointer, which turns null once the window
 * object is destroyed, so the next show builds a fresh window on the table file.
 */
#include "carrier/CarrierWindow.h"

#include "ProgramFolder.h"
#include "carrier/CarrierForm.h"
#include "shared/ConsoleValues.h"

#include <QPointer>

namespace rufwerk {
namespace {

QPointer<CarrierForm>& theWindow()
{
    static QPointer<CarrierForm> window;
    return window;
}

} // namespace

void showCarrierWindow(Monitor&)
{
    QPointer<CarrierForm>& window = theWindow();
    if (!window)
        window = new CarrierForm(programFile(QStringLiteral("Carrier1.mdb")), CarrierDbPassword);
    window->show();
    window->raise();
    window->activateWindow();
}

CarrierForm* openCarrierWindow()
{
    return theWindow();
}

} // namespace rufwerk
