#pragma once

namespace rufwerk {

class ClientSenders;
class RecordQueueX;
class RecordStore;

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
