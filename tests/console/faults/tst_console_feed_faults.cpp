// A monitor feed that misbehaves, sent over a real loopback connection to the main window: junk,
// NUL bytes, a line that never ends, a flood of overlong lines, a burst larger than the grid, a close
// at every byte. Afterwards the window still answers, Grid1 holds only whole records, and the
// connection state is shown.
#include "ConsoleTestSupport.h"
#include "TestSupport.h"
#include "feed/MonitorClient.h"
#include "feed/RecordGridModel.h"
#include "shared/Monitor.h"

#include <QLineEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

using namespace rufwerk;

namespace {

const QString kConnected = QStringLiteral("Status: Verbunden  mit Kalvora-Dienst");
const QString kOffline = QStringLiteral("Status: Offline");

QByteArray record(int n)
{
    return "SMDR_116.12.26* 10:30 017 JIVOT 00:03:00 0815 030" +
           QByteArray::number(n).rightJustified(7, '0') + "\r\n";
}

QString shownRecord(int n)
{
    return QString::fromLatin1(record(n).sliced(6).chopped(2));
}

QByteArray junkWithNuls()
{
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes.append(char((i * 131 + 7) % 256));
    bytes.replace('\n', '\0'); // one line: the line feed comes at the end
    return bytes + QByteArray(300, '\0');
}

// What the process writes to stderr while the object lives: file descriptor 2 goes to a file.
class StderrCapture final {
public:
    StderrCapture()
    {
        if (!m_file.open())
            return;
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // The lines written so far that begin with head.
    [[nodiscard]] QList<QByteArray> linesStartingWith(const QByteArray& head)
    {
        std::fflush(stderr);
        QFile written(m_file.fileName());
        QList<QByteArray> lines;
        if (written.open(QIODevice::ReadOnly))
            for (const QByteArray& line : written.readAll().split('\n'))
                if (line.startsWith(head))
                    lines << line;
        return lines;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

// The main window on a temporary program folder, its timers stopped so the test decides each tick,
// and a listening "service" on an ephemeral loopback port.
struct Window {
    Window()
    {
        monitor = std::make_unique<Monitor>();
        QVERIFY(monitor->Form_Load());
        for (QTimer* timer : monitor->findChildren<QTimer*>())
            timer->stop();
        monitor->ui.sevTabStrip1->setCurrentIndex(2); // "Daten Monitor": Grid1 is painted
        monitor->show();
        client = monitorClientOf(*monitor);
        QVERIFY(client);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        monitor->ui.txtPort->setText(QString::number(server.serverPort()));
        client->Timer1_Timer();
    }
    // The watchdog connects (after a lost connection its first tick only goes back to "Go"); the
    // service takes the connection.
    QTcpSocket* connectFeed()
    {
        client->Timer3_Timer();
        if (monitor->Coolbar1Tag == kConnectionGo)
            client->Timer3_Timer();
        if (!QTest::qWaitFor([this] { return server.hasPendingConnections(); }, 5000))
            return nullptr;
        QTcpSocket* feed = server.nextPendingConnection();
        if (!QTest::qWaitFor([this] { return monitor->statusText() == kConnected; }, 5000))
            return nullptr;
        return feed;
    }
    // The window answers: an event posted now is handled, and a tab switch is painted.
    [[nodiscard]] bool answers() const
    {
        bool handled = false;
        QTimer::singleShot(0, monitor.get(), [&handled] { handled = true; });
        monitor->ui.sevTabStrip1->setCurrentIndex(0);
        const bool switched = QTest::qWaitFor([&handled] { return handled; }, 5000);
        monitor->ui.sevTabStrip1->setCurrentIndex(2);
        return switched && monitor->isVisible();
    }
    [[nodiscard]] QStringList gridTexts() const
    {
        QStringList texts;
        const QAbstractItemModel* model = monitor->ui.Grid1->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, 0).data().toString();
        return texts;
    }

    test::ProgramFolder folder;
    test::HomeFolder home{folder.path()};
    test::ScriptedDialogs dialogs;
    QTcpServer server;
    std::unique_ptr<Monitor> monitor;
    MonitorClient* client = nullptr;
};

} // namespace

class TstConsoleFeedFaults final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // What the feed sends, then one good record: the good record is the newest row, the rows before it
    // are the records the feed held, and the connection stays up.
    void badFeedLeavesOnlyWholeRecords_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("rowsBefore"); // rows the sent bytes themselves give
        QTest::newRow("junk and NUL bytes give no row") << junkWithNuls() + "\n" << 0;
        QTest::newRow("NULs inside a record keep the record, NULs alone give none")
            << QByteArray("SMDR_116.12.26* 10:30") + '\0' + " 017" + QByteArray(2, '\0') + " 0815\r\n" +
                   QByteArray(3, '\0') + "\r\n"
            << 1;
        QTest::newRow("endless text without a line feed (4 MiB) is dropped whole")
            << QByteArray(4 * 1024 * 1024, 'x') + "\n"
            << 0;
        QTest::newRow("an endless record line is dropped whole, not cut into a row")
            << record(1).chopped(2) + QByteArray(1024 * 1024, '7') + "\n"
            << 0;
    }
    void badFeedLeavesOnlyWholeRecords()
    {
        QFETCH(QByteArray, sent);
        QFETCH(int, rowsBefore);
        Window w;
        QPointer<QTcpSocket> feed = w.connectFeed();
        QVERIFY(feed);
        feed->write(sent);
        feed->write(record(42));
        QTRY_COMPARE_WITH_TIMEOUT(w.client->model()->rowCount(), rowsBefore + 1, 20000);
        QCOMPARE(w.gridTexts().first(), shownRecord(42));
        QCOMPARE(w.monitor->statusText(), kConnected);
        QVERIFY(w.answers());
        QVERIFY(w.dialogs.boxes.isEmpty());
    }

