#include "carrier/CarrierChangeMarker.h"

#include "ProgramFolder.h"

#include <QFile>

namespace rufwerk {

bool SignalCarrierChange(QString* error)
{
    // Opened for reading and writing: created when missing, never truncated, nothing written.
    QFile marker(programFile(QStringLiteral("carr.tka")));
    if (!marker.open(QIODevice::ReadWrite)) {
        if (error)
            *error = QStringLiteral("carr.tka: %1").arg(marker.errorString());
        return false;
    }
    return true;
}

} // namespace rufwerk
