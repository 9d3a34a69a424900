#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace rufwerk {

enum class Parity { None, Even, Odd, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

// The four items of a serial settings text such as "9600,n,8,1".
struct LineSettings {
    quint32 speed = 9600;
    Parity parity = Parity::None;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;

    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// The handshake choices of the settings file, numbered as there.
enum class Handshake { None = 0, XonXoff = 1, RtsCts = 2, XonXoffRtsCts = 3 };

// Highest speed the Linux serial drivers take.
inline constexpr quint32 kMaxSerialSpeed = 4000000;

// Reads "speed,parity,databits,stopbits". Refuses what this system's serial drivers cannot do:
// speed 0 (it means "hang up" to the driver) or above kMaxSerialSpeed, 4 data bits, 1.5 stop bits
// with anything but 5 data bits, 2 stop bits with 5 data bits (the UART would send 1.5), a
// parity other than e/o/n/m/s. On refusal returns nullopt and sets *error to name the value.
[[nodiscard]] std::optional<LineSettings> parseLineSettings(const QByteArray& text, QString* error = nullptr);

// Reads the handshake setting as a whole number (a fraction rounds half to even) and accepts 0 to 3.
[[nodiscard]] std::optional<Handshake> parseHandshake(const QByteArray& text, QString* error = nullptr);

// Reads the port number setting as a whole number (a fraction rounds half to even); accepts 1 to 255.
[[nodiscard]] std::optional<int> parsePortNumber(const QByteArray& text);

} // namespace rufwerk
