#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>
#include <variant>
#include <vector>

namespace rufwerk {

// A record message of the monitor feed: the record line for the grid and its "SMDR_<link>" prefix.
struct FeedRecord {
    QByteArray payload; // the record line, its line end removed
    QByteArray prefix;  // "SMDR_1" .. "SMDR_10"
};

// A link-status message: the flag characters of links 1 to 11 and the service's queue count.
struct FeedLinkStatus {
    QByteArray flags;      // flags.at(k - 1) is link k; a message cut short gives fewer than 11
    qint64 queueCount = 0; // the numeric value of the five count characters
    [[nodiscard]] bool connected(int link) const
    {
        return link >= 1 && link <= flags.size() && flags.at(link - 1) == '1';
    }
};

using FeedAction = std::variant<FeedRecord, FeedLinkStatus>;

// Turns what arrives on the monitor connection into what the window shows, one line at a time.
// TCP cuts its stream anywhere, so the unfinished end of an arrival is kept and joined to the next
// one; a line that grows past kMaxPendingBytes without a line feed is dropped whole (the rest of it
// up to its line feed included), which bounds the memory whatever the peer sends.
class FeedReader final {
public:
    static constexpr qsizetype kMaxPendingBytes = 64 * 1024;

    // Every complete line of the arrival (joined to the kept tail), in order, as actions; lines of
    // other kinds (the ACD data, fragments) give none.
    [[nodiscard]] std::vector<FeedAction> read(const QByteArray& arrival);

    // The unfinished line kept for the next arrival.
    [[nodiscard]] qsizetype pendingBytes() const { return m_pending.size(); }
    // Forgets the kept tail, for a new connection.
    void reset();

private:
    QByteArray m_pending;
    bool m_discarding = false; // inside an overlong line: drop everything up to its line feed
};

// One complete line (line feed included) as an action; nothing for a bare line end, a line of an
// unknown kind, or a record message whose link number cannot be found.
[[nodiscard]] std::optional<FeedAction> readFeedLine(QByteArrayView line);

} // namespace rufwerk
