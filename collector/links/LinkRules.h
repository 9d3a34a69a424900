#pragma once

#include <QByteArray>
#include <optional>

namespace rufwerk {

// A link is attempted only while its host text is configured: the number at its start is not 0.
// "192.168.0.5" reads as 192.168 (configured); "", "0.0.0.0" and host names read as 0 (not).
[[nodiscard]] bool isConfiguredHost(const QByteArray& host);

// The remote port a port text gives, or nothing when the text is no whole number from 0 to 65535
// (blanks around it allowed); the socket's remote port then stays as it was.
[[nodiscard]] std::optional<qint32> portFromText(const QByteArray& text);

// The copy of a main-system chunk for the clients of port 5000: with the adaptation on and "." at
// character 68, characters 66 to 70 become blanks as far as the chunk reaches. Only the chunk's own
// 68th character is looked at; the length never changes.
[[nodiscard]] QByteArray PelvantoAdapt(const QByteArray& chunk, bool on);

} // namespace rufwerk
