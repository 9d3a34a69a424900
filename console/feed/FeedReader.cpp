/*
 * Splits what arrives on the monitor connection into lines and turns each complete line into an
 * action: a record, a link status, or a one-time refusal of an overlong line. FeedReader::read
 * walks an arrival by line feeds and keeps an unfinished tail in m_pending, to be joined to the
 * next arrival. Each complete line goes to readFeedLine, which picks its kind by its opening
 * bytes. A line that would pass kMaxLineBytes goes to refuse(), and m_discarding then drops the
 * rest of it up to its line feed.
 */
#include "FeedReader.h"

#include "TextNumber.h"

namespace rufwerk {
namespace {

constexpr QByteArrayView kRecordHead = "SMDR";
constexpr QByteArrayView kLinkStatusPrefix = "LAN_S ";
// "SMDR_" and at least one digit of the link number.
constexpr qsizetype kShortestRecordPrefix = 6;
constexpr QByteArrayView kAcdPrefix = "ACD _1";
// Six bytes is the length of the longest prefix kindOf tests ("ACD _1", "LAN_S "), so a head of
// that many bytes is enough to tell the kind.
constexpr qsizetype kHeadBytes = 6;

// Prefixes are tested in order; a head shorter than a prefix, such as "LAN", falls through to
// Other.
FeedLineKind kindOf(QByteArrayView head)
{
    if (head.startsWith(kRecordHead))
        return FeedLineKind::Record;
    if (head.startsWith(kLinkStatusPrefix))
        return FeedLineKind::LinkStatus;
    if (head.startsWith(kAcdPrefix))
        return FeedLineKind::AcdData;
    return FeedLineKind::Other;
}

// Strips any run of trailing CR and LF bytes, so "x\r\n" and "x\n" both give "x", and a text made
// only of line ends gives an empty array.
QByteArray withoutLineEnd(QByteArrayView text)
{
    while (!text.isEmpty() && (text.back() == '\n' || text.back() == '\r'))
        text.chop(1);
    return text.toByteArray();
}

} // namespace

std::optional<FeedAction> readFeedLine(QByteArrayView line)
{
    if (line.size() <= 2)
        return std::nullopt; // a bare line end
    if (line.startsWith(kRecordHead)) {
        // The record line begins with its two-digit day and a ".", so the link number ends three
        // characters before the first "." ("SMDR_1" + "05.12.26*..." and "SMDR_10" + "15.12.26*...").
        const qsizetype dot = line.indexOf('.');
        // "SMDR_105.12.26*..." has its first dot at 8, giving a prefix length of 6 and the prefix
        // "SMDR_1". No dot gives -1, and a dot before index 8 gives under 6; both yield no action.
        const qsizetype prefixLength = dot - 2;
        if (dot < 0 || prefixLength < kShortestRecordPrefix)
            return std::nullopt;
        return FeedRecord{withoutLineEnd(line.sliced(prefixLength)), line.first(prefixLength).toByteArray()};
    }
    if (line.startsWith(kLinkStatusPrefix)) {
        const QByteArrayView payload = line.sliced(kLinkStatusPrefix.size());
        FeedLinkStatus status;
        // Takes up to 11 flag bytes; a shorter payload keeps all it has.
        status.flags = payload.first(std::min<qsizetype>(11, payload.size())).toByteArray();
        // The count sits at payload offsets 22 to 26; a payload of 23 to 26 bytes gives fewer
        // count characters, and one of 22 or fewer leaves queueCount at 0.
        if (payload.size() > 22) {
            const QByteArrayView count = payload.sliced(22, std::min<qsizetype>(5, payload.size() - 22));
            status.queueCount = static_cast<qint64>(roundHalfEven(numericValue(count.toByteArray())));
        }
        return status;
    }
    return std::nullopt; // the ACD data or a fragment
}

std::vector<FeedAction> FeedReader::read(const QByteArray& arrival)
{
    std::vector<FeedAction> actions;
    const auto handle = [&actions](QByteArrayView line) {
        if (auto action = readFeedLine(line))
            actions.push_back(std::move(*action));
    };

    const QByteArrayView text(arrival);
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype lineFeed = text.indexOf('\n', start);
        // The end includes the line feed, so a complete piece keeps its line end for readFeedLine.
        const qsizetype end = lineFeed < 0 ? text.size() : lineFeed + 1;
        const QByteArrayView piece = text.sliced(start, end - start);
        start = end;
        // Inside a refused line, pieces are dropped until one ends in a line feed; that piece is
        // dropped too and ends the discarding.
        if (m_discarding) {
            m_discarding = lineFeed < 0;
            continue;
        }
        // A line whose line feed is still to come is at least one byte longer than what came.
        const qsizetype length = m_pending.size() + piece.size() + (lineFeed < 0 ? 1 : 0);
        // With 1000 bytes kept and a 24-byte piece without a line feed, the length is 1025, so the
        // line is refused; a complete line of exactly 1024 bytes is accepted.
        if (length > kMaxLineBytes) {
            refuse(piece, actions);
            m_discarding = lineFeed < 0;
        } else if (lineFeed < 0) {
            // Reached only when the length plus one is at most 1024, so the kept tail stays at
            // 1023 bytes or fewer.
            m_pending.append(piece);
        } else if (m_pending.isEmpty()) {
            // A line that arrived whole is handled in place without copying it into m_pending.
            handle(piece);
        } else {
            m_pending.append(piece);
            handle(m_pending);
            m_pending.clear();
        }
    }
    return actions;
}

void FeedReader::refuse(QByteArrayView piece, std::vector<FeedAction>& actions)
{
    // The line's kind shows in its first six bytes ("ACD _1", "LAN_S "), kept or in this piece.
    QByteArray head = m_pending.first(std::min<qsizetype>(m_pending.size(), kHeadBytes));
    // The head takes up to six bytes from the kept tail first, then fills up from this piece.
    head += piece.first(std::min<qsizetype>(piece.size(), kHeadBytes - head.size()));
    // The kept bytes belong to the refused line, so they are cleared here and never joined to a
    // later line.
    m_pending.clear();
    const FeedLineKind kind = kindOf(head);
    // m_reported is indexed by FeedLineKind; a kind seen before yields no action.
    if (m_reported.test(static_cast<size_t>(kind)))
        return;
    m_reported.set(static_cast<size_t>(kind));
    actions.push_back(FeedRefusal{kind});
}

void FeedReader::reset()
{
    // m_reported is left alone, so a kind refused on an earlier connection is not reported again.
    m_pending.clear();
    m_discarding = false;
}

QByteArray refusalReport(const FeedRefusal& refusal)
{
    // Other keeps this default text, because its case below sets nothing.
    const char* what = "text of an unknown kind";
    switch (refusal.kind) {
    case FeedLineKind::Record:
        what = "a record message";
        break;
    case FeedLineKind::LinkStatus:
        what = "a link-status message";
        break;
    case FeedLineKind::AcdData:
        what = "ACD data";
        break;
    case FeedLineKind::Other:
        break;
    }
    return QByteArray("Monitor feed: a line over ") + QByteArray::number(FeedReader::kMaxLineBytes) +
           " bytes (" + what + ") was refused; later ones of its kind are dropped without a report";
}

} // namespace rufwerk
