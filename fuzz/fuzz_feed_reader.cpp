// Any bytes from the monitor connection, cut into arrivals where the input says, through the feed
// reader into the live record grid: no crash, the kept tail and every record stay within the line
// bound, every action is well formed, the cuts change nothing, and the grid never holds more than
// its rows.
#include "Cp1252.h"
#include "feed/FeedReader.h"
#include "feed/RecordGridModel.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkWellFormed(const std::vector<rufwerk::FeedAction>& actions)
{
    for (const rufwerk::FeedAction& action : actions) {
        if (const auto* record = std::get_if<rufwerk::FeedRecord>(&action)) {
            check(record->prefix.startsWith("SMDR") && record->prefix.size() >= 6);
            check(!record->payload.contains('\n'));
            check(record->prefix.size() + record->payload.size() < rufwerk::FeedReader::kMaxLineBytes);
        } else if (const auto* status = std::get_if<rufwerk::FeedLinkStatus>(&action)) {
            check(status->flags.size() <= 11);
        }
    }
}

bool same(const rufwerk::FeedAction& a, const rufwerk::FeedAction& b)
{
    if (a.index() != b.index())
        return false;
    if (const auto* record = std::get_if<rufwerk::FeedRecord>(&a)) {
        const auto& other = std::get<rufwerk::FeedRecord>(b);
        return record->payload == other.payload && record->prefix == other.prefix;
    }
    if (const auto* status = std::get_if<rufwerk::FeedLinkStatus>(&a)) {
        const auto& other = std::get<rufwerk::FeedLinkStatus>(b);
        return status->flags == other.flags && status->queueCount == other.queueCount;
    }
    return std::get<rufwerk::FeedRefusal>(a).kind == std::get<rufwerk::FeedRefusal>(b).kind;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static rufwerk::RecordGridModel grid;
    if (size == 0)
        return 0;
    // The first byte chooses the arrival sizes (1 to 256 bytes, varying through the input).
    const unsigned seed = data[0];
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    rufwerk::FeedReader whole;
    const std::vector<rufwerk::FeedAction> expected = whole.read(stream);
    checkWellFormed(expected);
    check(whole.pendingBytes() < rufwerk::FeedReader::kMaxLineBytes);

    rufwerk::FeedReader cut;
    std::vector<rufwerk::FeedAction> got;
    qsizetype start = 0;
    for (unsigned step = 0; start < stream.size(); ++step) {
        const qsizetype length = 1 + qsizetype((seed * 31u + step * 17u) % 256u);
        const std::vector<rufwerk::FeedAction> actions = cut.read(stream.mid(start, length));
        checkWellFormed(actions);
        check(cut.pendingBytes() < rufwerk::FeedReader::kMaxLineBytes);
        std::vector<rufwerk::RecordRow> rows;
        for (const rufwerk::FeedAction& action : actions) {
            if (const auto* record = std::get_if<rufwerk::FeedRecord>(&action))
                rows.push_back({rufwerk::fromCp1252(record->payload), QStringLiteral("12:00:00"),
                                QString::fromLatin1(record->prefix)});
        }
        grid.addRows(std::move(rows));
        check(grid.rowCount() <= rufwerk::RecordGridModel::kMaxRows);
        got.insert(got.end(), actions.begin(), actions.end());
        start += length;
    }
    // Where a line ends, and which lines are refused, cannot depend on how TCP cut the stream.
    check(got.size() == expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        check(same(got[i], expected[i]));
    check(cut.pendingBytes() == whole.pendingBytes());
    return 0;
}