    // The flood that grew the console by hundreds of MiB: record messages of 64 KiB, then ACD data
    // that never ends a line. No row is made of them, and stderr says once per kind of line that
    // such lines are refused, not once per line; the record after the flood is shown.
    void floodOfOverlongLinesIsRefusedWithOneReportPerKind()
    {
        Window w;
        QPointer<QTcpSocket> feed = w.connectFeed();
        QVERIFY(feed);
        StderrCapture err;
        const QByteArray longRecord =
            record(1).chopped(2) + QByteArray(64 * 1024 - record(1).size(), '7') + "\r\n";
        QByteArray acd;
        for (int i = 0; i < 200; ++i)
            acd += "ACD _1" + QByteArray(64 * 1024 - 6, 'a');
        feed->write(longRecord.repeated(200) + acd + "\r\n" + record(42));
        QTRY_COMPARE_WITH_TIMEOUT(w.gridTexts(), QStringList{shownRecord(42)}, 20000);
        const QList<QByteArray> reports = err.linesStartingWith("Monitor feed:");
        QCOMPARE(reports.size(), 2);
        QVERIFY2(reports.at(0).contains("record message") && reports.at(1).contains("ACD data"),
                 reports.join('\n').constData());
        QCOMPARE(w.monitor->statusText(), kConnected);
        QVERIFY(w.answers());
        QVERIFY(w.dialogs.boxes.isEmpty());
    }

    // 10,000 records in one burst: Grid1 keeps the newest 4999, newest on top, in order.
    void burstLargerThanTheGridKeepsTheNewest()
    {
        Window w;
        QPointer<QTcpSocket> feed = w.connectFeed();
        QVERIFY(feed);
        QByteArray burst;
        for (int n = 1; n <= 10000; ++n)
            burst += record(n);
        feed->write(burst);
        QTRY_COMPARE_WITH_TIMEOUT(w.gridTexts().value(0), shownRecord(10000), 20000);
        const QStringList texts = w.gridTexts();
        QCOMPARE(texts.size(), 4999);
        QCOMPARE(texts.last(), shownRecord(10000 - 4999 + 1));
        for (int row = 0; row < texts.size(); ++row)
            QCOMPARE(texts.at(row), shownRecord(10000 - row));
        QCOMPARE(w.monitor->statusText(), kConnected);
        QVERIFY(w.answers());
    }

    // The service closes after every possible byte of a record and a link-status message: each close
    // shows "Offline", a record cut short never becomes a row nor joins the next connection's first
    // line, and the watchdog's next tick connects again.
    void closeAtEveryByte()
    {
        Window w;
        const QByteArray message = record(7) + "LAN_S 10000000000/0000000000/00003\r\n";
        int whole = 0;
        for (qsizetype cut = 0; cut <= message.size(); ++cut) {
            QPointer<QTcpSocket> feed = w.connectFeed();
            QVERIFY2(feed, qPrintable(QStringLiteral("cut %1: no connection").arg(cut)));
            feed->write(message.first(cut));
            feed->flush();
            feed->disconnectFromHost();
            QTRY_COMPARE(w.monitor->statusText(), kOffline);
            if (cut >= record(7).size())
                ++whole;
            QCOMPARE(w.client->model()->rowCount(), whole);
            delete feed;
        }
        for (const QString& text : w.gridTexts())
            QCOMPARE(text, shownRecord(7));
        QVERIFY(w.answers());
        QVERIFY(w.dialogs.boxes.isEmpty());
    }
};

QTEST_MAIN(TstConsoleFeedFaults)
#include "tst_console_feed_faults.moc"
