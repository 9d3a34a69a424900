#include "carrier/CarrierChangeMarker.h"

#include "ProgramFolder.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace rufwerk {

bool SignalCarrierChange(QString* error)
{
    // Created when missing, never truncated, nothing written. A symbolic link there is refused, not
    // followed: as root that would create an empty file wherever it points.
    const QByteArray path = QFile::encodeName(programFile(QStringLiteral("carr.tka")));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0660);
    if (fd < 0) {
        if (error)
            *error = errno == ELOOP
                         ? QStringLiteral("carr.tka is a symbolic link: refused, it is not followed")
                         : QStringLiteral("carr.tka: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace rufwerk
