#pragma once

#include <QByteArray>
#include <array>
#include <optional>

namespace rufwerk {

class LinkStates;

// Links 1 to 11 in order: true when connected.
using LinkFlags = std::array<bool, 11>;

// "SMDR_" + link number (from the link letter at column 12) + the line + CR LF; nothing for a line
// whose column 12 holds no link letter.
[[nodiscard]] std::optional<QByteArray> BuildRecordMessage(const QByteArray& recordLine);

// "LAN_S " + eleven flags "1"/"0" + "0000000000/" + the queue count in at least five digits + CR LF.
[[nodiscard]] QByteArray BuildLinkStatusMessage(const LinkFlags& connected, qint32 recordQueueCount);

// "ACD _1" + the chunk as received; no line end is added.
[[nodiscard]] QByteArray BuildAcdMessage(const QByteArray& chunk);

// The flags of links 1 to 11; with no link states given every link counts as not connected.
[[nodiscard]] LinkFlags ReadLinkFlags(const LinkStates* links);

} // namespace rufwerk
