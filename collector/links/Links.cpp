/*
 * Drives the eleven receive-only sockets. The reconnect and idle ticks open and close them, and
 * each arrival is routed by link. Arrivals on links 1 to 10 pass through that link's LineAssembler
 * into the record queue, tagged with the link's letter, and a 1 s line-end timer hands on a
 * partial line. The main link also feeds the forward buffer and the port-5000 clients, and its
 * data can be left in the socket while those clients lag, with a 100 ms check timer resuming the
 * reads. Link 11's text goes only to its forward clients and the monitor clients.
 */
#include "links/Links.h"

#include "TextNumber.h"
#include "core/Clock.h"
#include "core/Settings.h"
#include "core/TimerSchedule.h"
#include "feed/MonitorFeed.h"
#include "forward/ForwardBuffer.h"
#include "links/LinkRules.h"
#include "records/RecordLines.h"
#include "records/RecordQueue.h"

namespace rufwerk {

Links::Links(const ServiceSettings& settings, RecordQueueX& queue, ForwardBuffer& forwardBuffer,
             ClientSenders& senders, const Clock& clock, TimerSchedule& timers, EventLog& log,
             QObject* parent)
    : QObject(parent), m_settings(settings), m_queue(queue), m_forwardBuffer(forwardBuffer),
      m_senders(senders), m_clock(clock), m_timers(timers), m_log(log)
{
    // Sockets are indexed by link number, so index 0 stays null. Links 1 and 11 have their own
    // handlers; links 2 to 10 share SMDR_DataArrival, with the link number bound into the lambda.
    for (int link = 1; link <= kLinkCount; ++link) {
        auto* s = new ClientSocket(this);
        m_sockets[static_cast<size_t>(link)] = s;
        if (link == kMainLink)
            connect(s, &ClientSocket::DataArrival, this, &Links::Winsock1_DataArrival);
        else if (link == kAcdLink)
            connect(s, &ClientSocket::DataArrival, this, &Links::Winsock2_DataArrival);
        else
            connect(s, &ClientSocket::DataArrival, this,
                    [this, link](qint32 n) { SMDR_DataArrival(link, n); });
    }
    // Line-end timers exist only for links 1 to 10; link 11's stream is never cut into records.
    // Each timer starts off.
    for (int link = 1; link < kLinkCount; ++link) {
        m_lineEndTimers[static_cast<size_t>(link)] =
            m_timers.add(QStringLiteral("LineEnd%1").arg(link), kLineEndWaitMs, false,
                         [this, link] { lineEndOverdue(link); });
    }
    m_holdCheckTimer =
        m_timers.add(QStringLiteral("MainLinkHold"), kHoldCheckMs, false, [this] { mainLinkMayGoOn(); });
}

Links::~Links()
{
    // The schedule may outlive us: its timers must not call into a dead object.
    for (int link = 1; link < kLinkCount; ++link)
        m_timers.setEnabled(m_lineEndTimers[static_cast<size_t>(link)], false);
    m_timers.setEnabled(m_holdCheckTimer, false);
}

void Links::LoadBranchPbxTable(const QString& stadatFile, const QByteArray& password)
{
    m_branch = rufwerk::LoadBranchPbxTable(stadatFile, password, m_log);
}

ClientSocket& Links::socket(int link)
{
    return *m_sockets.at(static_cast<size_t>(link));
}

bool Links::isConnected(int link) const
{
    if (link < 1 || link > kLinkCount)
        return false;
    return m_sockets[static_cast<size_t>(link)]->State() == ClientSocket::Connected;
}

char Links::letterOf(int link)
{
    return link == kMainLink ? ' ' : static_cast<char>('A' + link - 1); // 2 -> B ... 10 -> J
}

void Links::reconnect(int link, const QByteArray& host, const QByteArray& port)
{
    ClientSocket& s = socket(link);
    if (!isConfiguredHost(host) || s.State() == ClientSocket::Connected)
        return;
    s.Close();
    s.setRemoteHost(host);
    // An unreadable port text leaves the socket's previous remote port in place.
    if (const auto number = portFromText(port))
        s.setRemotePort(*number);
    s.Connect();
}

void Links::Timer1_Timer()
{
    reconnect(kMainLink, m_settings.PbxIp, m_settings.SmdrPort);
    reconnect(kAcdLink, m_settings.PbxIp, m_settings.AcdPort);
    for (int link = kFirstBranchLink; link <= kLastBranchLink; ++link) {
        const auto k = static_cast<size_t>(link);
        reconnect(link, m_branch.LinkHost[k], m_branch.LinkPort[k]);
    }
}

void Links::Timoutzaehler_Timer()
{
    // Idle counting runs only while ComMode reads as 0; in any other mode no link is closed for
    // silence.
    if (numericValue(m_settings.ComMode) != 0)
        return;
    // Link 11 has no count of its own: the main link's count closes both of the main system's
    // links. A branch link is counted only while its port text reads as a nonzero number.
    ++m_idle[kMainLink];
    for (int link = kFirstBranchLink; link <= kLastBranchLink; ++link) {
        const auto k = static_cast<size_t>(link);
        if (numericValue(m_branch.LinkPort[k]) != 0)
            ++m_idle[k];
    }
    // At one tick a minute, the 16th silent tick exceeds 15 and closes the link, and its count
    // restarts at 0.
    if (m_idle[kMainLink] > kIdleTicks) {
        socket(kMainLink).Close();
        socket(kAcdLink).Close();
        m_idle[kMainLink] = 0;
    }
    for (int link = kFirstBranchLink; link <= kLastBranchLink; ++link) {
        const auto k = static_cast<size_t>(link);
        if (m_idle[k] > kIdleTicks) {
            socket(link).Close();
            m_idle[k] = 0;
        }
    }
}

void Links::closeMainLinks()
{
    socket(kMainLink).Close();
    socket(kAcdLink).Close();
}

void Links::handOnHeldText()
{
    // Only links 1 to 10 have assemblers and line-end timers; link 11 holds nothing.
    for (int link = kMainLink; link < kLinkCount; ++link)
        lineEndOverdue(link);
}

void Links::queueWholeLines(int link, const QByteArray& arrival)
{
    LineAssembler& assembler = m_assemblers[static_cast<size_t>(link)];
    // A full queue drops every line: a flooding sender's lines are then not even put together.
    if (m_queue.refusesPush()) {
        assembler.skip(arrival);
    } else {
        const QByteArray whole = assembler.feed(arrival);
        if (!whole.isEmpty())
            QueueReceivedText(whole, letterOf(link), m_queue, m_clock);
    }
    // Restart the wait for the line end on every arrival that leaves a part held.
    HostTimer* timer = m_lineEndTimers[static_cast<size_t>(link)];
    // Switching off and on restarts the 1 s count from this arrival; when nothing is held the
    // timer stays off.
    m_timers.setEnabled(timer, false);
    if (!assembler.held().isEmpty())
        m_timers.setEnabled(timer, true);
}

void Links::lineEndOverdue(int link)
{
    m_timers.setEnabled(m_lineEndTimers[static_cast<size_t>(link)], false);
    const QByteArray rest = m_assemblers[static_cast<size_t>(link)].flush();
    if (!rest.isEmpty())
        QueueReceivedText(rest, letterOf(link), m_queue, m_clock);
}

void Links::SMDR_DataArrival(int link, qint32)
{
    if (link < kFirstBranchLink || link > kLastBranchLink)
        return;
    // Any arrival resets the idle count, even one that yields no whole line yet.
    m_idle[static_cast<size_t>(link)] = 0;
    queueWholeLines(link, socket(link).GetData());
}

bool Links::holdMainLink()
{
    // The clients are asked again, with the steady clock's time, on each arrival and on each check
    // tick.
    m_mainWaits = m_senders.PbxForwardClientsHoldSource(m_clock.steadyMs());
    // The check timer is switched off by its own tick once the wait is over, not here: the wait
    // begins and ends with nearly every arrival while a client is behind.
    if (m_mainWaits)
        m_timers.setEnabled(m_holdCheckTimer, true);
    return m_mainWaits;
}

void Links::mainLinkMayGoOn()
{
    // Not waiting: the tick switches its own timer off and does nothing else.
    if (!m_mainWaits) {
        if (m_holdCheckTimer->isEnabled())
            m_timers.setEnabled(m_holdCheckTimer, false);
        return;
    }
    // Still behind: stay held, since holdMainLink has left the timer on.
    if (holdMainLink())
        return;
    // What arrived meanwhile stays in the socket; no new arrival is signalled for it.
    if (socket(kMainLink).bytesWaiting() > 0)
        readMainLink();
}

void Links::Winsock1_DataArrival(qint32)
{
    // The idle count is reset even when the data stays in the socket, so a held main link is not
    // closed for silence.
    m_idle[kMainLink] = 0;
    // A port-5000 client that reads but is far behind: leave the data in the socket.
    if (holdMainLink())
        return;
    readMainLink();
}

void Links::readMainLink()
{
    const QByteArray chunk = socket(kMainLink).GetData();
    // The buffer and the queue get the chunk unchanged; only the port-5000 clients' copy is
    // adapted.
    if (m_settings.bufferOn())
        m_forwardBuffer.append(chunk);
    queueWholeLines(kMainLink, chunk);
    m_senders.SendToPbxForwardClients(PelvantoAdapt(chunk, m_settings.pelvantoOn()));
}

void Links::Winsock2_DataArrival(qint32)
{
    const QByteArray text = socket(kAcdLink).GetData();
    // Link 11 feeds no record queue and keeps no idle count.
    m_senders.SendToAcdForwardClients(text);
    m_senders.SendToMonitorClients(BuildAcdMessage(text));
}

} // namespace rufwerk
