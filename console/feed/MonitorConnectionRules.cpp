/*
 * Pure decisions for the monitor connection: what each timer tick does to the socket, the port
 * field and the status. It also holds port parsing, the link colours and the queue bar's value and
 * text. No widget is touched; MonitorClient applies the results.
 */
#include "MonitorConnectionRules.h"

namespace rufwerk {

ConnectionStep Timer1Step()
{
    return {kConnectionGo, SocketAction::Close, 0, true, ConnectionStatus::StartNoConnection};
}

// Not connected, "Go" and "5000" give "Stop", Connect to 5000 and a locked field. If the next tick
// is still not connected, "Stop" gives Close, "Go" and NoConnection. An empty state also takes
// that last branch.
ConnectionStep Timer3Step(const QString& state, bool connected, const QString& portText)
{
    if (connected)
        return {state, SocketAction::None, 0, std::nullopt, ConnectionStatus::Unchanged};
    if (state == kConnectionGo) {
        const std::optional<quint16> port = monitorPortFrom(portText);
        if (!port)
            return {kConnectionGo, SocketAction::None, 0, true, ConnectionStatus::InvalidPort};
        return {kConnectionStop, SocketAction::Connect, *port, false, ConnectionStatus::Unchanged};
    }
    return {kConnectionGo, SocketAction::Close, 0, true, ConnectionStatus::NoConnection};
}

std::optional<quint16> monitorPortFrom(const QString& text)
{
    const QString digits = text.trimmed();
    // The length check comes before toInt: "000080" is refused although its value is 80, while
    // "70000" passes the length and fails the range.
    if (digits.isEmpty() || digits.size() > 5)
        return std::nullopt;
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int port = digits.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

QColor linkColour(bool connected)
{
    return connected ? QColor(0, 255, 0) : QColor(255, 255, 255);
}

int queueBarValue(qint64 count)
{
    // -3 gives 0 and 12000 gives 10000.
    return static_cast<int>(std::clamp<qint64>(count, 0, kQueueBarMaximum));
}

QString queueBarText(qint64 count)
{
    // The number as written with the place of its sign: a blank before a positive count.
    const QString number = count < 0 ? QString::number(count) : QLatin1Char(' ') + QString::number(count);
    // 42 gives " 42  Records in the buffer" and -1 gives "-1  Records in the buffer".
    return number + QStringLiteral("  Records in the buffer");
}

} // namespace rufwerk
