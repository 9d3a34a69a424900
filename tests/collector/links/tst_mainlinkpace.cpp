// The main link against port-5000 clients that cannot keep up with it: the real links and
// listeners on loopback sockets, a main system that sends from a thread of its own as fast as the
// connection takes it, and a clock that moves only when the test moves it.
#include "SilentClient.h"
#include "TestSupport.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "core/Settings.h"
#include "core/TimerSchedule.h"
#include "feed/Listeners.h"
#include "forward/ForwardBuffer.h"
#include "links/Links.h"
#include "records/RecordQueue.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace rufwerk;

namespace {

constexpr qint64 MiB = 1024 * 1024;

class SilentEventLog final : public EventLog {
public:
    void write(EventType, int, const QByteArray&) override {}
};

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Bytes whose order shows: a period of 251 never lines up with the reads of a power of two.
QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// A main system that sends its bytes to the first connection as fast as the connection takes them,
// from a thread of its own, so that it is never the slower end.
class FastPbx final {
public:
    explicit FastPbx(QByteArray bytes) : m_bytes(std::move(bytes))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(0);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 4);
        socklen_t size = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~FastPbx()
    {
        m_stop = true;
        if (m_connection >= 0)
            ::shutdown(m_connection, SHUT_RDWR); // ends a send that waits for the service
        m_thread.join();
        if (m_connection >= 0)
            ::close(m_connection);
        ::close(m_listen);
    }
    FastPbx(const FastPbx&) = delete;
    FastPbx& operator=(const FastPbx&) = delete;

    [[nodiscard]] QByteArray portText() const { return QByteArray::number(m_port); }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0)
                break;
        }
        if (m_stop)
            return;
        m_connection = ::accept(m_listen, nullptr, nullptr);
        for (qint64 at = 0; m_connection >= 0 && at < m_bytes.size() && !m_stop;) {
            const ssize_t n = ::send(m_connection, m_bytes.constData() + at,
                                     static_cast<size_t>(m_bytes.size() - at), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            at += n;
        }
    }

    QByteArray m_bytes;
    int m_listen = -1;
    std::atomic<int> m_connection{-1};
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A port-5000 client that takes at most readBufferBytes per pass of the event loop (0: all there is).
class Reader final {
public:
    Reader(quint16 port, qint64 readBufferBytes)
    {
        socket.setReadBufferSize(readBufferBytes);
        QObject::connect(&socket, &QIODevice::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    QTcpSocket socket;
    QByteArray received;
};

// The service's links and listening ports around one fast main system.
struct Rig {
    ManualClock clock{test::at(2011, 3, 5, 10, 0)};
    TimerSchedule timers{clock};
    ServiceSettings settings;
    RecordQueueX queue;
    ForwardBuffer buffer;
    SilentEventLog log;
    Listeners listeners{ListenerPorts{0, 0, 0, 0}, QHostAddress::LocalHost};
    FastPbx pbx;
    std::unique_ptr<Links> links;

    explicit Rig(const QByteArray& mainSystemSends) : pbx(mainSystemSends)
    {
        settings.ComMode = "0";
        settings.PbxIp = "127.0.0.1";
        settings.SmdrPort = pbx.portText();
        settings.AcdPort = "0";
        settings.BufferMode = "1";
        queue.InitRecordQueue();
        links = std::make_unique<Links>(settings, queue, buffer, listeners, clock, timers, log);
        QObject::connect(&listeners, &Listeners::pbxForwardRoomAgain, links.get(), &Links::mainLinkMayGoOn);
        listeners.Timer3_Timer();
    }
    ~Rig() { links.reset(); }

    [[nodiscard]] ListenerArray& port5000() { return listeners.pbxForwardClients(); }
    [[nodiscard]] quint16 port() { return port5000().listeningPort(); }
    [[nodiscard]] bool accepted(int clients) { return port5000().count() == clients + 1; }
    [[nodiscard]] QByteArray buffered() const { return buffer.rows().join(); }
};

} // namespace

class TestMainLinkPace final : public QObject {
    Q_OBJECT
private slots:
    void readerBehindAFastSenderIsNeverClosedAndGetsEveryByte();
    void clientThatNeverReadsHoldsTheLinkForAboutASecond();
};

void TestMainLinkPace::readerBehindAFastSenderIsNeverClosedAndGetsEveryByte()
{
    // The reader takes 16 KiB a pass while the main link brings up to 256 KiB: left alone it would be
    // megabytes behind within a second and closed at its bound.
    const QByteArray sent = pattern(24 * MiB);
    Rig rig(sent);
    Reader reader(rig.port(), 16 * 1024);
    QTRY_VERIFY(rig.accepted(1));
    QSignalSpy closed(&rig.port5000(), &ListenerArray::elementClosed);
    QSignalSpy waitEnded(&rig.listeners, &Listeners::pbxForwardRoomAgain);

    rig.links->Timer1_Timer();
    QTRY_COMPARE_WITH_TIMEOUT(reader.received.size(), sent.size(), 30000);
    QVERIFY(reader.received == sent);
    QVERIFY(closed.isEmpty());
    QVERIFY(rig.port5000().isConnected(1));
    QVERIFY2(!waitEnded.isEmpty(), "the link never waited for the reader: the case shows nothing");
    // Collection lost nothing while the link waited.
    QVERIFY(rig.buffered() == sent);
}

void TestMainLinkPace::clientThatNeverReadsHoldsTheLinkForAboutASecond()
{
    const QByteArray sent = pattern(32 * MiB);
    Rig rig(sent);
    test::SilentClient silent(rig.port());
    QTRY_VERIFY(rig.accepted(1));
    Reader reader(rig.port(), 0);
    QTRY_VERIFY(rig.accepted(2));
    QSignalSpy closed(&rig.port5000(), &ListenerArray::elementClosed);

    // Once the kernel's buffers towards the silent client are full, the service holds more than the
    // high-water mark for it, and the link waits: the silent client might still be reading.
    rig.links->Timer1_Timer();
    QTRY_VERIFY_WITH_TIMEOUT(
        rig.links->mainLinkWaits() && rig.port5000().pendingBytes(1) > PaceLimits{}.highWaterBytes, 20000);
    // The reader takes all it was given meanwhile: from here on only the silent client holds the link.
    QTRY_COMPARE_WITH_TIMEOUT(rig.port5000().pendingBytes(2), 0, 20000);
    QVERIFY(rig.links->mainLinkWaits());

    // Within the window it keeps holding, and stays connected.
    rig.timers.advance(rig.clock, 900);
    QVERIFY(rig.links->mainLinkWaits());
    QVERIFY(rig.port5000().isConnected(1));
    QVERIFY(closed.isEmpty());

    // Just past the window it has taken nothing: the link goes on without it, it meets its bound
    // and is closed, and the reader gets every byte in order.
    rig.timers.advance(rig.clock, 200);
    QVERIFY(!rig.links->mainLinkWaits());
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 20000);
    QCOMPARE(closed.first().at(0).toInt(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(reader.received.size(), sent.size(), 30000);
    QVERIFY(reader.received == sent);
    QVERIFY(rig.port5000().isConnected(2));
    QVERIFY(rig.buffered() == sent);
}

QTEST_GUILESS_MAIN(TestMainLinkPace)
#include "tst_mainlinkpace.moc"
