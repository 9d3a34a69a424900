#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <bitset>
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

// What a refused line began as: a record message, a link-status message, ACD data or other text.
enum class FeedLineKind { Record, LinkStatus, AcdData, Other };

// A line the reader refused for its length, given the first time a line of its kind is refused.
struct FeedRefusal {
    FeedLineKind kind = FeedLineKind::Other;
};

using FeedAction = std::variant<FeedRecord, FeedLinkStatus, FeedRefusal>;

// Turns what arrives on the monitor connection into what the window shows, one line at a time.
// TCP cuts its stream anywhere, so the unfinished end of an arrival is kept and joined to the next
// one. A line longer than kMaxLineBytes is refused whole however it arrives: it gives no row, its
// bytes are dropped as they come (the rest of it up to its line feed included), so neither the
// kept tail nor anything made of a line ever holds more than kMaxLineBytes, whatever a peer sends.
class FeedReader final {
public:
    // The longest line handled, its line end included. A record message is "SMDR_", the link number,
    // a record line of under 200 bytes (date stamp and one print line) and CR LF; a link-status
    // message is 35 bytes. 1 KiB is five times the longest message the collector sends, and keeps
    // what lines can cost small: Grid1's 4999 rows of at most 1 KiB each come to about 10 MiB of
    // UTF-16 text (at 64 KiB a line they would take 640 MiB). ACD data ("ACD _1" and raw text, with
    // no line end of its own) that runs past it is dropped; the console shows none of it anyway.
    static constexpr qsizetype kMaxLineBytes = 1024;

    // Every complete line of the arrival (joined to the kept tail), in order, as actions; lines of
    // other kinds (the ACD data, fragments) give none. The first line refused of each kind gives a
    // FeedRefusal in its place and later ones nothing, so a flood of them is one report.
    [[nodiscard]] std::vector<FeedAction> read(const QByteArray& arrival);

    // The unfinished line kept for the next arrival: always under kMaxLineBytes.
    [[nodiscard]] qsizetype pendingBytes() const { return m_pending.size(); }
    // Forgets the kept tail, for a new connection; a kind already reported stays reported.
    void reset();

private:
    void refuse(QByteArrayView piece, std::vector<FeedAction>& actions);

    QByteArray m_pending;
    bool m_discarding = false; // inside a refused line: drop everything up to its line feed
    std::bitset<4> m_reported; // by FeedLineKind
};

// The report of a refusal, for the console's stderr: what was refused, and that it is said once.
[[nodiscard]] QByteArray refusalReport(const FeedRefusal& refusal);

// One complete line (line feed included) as an action; nothing for a bare line end, a line of an
// unknown kind, or a record message whose link number cannot be found.
[[nodiscard]] std::optional<FeedAction> readFeedLine(QByteArrayView line);

} // namespace rufwerk
