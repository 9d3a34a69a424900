#include "serial/SerialPort.h"

#include <QFileInfo>
#include <QSocketNotifier>

// termios2 (arbitrary speeds through BOTHER) lives in the kernel's headers, which cannot be
// mixed with <termios.h>; nothing in this file uses the C library's termios.
#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace rufwerk {
namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

tcflag_t characterSize(int dataBits)
{
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

} // namespace

SerialPort::SerialPort(QString programFolder, QObject* parent)
    : QObject(parent), m_programFolder(std::move(programFolder))
{
}

SerialPort::~SerialPort()
{
    close();
}

bool SerialPort::setSettings(const QByteArray& text, QString* error)
{
    const std::optional<LineSettings> parsed = parseLineSettings(text, error);
    if (!parsed)
        return false;
    m_settings = *parsed;
    return true;
}

bool SerialPort::setHandshaking(const QByteArray& value, QString* error)
{
    const std::optional<Handshake> parsed = parseHandshake(value, error);
    if (!parsed)
        return false;
    m_handshake = *parsed;
    return true;
}

QString SerialPort::devicePath(const QString& programFolder, int number)
{
    const QString link = programFolder + QStringLiteral("/com") + QString::number(number);
    // A link whose target is missing still names the port: opening it then fails and is retried.
    const QFileInfo info(link);
    if (info.isSymLink() || info.exists())
        return link;
    return QStringLiteral("/dev/ttyS") + QString::number(number - 1);
}

OpenResult SerialPort::open(QString* error)
{
    if (isOpen())
        return OpenResult::AlreadyOpen;
    const QString path = devicePath();
    const QByteArray native = QFileInfo(path).absoluteFilePath().toLocal8Bit();
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, systemError(errno));
        return OpenResult::Unavailable;
    }
    auto fail = [&](OpenResult result, const QString& why) {
        ::close(fd);
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        return result;
    };
    if (!::isatty(fd))
        return fail(OpenResult::Unavailable, QStringLiteral("not a serial device"));
    // One owner at a time, so two programs never read one line: a second opener finds it in use.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(OpenResult::Unavailable, QStringLiteral("in use"));
    ::ioctl(fd, TIOCEXCL);

    m_fd = fd;
    QString why;
    if (!applyLineSettings(&why)) {
        m_fd = -1;
        return fail(OpenResult::SettingsRefused, why);
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SerialPort::readAvailable);
    return OpenResult::Opened;
}

bool SerialPort::applyLineSettings(QString* error)
{
    struct termios2 tio {};
    if (::ioctl(m_fd, TCGETS2, &tio) != 0) {
        *error = QStringLiteral("reading the line settings: %1").arg(systemError(errno));
        return false;
    }
    // Raw bytes in both directions: no echo, no line editing, no translation of CR or LF.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= CREAD | CLOCAL | characterSize(m_settings.dataBits);
    switch (m_settings.parity) {
    case Parity::None:
        break;
    case Parity::Even:
        tio.c_cflag |= PARENB;
        break;
    case Parity::Odd:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case Parity::Mark:
        tio.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case Parity::Space:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // With 5 data bits the UART sends 1.5 stop bits for CSTOPB; other sizes get 2.
    if (m_settings.stopBits != StopBits::One)
        tio.c_cflag |= CSTOPB;
    if (m_handshake == Handshake::XonXoff || m_handshake == Handshake::XonXoffRtsCts)
        tio.c_iflag |= IXON | IXOFF;
    if (m_handshake == Handshake::RtsCts || m_handshake == Handshake::XonXoffRtsCts)
        tio.c_cflag |= CRTSCTS;
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = m_settings.speed;
    tio.c_ospeed = m_settings.speed;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::ioctl(m_fd, TCSETS2, &tio) != 0) {
        *error = QStringLiteral("the device refuses the line settings: %1").arg(systemError(errno));
        return false;
    }
    return true;
}

void SerialPort::close()
{
    if (m_fd < 0)
        return;
    m_notifier.reset();
    ::ioctl(m_fd, TIOCNXCL); // the exclusive mark would outlive us on a device that stays
    ::close(m_fd);
    m_fd = -1;
}

void SerialPort::readAvailable()
{
    QByteArray bytes;
    QString gone;
    char chunk[4096];
    // Bounded per call so a device that never pauses cannot hold the event loop; the notifier
    // calls again for the rest.
    while (m_fd >= 0 && bytes.size() < 64 * 1024) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0) {
            bytes.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // End of file or an I/O error: the device is gone. Reading on would spin on it.
        gone = n == 0 ? QStringLiteral("end of input") : systemError(errno);
        break;
    }
    if (!gone.isEmpty())
        close();
    if (!bytes.isEmpty())
        emit received(bytes);
    if (!gone.isEmpty())
        emit lost(QStringLiteral("%1: %2").arg(devicePath(), gone));
}

} // namespace rufwerk
