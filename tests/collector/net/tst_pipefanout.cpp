#include "net/PipeFanOut.h"

#include <QTest>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace rufwerk;

namespace {

// One loopback TCP connection: a non-blocking sending end for the fan-out and a receiving end
// read here. Small buffers can be asked for, so that the sending end fills after a few KiB.
class Connection final {
public:
    explicit Connection(int bufferBytes = 0)
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener, 1);
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        receiver = ::socket(AF_INET, SOCK_STREAM, 0);
        if (bufferBytes > 0)
            ::setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
        ::connect(receiver, reinterpret_cast<sockaddr*>(&a), sizeof a);
        sender = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        if (bufferBytes > 0)
            ::setsockopt(sender, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
        ::fcntl(sender, F_SETFL, O_NONBLOCK);
    }
    ~Connection()
    {
        closeSender();
        if (receiver >= 0)
            ::close(receiver);
    }
    void closeSender()
    {
        if (sender >= 0)
            ::close(sender);
        sender = -1;
    }
    // The next expected bytes, and whatever more arrives right behind them (it should be nothing).
    QByteArray receive(qsizetype expected)
    {
        QByteArray all;
        char buffer[65536];
        pollfd p{receiver, POLLIN, 0};
        while (::poll(&p, 1, all.size() < expected ? 5000 : 20) > 0) {
            const ssize_t n = ::recv(receiver, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            all.append(buffer, n);
        }
        return all;
    }
    // The peer goes away with a reset, so that the next send on the sending end fails.
    void resetByPeer()
    {
        const linger hard{1, 0};
        ::setsockopt(receiver, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(receiver);
        receiver = -1;
    }

    int sender = -1;
    int receiver = -1;
};

QByteArray pattern(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed) % 251);
    return bytes;
}

} // namespace

class TestPipeFanOut final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everySocketGetsTheWholeTextFromItsStart_data();
    void everySocketGetsTheWholeTextFromItsStart();
    void aFullSocketTakesItsPartAndLeavesNothingBehind();
    void refusesWhatItCannotHold();
    void aSocketWhosePeerHasGoneDoesNotEndTheProcess();
};

// The disposition and mask of SIGPIPE come from whoever started the test: a shell or CI runner
// that ignores or blocks the signal would let a fan-out that raises it pass. The service runs with
// the default (the signal ends the process), and so does this test.
void TestPipeFanOut::initTestCase()
{
    QVERIFY(std::signal(SIGPIPE, SIG_DFL) != SIG_ERR);
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    QCOMPARE(pthread_sigmask(SIG_UNBLOCK, &brokenPipe, nullptr), 0);
}

void TestPipeFanOut::everySocketGetsTheWholeTextFromItsStart_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("one byte") << qsizetype(1);
    QTest::newRow("a few lines") << qsizetype(16 * 1024);
    QTest::newRow("one read piece of the main link") << qsizetype(256 * 1024);
    QTest::newRow("as much as the pipe is asked to hold") << qsizetype(PipeFanOut::kCapacity);
}

void TestPipeFanOut::everySocketGetsTheWholeTextFromItsStart()
{
    QFETCH(qsizetype, size);
    PipeFanOut fanOut;
    QVERIFY(fanOut.isOpen());
    Connection connections[3];
    // Two texts one after the other: nothing of the first may reach anyone with the second.
    for (int round = 0; round < 2; ++round) {
        const QByteArray text = pattern(size, round);
        QVERIFY(fanOut.load(text));
        for (Connection& c : connections) {
            // A socket takes what its buffer has room for, from the start of the text.
            const qint64 taken = fanOut.handTo(c.sender);
            QVERIFY(taken > 0);
            QCOMPARE(c.receive(taken), text.first(taken));
        }
        fanOut.unload();
    }
}

void TestPipeFanOut::aFullSocketTakesItsPartAndLeavesNothingBehind()
{
    PipeFanOut fanOut;
    QVERIFY(fanOut.isOpen());
    Connection full(4096); // not read until the end: fills after a few KiB
    Connection reader;
    const QByteArray first = pattern(512 * 1024, 1);
    QVERIFY(fanOut.load(first));
    const qint64 part = fanOut.handTo(full.sender);
    QVERIFY2(part < first.size(), "the small socket took everything");
    QCOMPARE(fanOut.handTo(reader.sender), qint64(first.size()));
    QCOMPARE(reader.receive(first.size()), first);
    fanOut.unload();

    const QByteArray second = pattern(100 * 1024, 2);
    QVERIFY(fanOut.load(second));
    QCOMPARE(fanOut.handTo(reader.sender), qint64(second.size()));
    QCOMPARE(reader.receive(second.size()), second);
    fanOut.unload();
    QCOMPARE(full.receive(part), first.first(part));
}

void TestPipeFanOut::refusesWhatItCannotHold()
{
    PipeFanOut fanOut;
    QVERIFY(fanOut.isOpen());
    QVERIFY(!fanOut.load(QByteArray()));
    QVERIFY(!fanOut.load(pattern(PipeFanOut::kCapacity + 1, 3)));
    QVERIFY(fanOut.load("first"));
    QVERIFY2(!fanOut.load("second"), "a second text was loaded behind the first");
    fanOut.unload();
    // Nothing loaded: a socket gets nothing.
    Connection c;
    QCOMPARE(fanOut.handTo(c.sender), qint64(0));
    QCOMPARE(fanOut.handTo(-1), qint64(0));
    QVERIFY(fanOut.load("third"));
    QCOMPARE(fanOut.handTo(c.sender), qint64(5));
    QCOMPARE(c.receive(5), QByteArray("third"));
    fanOut.unload();
}

void TestPipeFanOut::aSocketWhosePeerHasGoneDoesNotEndTheProcess()
{
    PipeFanOut fanOut;
    QVERIFY(fanOut.isOpen());
    Connection gone;
    Connection reader;
    gone.resetByPeer();
    const QByteArray text = pattern(64 * 1024, 4);
    // The reset reaches the sending end with the first bytes; the splices after it fail (EPIPE).
    for (int round = 0; round < 3; ++round) {
        QVERIFY(fanOut.load(text));
        QVERIFY(fanOut.handTo(gone.sender) < text.size() || round == 0);
        QCOMPARE(fanOut.handTo(reader.sender), qint64(text.size()));
        QCOMPARE(reader.receive(text.size()), text);
        fanOut.unload();
    }
}

QTEST_GUILESS_MAIN(TestPipeFanOut)
#include "tst_pipefanout.moc"
