/*
 * Builds the monitor-feed texts from plain values. No function keeps state, and only ReadLinkFlags
 * reads a LinkStates.
 */
#include "feed/MonitorFeed.h"

#include "feed/ClientSenders.h"

namespace rufwerk {

std::optional<QByteArray> BuildRecordMessage(const QByteArray& recordLine)
{
    // Column 12 is index 11, so a shorter line has no link letter.
    if (recordLine.size() < 12)
        return std::nullopt;
    const char letter = recordLine.at(11);
    int link = 0;
    // A blank is link 1 and 'B' to 'J' are links 2 to 10. 'C' gives "SMDR_3" followed by the line.
    if (letter == ' ')
        link = 1;
    else if (letter >= 'B' && letter <= 'J')
        link = letter - 'B' + 2;
    else
        return std::nullopt;
    return "SMDR_" + QByteArray::number(link) + recordLine + "\r\n";
}

QByteArray BuildLinkStatusMessage(const LinkFlags& connected, qint32 recordQueueCount)
{
    QByteArray message("LAN_S ");
    for (const bool flag : connected)
        message.append(flag ? '1' : '0');
    message.append("0000000000/");
    // A count of 42 becomes "00042"; longer counts are not cut.
    message.append(QByteArray::number(recordQueueCount).rightJustified(5, '0'));
    message.append("\r\n");
    return message;
}

QByteArray BuildAcdMessage(const QByteArray& chunk)
{
    return "ACD _1" + chunk;
}

LinkFlags ReadLinkFlags(const LinkStates* links)
{
    // Value-initialised, so every flag starts false.
    LinkFlags flags{};
    if (!links)
        return flags;
    for (int link = 1; link <= 11; ++link)
        flags[static_cast<std::size_t>(link - 1)] = links->isConnected(link);
    return flags;
}

} // namespace rufwerk
