#pragma once

#include <QByteArray>

#include <optional>

namespace rufwerk {

class ClientSenders;
class RecordQueueX;
class RecordStore;

// The monitor link number of a record line: column 12 ' ' gives 1, 'B' to 'J' give 2 to 10;
// nothing for any other character or a line shorter than 12 (the queue's empty entry).
[[nodiscard]] std::optional<int> MonitorLinkNumber(const QByteArray& line);

// "SMDR_" + link number + the line as taken from the queue + CR LF; nothing when the line has no
// link number.
[[nodiscard]] std::optional<QByteArray> RecordMessageFor(const QByteArray& line);

// The 500 ms record pump: one line per tick from the queue to the store and the monitor clients.
class RecordPump final {
public:
    // All three must outlive the pump.
    RecordPump(RecordQueueX& queue, RecordStore& store, ClientSenders& senders);

    // Tick of stack_timer: nothing while the queue is empty; otherwise one line is taken, stored
    // and then sent to the monitor clients as it came from the queue (not normalised).
    void stack_timer_Timer();

private:
    RecordQueueX& m_queue;
    RecordStore& m_store;
    ClientSenders& m_senders;
};

} // namespace rufwerk
