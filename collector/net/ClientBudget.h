#pragma once

#include <QtGlobal>

namespace rufwerk {

// Every client of the four listening ports is a file handle, and the handles of the process are one
// pool: a flood of clients would otherwise take the handles that the month files, the SQL
// connection, the journals and the links need, and records would be lost. One budget is shared by
// the four ports; a client beyond it is closed at once. Plain counting, on the event-loop thread.
class ClientBudget final {
public:
    explicit ClientBudget(int bound) : m_bound(bound) {}

    // Takes a place for a new client: false (and nothing taken) when every place is taken.
    [[nodiscard]] bool take();
    // Gives back the place of a client that has gone.
    void giveBack();

    [[nodiscard]] int bound() const { return m_bound; }
    [[nodiscard]] int inUse() const { return m_inUse; }

private:
    int m_bound = 0;
    int m_inUse = 0;
};

// Handles kept for everything but clients: the standard streams, syslog, Qt's own, the eleven
// links and the serial port, the four listeners and their fan-out pipes, the month file and its
// journal, the SQL connection, the record and buffer journals, "buffer.dat", the settings file
// (about 40 together), the clients over the bound that Qt has taken from the kernel before they are
// closed (up to 30 a port), and room for what the libraries open.
inline constexpr quint64 kReservedFileHandles = 512;
// The most clients whatever the handle limit: far more than any site runs (a console per
// administrator, a few forwarding programs; a thousand monitors are tested), and every client costs
// memory and the one thread's time on every record sent.
inline constexpr int kMaxClients = 2048;

// The bound for a process that may hold openFiles handles: half of what the reserve leaves, at
// most kMaxClients. With the unit's 65,536 handles that is 2,048, and 63,000 handles stay free; with
// the usual soft limit of 1,024 it is 256.
[[nodiscard]] int clientBoundFor(quint64 openFiles);
// The bound for this process, from its soft limit of open files now (raise the limit first).
[[nodiscard]] int clientBoundOfThisProcess();

// Refused clients come in bursts (a flood of connections, or a program that reconnects at once), and
// the event log gets one entry per burst. A burst is over once a check tick passes without a refusal.
class RefusalBursts final {
public:
    // A client was refused: true when this refusal begins a burst (the one to report).
    [[nodiscard]] bool refused();
    // The periodic check: a burst without a refusal since the last tick is over.
    void tick();

private:
    bool m_inBurst = false;
    bool m_refusedSinceTick = false;
};

} // namespace rufwerk
