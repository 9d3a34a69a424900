#pragma once

#include "feed/ClientSenders.h"
#include "links/BranchPbxTable.h"
#include "links/LineAssembler.h"
#include "net/ClientSocket.h"

#include <QObject>
#include <array>

namespace rufwerk {

class Clock;
class EventLog;
class ForwardBuffer;
class HostTimer;
class RecordQueueX;
class TimerSchedule;
struct ServiceSettings;

// The eleven TCP links to the telephone systems: link 1 (Winsock1) the main system's call records,
// links 2 to 10 (SMDR2 to SMDR10) the branch systems, link 11 (Winsock2) the main system's ACD
// stream. The host calls Timer1_Timer every 5 s (once the branch table is loaded) and
// Timoutzaehler_Timer every 60 s; data handlers run on the sockets' arrivals. The links only
// receive; nothing is ever sent on them.
class Links final : public QObject, public LinkStates {
    Q_OBJECT
public:
    static constexpr int kMainLink = 1;
    static constexpr int kAcdLink = 11;
    static constexpr int kLinkCount = 11;
    // A line end that does not come within this time after a partial line: the part is cut as it is.
    static constexpr int kLineEndWaitMs = 1000;
    // A record link silent for more ticks than this is closed.
    static constexpr qint32 kIdleTicks = 15;
    // While the main link waits for its port-5000 clients, how often the wait is looked at again
    // (a client that stalls holds it for about a second at most, see ClientPace).
    static constexpr int kHoldCheckMs = 100;

    // Every reference must outlive the object. The settings are read on every tick, so the host
    // may load them after construction.
    Links(const ServiceSettings& settings, RecordQueueX& queue, ForwardBuffer& forwardBuffer,
          ClientSenders& senders, const Clock& clock, TimerSchedule& timers, EventLog& log,
          QObject* parent = nullptr);
    ~Links() override;

    // Fills LinkHost and LinkPort from "stadat.mdb"; a file that cannot be read is logged once and
    // leaves the branch links unconfigured. Call once at start-up, before Timer1 is switched on.
    void LoadBranchPbxTable(const QString& stadatFile, const QByteArray& password);
    // Sets the branch hosts and ports directly (entries 2 to 10 are used).
    void setBranchHosts(const BranchLinkTexts& texts) { m_branch = texts; }
    [[nodiscard]] const BranchLinkTexts& branchHosts() const { return m_branch; }

    // Reconnect tick (every 5 s): link 1, link 11, links 2 to 10.
    void Timer1_Timer();
    // Idle tick (every 60 s): counts silent record links and closes those silent too long.
    void Timoutzaehler_Timer();
    // Pause, Stop and unload close the main system's two links; the branch links stay.
    void closeMainLinks();
    // The service stops: the part of a line each link still holds waiting for its line end is
    // queued as it stands, as it would be once the wait is over.
    void handOnHeldText();

    // LinkStates: connected means the socket's state is 7.
    [[nodiscard]] bool isConnected(int link) const override;

    // Link 1 to 11; precondition: link in range.
    [[nodiscard]] ClientSocket& socket(int link);
    [[nodiscard]] qint32 LinkIdleMinutes(int link) const { return m_idle.at(static_cast<size_t>(link)); }

    // Data handlers, connected to the sockets' arrivals (public so the host and tests can name them).
    void Winsock1_DataArrival(qint32 bytesTotal);
    void Winsock2_DataArrival(qint32 bytesTotal);
    void SMDR_DataArrival(int link, qint32 bytesTotal);

    // The port-5000 clients the main link waited for may have caught up: read on when they have.
    void mainLinkMayGoOn();
    // Whether the main link is waiting for its port-5000 clients.
    [[nodiscard]] bool mainLinkWaits() const { return m_mainWaits; }

private:
    [[nodiscard]] static char letterOf(int link);
    void reconnect(int link, const QByteArray& host, const QByteArray& port);
    // Record path of links 1 to 10: cut only whole lines now, the rest when its line end comes.
    void queueWholeLines(int link, const QByteArray& arrival);
    void lineEndOverdue(int link);
    // Asks the port-5000 clients whether the main link must wait; keeps the check timer going.
    [[nodiscard]] bool holdMainLink();
    void readMainLink();

    const ServiceSettings& m_settings;
    RecordQueueX& m_queue;
    ForwardBuffer& m_forwardBuffer;
    ClientSenders& m_senders;
    const Clock& m_clock;
    TimerSchedule& m_timers;
    EventLog& m_log;

    BranchLinkTexts m_branch;
    std::array<ClientSocket*, kLinkCount + 1> m_sockets{}; // index = link number; Qt parent owns them
    std::array<qint32, kLinkCount> m_idle{};               // LinkIdleMinutes, index = link 1 to 10
    std::array<LineAssembler, kLinkCount> m_assemblers{};  // index = link 1 to 10
    std::array<HostTimer*, kLinkCount> m_lineEndTimers{};  // index = link 1 to 10
    HostTimer* m_holdCheckTimer = nullptr;
    bool m_mainWaits = false;
};

} // namespace rufwerk
