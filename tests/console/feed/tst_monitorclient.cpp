// The monitor connection of the main window, driven through its timers' handlers against real
// loopback sockets.
#include "ConsoleTestSupport.h"
#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "HiddenValues.h"
#include "TestSupport.h"
#include "branch/BranchEditor.h"
#include "feed/MonitorClient.h"
#include "feed/RecordGridModel.h"
#include "shared/Monitor.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace rufwerk;
using namespace rufwerk::test;

namespace {

// A port on 127.0.0.1 where nothing listens, for as long as the object lives: its socket is bound
// but never listens, so a connection to it is refused and no other program can bind the port.
class RefusedPort final {
public:
    RefusedPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~RefusedPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    [[nodiscard]] quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// The watchdog asks the language file for "Status: Keine Verbindung zum Dienst"; its keys match
// without regard to case, so once the start state has put "Status: keine ..." into the file, that
// line answers for both.
bool isWatchdogText(const QString& shown)
{
    return shown.compare(QStringLiteral("Status: Keine Verbindung zum Dienst"), Qt::CaseInsensitive) == 0;
}

QByteArray statusMessage(const QByteArray& flags, const QByteArray& count)
{
    return "LAN_S " + flags + "0000000000/" + count + "\r\n";
}

} // namespace

// The main window after its start-up on a temporary program folder, with its timers stopped so that
// the test alone decides when a tick comes.
class Window final {
public:
    Window() { QVERIFY(folder.copyInstalled(QStringLiteral("stadat.mdb"))); }
    void start()
    {
        monitor = std::make_unique<Monitor>();
        QVERIFY(monitor->Form_Load());
        for (QTimer* timer : monitor->findChildren<QTimer*>())
            timer->stop();
        client = monitorClientOf(*monitor);
        QVERIFY(client);
    }
    void seedBranches(int n) const
    {
        const EmbeddedDb db(folder.file(QStringLiteral("stadat.mdb")), HiddenValues::build().StadatDbPassword,
                            stadatSchema());
        for (int i = 1; i <= n; ++i)
            QVERIFY(
                db.appendRow(QStringLiteral("Niederlassung"), {"name1", "benname", "pw", "aktiv"},
                             {"B" + QByteArray::number(i), "10.0.1." + QByteArray::number(i), "9000", "1"}));
    }
    [[nodiscard]] MonitorControls& ui() const { return monitor->ui; }

    test::ProgramFolder folder;
    test::HomeFolder home{folder.path()};
    test::ScriptedDialogs dialogs;
    std::unique_ptr<Monitor> monitor;
    MonitorClient* client = nullptr;
};

class TestMonitorClient final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The service does not listen: from the first watchdog tick the status alternates between the
    // refused attempt and the watchdog's own text, and the port box is editable every other tick.
    void refusedPortAlternates()
    {
        const RefusedPort refused;
        QVERIFY(refused.port() != 0);
        Window w;
        w.start();
        w.ui().txtPort->setText(QString::number(refused.port()));
        QCOMPARE(w.monitor->statusText(), QStringLiteral("Status: Offline"));
        w.client->Timer1_Timer();
        QCOMPARE(w.monitor->Coolbar1Tag, QStringLiteral("Go"));
        QVERIFY(w.ui().txtPort->isEnabled());
        QVERIFY(!w.ui().Timer1->isActive());
        QCOMPARE(w.monitor->statusText(), QStringLiteral("Status: keine Verbindung zum Dienst"));

        for (int round = 0; round < 2; ++round) {
            w.client->Timer3_Timer();
            QCOMPARE(w.monitor->Coolbar1Tag, QStringLiteral("Stop"));
            QVERIFY(!w.ui().txtPort->isEnabled());
            QTRY_COMPARE(w.monitor->statusText(), QStringLiteral("Status: Dienst nicht gestartet."));
            w.client->Timer3_Timer();
            QCOMPARE(w.monitor->Coolbar1Tag, QStringLiteral("Go"));
            QVERIFY(w.ui().txtPort->isEnabled());
            QVERIFY2(isWatchdogText(w.monitor->statusText()), qPrintable(w.monitor->statusText()));
        }
    }

