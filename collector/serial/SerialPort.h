#pragma once

#include "serial/SerialSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace rufwerk {

// The outcome of opening the port.
enum class OpenResult {
    Opened,
    AlreadyOpen,
    Unavailable,    // missing, not a terminal, or in use: worth trying again later
    SettingsRefused // the device does not take the line settings or the handshake
};

// The service's serial port: a terminal device read in raw mode, without blocking, through the
// event loop. Port number n is the device linked as "comN" in the program folder when that link
// exists, else /dev/ttyS(n-1). Settings and handshake are checked when set and applied on open.
// Single-threaded: every member runs on the event-loop thread.
class SerialPort final : public QObject {
    Q_OBJECT
public:
    explicit SerialPort(QString programFolder, QObject* parent = nullptr);
    ~SerialPort() override;

    // "speed,parity,databits,stopbits". Returns false, keeps the earlier settings and sets *error
    // (naming the refused value) when this system cannot use the text.
    [[nodiscard]] bool setSettings(const QByteArray& text, QString* error = nullptr);
    [[nodiscard]] const LineSettings& settings() const { return m_settings; }

    void setCommPort(int number) { m_portNumber = number; }
    [[nodiscard]] int commPort() const { return m_portNumber; }

    // 0 none, 1 Xon/Xoff, 2 RTS/CTS, 3 both. Returns false and sets *error for any other value.
    [[nodiscard]] bool setHandshaking(const QByteArray& value, QString* error = nullptr);
    [[nodiscard]] Handshake handshaking() const { return m_handshake; }

    // The device that port number n stands for.
    [[nodiscard]] static QString devicePath(const QString& programFolder, int number);
    [[nodiscard]] QString devicePath() const { return devicePath(m_programFolder, m_portNumber); }

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    // Opens the device, takes it for this process alone and applies settings and handshake.
    // On failure the port stays closed and *error says why.
    [[nodiscard]] OpenResult open(QString* error = nullptr);
    void close();

signals:
    // Bytes received since the last arrival, as they came.
    void received(const QByteArray& bytes);
    // The device went away while open (unplugged, the other side of a pty closed); the port is closed.
    void lost(const QString& reason);

private:
    void readAvailable();
    [[nodiscard]] bool applyLineSettings(QString* error);

    QString m_programFolder;
    LineSettings m_settings;
    int m_portNumber = 1;
    Handshake m_handshake = Handshake::None;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace rufwerk
