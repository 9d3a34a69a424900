#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace rufwerk {

// The monitor connection's state, kept in Monitor::Coolbar1Tag: empty until the start state is
// set, "Go" while the next watchdog tick is to connect, "Stop" once an attempt has been started.
inline const QString kConnectionGo = QStringLiteral("Go");
inline const QString kConnectionStop = QStringLiteral("Stop");

// The status texts of the connection (the window shows each through the language file).
enum class ConnectionStatus {
    Unchanged,
    StartNoConnection, // "Status: keine Verbindung zum Dienst"
    NoConnection,      // "Status: Keine Verbindung zum Dienst"
    Connected,         // "Status: Verbunden  mit Kalvora-Dienst"
    Offline,           // "Status: Offline"
    NotStarted,        // "Status: Dienst nicht gestartet."
    InvalidPort,       // "Status: Keine gültige Portnummer für den Dienst"
};

inline const QString kMonitorHost = QStringLiteral("127.0.0.1");

enum class SocketAction { None, Close, Connect };

// What one timer tick does to the connection.
struct ConnectionStep {
    QString state; // the connection state afterwards
    SocketAction socket = SocketAction::None;
    quint16 port = 0;                   // the port to connect to (Connect only)
    std::optional<bool> txtPortEnabled; // nothing: unchanged
    ConnectionStatus status = ConnectionStatus::Unchanged;
};

// Timer1, once after the window loads: closed, port editable, "Go".
[[nodiscard]] ConnectionStep Timer1Step();

// Timer3, every 2 s. Connected: nothing. "Go": connect to the port in txtPort, which is locked
// meanwhile; a text that is no port stays "Go" and says so. Any other state: close and back to "Go".
[[nodiscard]] ConnectionStep Timer3Step(const QString& state, bool connected, const QString& portText);

// The port of the text: a whole number 1 to 65535, blanks around it allowed.
[[nodiscard]] std::optional<quint16> monitorPortFrom(const QString& text);

// Link colours: green for a connected link, white for any other flag.
[[nodiscard]] QColor linkColour(bool connected);

// The queue bar: the count as its value, within the bar's range, and as its text, the true count.
inline constexpr int kQueueBarMaximum = 10000;
[[nodiscard]] int queueBarValue(qint64 count);
[[nodiscard]] QString queueBarText(qint64 count);

} // namespace rufwerk
