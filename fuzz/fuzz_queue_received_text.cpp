// Received text of any bytes, cut into record lines: no crash, the queue stays within its capacity.
#include "core/Clock.h"
#include "records/RecordLines.h"
#include "records/RecordQueue.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const rufwerk::ManualClock clock(QDateTime(QDate(2011, 3, 5), QTime(12, 0)));
    static rufwerk::RecordQueueX queue = [] {
        rufwerk::RecordQueueX q;
        q.InitRecordQueue();
        return q;
    }();
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const char letter = size > 0 ? " BCDEFGHIJ"[data[0] % 10] : ' ';
    rufwerk::QueueReceivedText(text, letter, queue, clock);
    if (queue.RecordQueueCount() > rufwerk::RecordQueueX::kCapacity)
        std::abort();
    while (queue.RecordQueueCount() > 0) {
        const QByteArray line = queue.PopRecordLine();
        if (!line.isEmpty() && (line.size() < 9 || line[8] != '*'))
            std::abort(); // every record line starts with the date stamp and "*"
    }
    return 0;
}
