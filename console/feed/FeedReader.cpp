#include "FeedReader.h"

#include "TextNumber.h"

namespace rufwerk {
namespace {

constexpr QByteArrayView kRecordHead = "SMDR";
constexpr QByteArrayView kLinkStatusPrefix = "LAN_S ";
// "SMDR_" and at least one digit of the link number.
constexpr qsizetype kShortestRecordPrefix = 6;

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
        const qsizetype prefixLength = dot - 2;
        if (dot < 0 || prefixLength < kShortestRecordPrefix)
            return std::nullopt;
        return FeedRecord{withoutLineEnd(line.sliced(prefixLength)), line.first(prefixLength).toByteArray()};
    }
    if (line.startsWith(kLinkStatusPrefix)) {
        const QByteArrayView payload = line.sliced(kLinkStatusPrefix.size());
        FeedLinkStatus status;
        status.flags = payload.first(std::min<qsizetype>(11, payload.size())).toByteArray();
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

    qsizetype start = 0;
    if (m_discarding) {
        const qsizetype end = arrival.indexOf('\n');
        if (end < 0)
            return actions;
        m_discarding = false;
        start = end + 1;
    }
    if (!m_pending.isEmpty()) {
        const qsizetype end = arrival.indexOf('\n', start);
        if (end < 0) {
            m_pending.append(QByteArrayView(arrival).sliced(start));
            if (m_pending.size() > kMaxPendingBytes) {
                m_pending.clear();
                m_discarding = true;
            }
            return actions;
        }
        m_pending.append(QByteArrayView(arrival).sliced(start, end + 1 - start));
        handle(m_pending);
        m_pending.clear();
        start = end + 1;
    }
    for (qsizetype end = arrival.indexOf('\n', start); end >= 0; end = arrival.indexOf('\n', start)) {
        handle(QByteArrayView(arrival).sliced(start, end + 1 - start));
        start = end + 1;
    }
    const qsizetype rest = arrival.size() - start;
    if (rest > kMaxPendingBytes)
        m_discarding = true;
    else if (rest > 0)
        m_pending = arrival.sliced(start);
    return actions;
}

void FeedReader::reset()
{
    m_pending.clear();
    m_discarding = false;
}

} // namespace rufwerk