    // A port box that holds no port: the watchdog says so, stays ready and connects once the box
    // holds a port again.
    void invalidPortIsShownAndTheWatchdogGoesOn()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        Window w;
        w.start();
        w.client->Timer1_Timer();
        w.ui().txtPort->setText(QStringLiteral("47x8"));
        w.client->Timer3_Timer();
        QCOMPARE(w.monitor->statusText(), QStringLiteral("Status: Keine gültige Portnummer für den Dienst"));
        QCOMPARE(w.monitor->Coolbar1Tag, QStringLiteral("Go"));
        QVERIFY(w.ui().txtPort->isEnabled());
        w.ui().txtPort->setText(QString::number(server.serverPort()));
        w.client->Timer3_Timer();
        QTRY_COMPARE(w.monitor->statusText(), QStringLiteral("Status: Verbunden  mit Kalvora-Dienst"));
    }

    // Connected to a listening feed: records and link states reach the window, nothing is sent, the
    // service closing the connection shows "Offline", and the watchdog finds the service again.
    void connectedFeedShowsRecordsAndLinkStates()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        Window w;
        w.seedBranches(3);
        w.start();
        branchEditorOf(*w.monitor)->leseTimer_Timer();
        QCOMPARE(w.ui().sevGrid1->rowCount(), 3);
        w.ui().txtPort->setText(QString::number(server.serverPort()));
        w.client->Timer1_Timer();
        w.client->Timer3_Timer();
        QVERIFY(!w.ui().txtPort->isEnabled());
        QTRY_COMPARE(w.monitor->statusText(), QStringLiteral("Status: Verbunden  mit Kalvora-Dienst"));
        QTRY_VERIFY(server.hasPendingConnections());
        QPointer<QTcpSocket> feed = server.nextPendingConnection();

        w.client->Timer3_Timer(); // connected: nothing changes
        QCOMPARE(w.monitor->Coolbar1Tag, QStringLiteral("Stop"));
        QVERIFY(!w.ui().txtPort->isEnabled());

        // A record cut in two arrivals, then a status line with links 1 and 3 up.
        const QByteArray record = "SMDR_1016.12.26* 10:30 017 JIVOT 00:03:00 0815 0301234567\r\n";
        // The window reads its socket in its own slot, connected before this spy: once the spy has
        // seen the arrival and nothing is left unread, the window has handled the first half.
        QSignalSpy arrivals(&w.client->socket(), &QIODevice::readyRead);
        feed->write(record.left(17));
        feed->flush();
        QTRY_VERIFY(!arrivals.isEmpty() && w.client->socket().bytesAvailable() == 0);
        QCOMPARE(w.client->model()->rowCount(), 0);
        feed->write(record.mid(17) + statusMessage("10100000000", "10999"));
        // The status line behind the record says the whole rest has been handled.
        QTRY_COMPARE(fieldColour(w.ui().sevText2), kGreen);
        QCOMPARE(w.client->model()->rowCount(), 1);
        const QModelIndex top = w.ui().Grid1->model()->index(0, 0);
        QCOMPARE(top.data().toString(), QStringLiteral("16.12.26* 10:30 017 JIVOT 00:03:00 0815 0301234567"));
        QCOMPARE(top.siblingAtColumn(2).data().toString(), QStringLiteral("SMDR_10"));
        QVERIFY(!top.siblingAtColumn(1).data().toString().isEmpty());
        QCOMPARE(fieldColour(w.ui().sevText3), kWhite);
        QCOMPARE(rowColour(w.ui().sevGrid1, 0), kWhite);
        QCOMPARE(rowColour(w.ui().sevGrid1, 1), kGreen);
        QCOMPARE(rowColour(w.ui().sevGrid1, 2), kWhite);
        QCOMPARE(w.ui().sevProgressBar1->value(), 10000);
        QCOMPARE(w.ui().sevProgressBar1->format(), QStringLiteral(" 10999  Records in the buffer"));

        // The ACD data changes nothing.
        feed->write("ACD _1queue 3 waiting\r\nSMDR garbage\r\n");
        feed->write(statusMessage("00000000001", "00001"));
        QTRY_COMPARE(fieldColour(w.ui().sevText3), kGreen);
        QCOMPARE(w.client->model()->rowCount(), 1);
        QCOMPARE(feed->bytesAvailable(), 0); // the console sends nothing

        feed->close(); // the service closes the connection
        QTRY_COMPARE(w.monitor->statusText(), QStringLiteral("Status: Offline"));
        QCOMPARE(fieldColour(w.ui().sevText2), kWhite);
        QCOMPARE(fieldColour(w.ui().sevText3), kWhite);
        w.client->Timer3_Timer();
        QVERIFY2(isWatchdogText(w.monitor->statusText()), qPrintable(w.monitor->statusText()));
        QVERIFY(w.ui().txtPort->isEnabled());
        w.client->Timer3_Timer();
        QTRY_COMPARE(w.monitor->statusText(), QStringLiteral("Status: Verbunden  mit Kalvora-Dienst"));
    }

    // Grid1 keeps the start-up's captions and widths under the ring model; a width the user changes
    // goes to the settings store.
    void grid1KeepsCaptionsAndSavesWidths()
    {
        QSettings(QSettings::UserScope, MonitorClient::kColumnWidthsApplication).clear();
        Window w;
        w.start();
        const QStringList captions{QStringLiteral("TK Anlagen Daten"), QStringLiteral("Uhrzeit"),
                                   QStringLiteral("Typ")};
        QList<int> widths;
        for (int c = 0; c < 3; ++c)
            widths << w.ui().Grid1->columnWidth(c);
        w.client->Timer1_Timer();
        QCOMPARE(w.ui().Grid1->model(), w.client->model());
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(w.ui().Grid1->model()->headerData(c, Qt::Horizontal).toString(), captions.at(c));
            QCOMPARE(w.ui().Grid1->columnWidth(c), widths.at(c));
        }
        QVERIFY(!QSettings(QSettings::UserScope, MonitorClient::kColumnWidthsApplication)
                     .contains("Grid1/ColWidths"));
        w.ui().Grid1->horizontalHeader()->resizeSection(1, 123);
        QSettings store(QSettings::UserScope, MonitorClient::kColumnWidthsApplication);
        QCOMPARE(store.value(QStringLiteral("Grid1/ColWidths")).toString(),
                 QStringLiteral("%1,123,%2").arg(widths.at(0)).arg(widths.at(2)));
    }

    // The search text typed above Grid1 finds the newest record that begins with it (Enter); a
    // double click on a branch row finds that branch's newest record on tab "Daten Monitor".
    void searchThroughTheWindow()
    {
        Window w;
        w.seedBranches(9);
        w.start();
        w.client->Timer1_Timer();
        branchEditorOf(*w.monitor)->LoadBranchPbxGrid();
        QCOMPARE(w.ui().sevGrid1->rowCount(), 9);
        w.client->model()->addRows(
            {{QStringLiteral("15.12.26* a"), QStringLiteral("10:00:00"), QStringLiteral("SMDR_3")},
             {QStringLiteral("15.12.26* b"), QStringLiteral("10:00:01"), QStringLiteral("SMDR_10")},
             {QStringLiteral("16.12.26* c"), QStringLiteral("10:00:02"), QStringLiteral("SMDR_3")},
             {QStringLiteral("16.12.26* d"), QStringLiteral("10:00:03"), QStringLiteral("SMDR_1")}});
        auto current = [&w] {
            const QModelIndex index = w.ui().Grid1->currentIndex();
            return index.isValid() ? index.data().toString() : QString();
        };
        w.monitor->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.monitor.get()));
        w.ui().sevTabStrip1->setCurrentWidget(w.ui().Grid1->parentWidget());

        QLineEdit* search = w.ui().Grid1Search;
        QCOMPARE(w.ui().Grid1SearchLabel->buddy(), search);
        search->setFocus();
        QTest::keyClicks(search, QStringLiteral("15.12"));
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(current(), QStringLiteral("15.12.26* b")); // the newest match is on top
        search->clear();
        QTest::keyClicks(search, QStringLiteral("17.12"));
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(current(), QStringLiteral("15.12.26* b")); // nothing found: unchanged
        search->clear();
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(current(), QStringLiteral("15.12.26* b")); // no search text: unchanged

        // Branch row 2 is link 3; row 9 is link 10, whose type "SMDR_1" would also begin.
        auto doubleClickRow = [&w](int row) {
            QTableWidget* branches = w.ui().sevGrid1;
            w.ui().sevTabStrip1->setCurrentWidget(branches->parentWidget());
            QTRY_VERIFY(branches->isVisible());
            QCoreApplication::processEvents();
            const QRect cell = branches->visualRect(branches->model()->index(row, 2));
            QTest::mouseClick(branches->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(branches->viewport(), Qt::LeftButton, {}, cell.center());
        };
        doubleClickRow(1);
        QCOMPARE(w.ui().sevTabStrip1->currentWidget(), w.ui().Grid1->parentWidget());
        QCOMPARE(search->text(), QStringLiteral("SMDR_3"));
        QCOMPARE(w.ui().Grid1->currentIndex().row(), 1);
        QCOMPARE(w.ui().Grid1->currentIndex().data().toString(), QStringLiteral("SMDR_3"));
        doubleClickRow(8);
        QCOMPARE(search->text(), QStringLiteral("SMDR_10"));
        QCOMPARE(w.ui().Grid1->currentIndex().row(), 2);
    }
};

QTEST_MAIN(TestMonitorClient)
#include "tst_monitorclient.moc"
