/*
 * Tests the pure rules behind the monitor connection's timers, with no sockets or widgets
 * involved. Timer1Step gives the start state, and Timer3Step turns the current state text, the
 * connected flag and the port box text into the next ConnectionStep. That step holds the next
 * state, a socket action, the port to use, whether to enable the port box and which status to
 * show. monitorPortFrom parses the port box text, and queueBarValue and queueBarText turn a buffer
 * count into the progress bar's value and caption.
 */
#include "feed/MonitorConnectionRules.h"

#include <QTest>

using namespace rufwerk;

// These declarations let the two enums be columns in the data tables below and be read back with
// QFETCH.
Q_DECLARE_METATYPE(SocketAction)
Q_DECLARE_METATYPE(ConnectionStatus)

class TestMonitorConnectionRules final : public QObject {
    Q_OBJECT

private slots:
    void timer1SetsTheStartState()
    {
        const ConnectionStep step = Timer1Step();
        QCOMPARE(step.state, kConnectionGo);
        QCOMPARE(step.socket, SocketAction::Close);
        // The flag is an optional: an empty value means the step leaves the port box as it is, and
        // true here unlocks it.
        QCOMPARE(step.txtPortEnabled, std::optional<bool>(true));
        QCOMPARE(step.status, ConnectionStatus::StartNoConnection);
    }

    void watchdog_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("portText");
        QTest::addColumn<QString>("nextState");
        QTest::addColumn<SocketAction>("socket");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("txtPort"); // -1 unchanged, 0 disabled, 1 enabled
        QTest::addColumn<ConnectionStatus>("status");

        const ConnectionStatus keine = ConnectionStatus::NoConnection;
        // Unchanged means the step keeps the status text that is already shown.
        const ConnectionStatus none = ConnectionStatus::Unchanged;
        QTest::newRow("Go connects to the port and locks the port box")
            << kConnectionGo << false << QStringLiteral("4728") << kConnectionStop << SocketAction::Connect
            << 4728 << 0 << none;
        QTest::newRow("Stop closes, unlocks and goes back to Go")
            << kConnectionStop << false << QStringLiteral("4728") << kConnectionGo << SocketAction::Close << 0
            << 1 << keine;
        // A state text that is neither Go nor Stop takes the Stop branch, so the watchdog closes
        // the socket and goes back to Go.
        QTest::newRow("empty start value is treated as Stop")
            << QString() << false << QStringLiteral("4728") << kConnectionGo << SocketAction::Close << 0 << 1
            << keine;
        // The port text "x" would be invalid, yet nothing is reported, so the port text is not
        // read at all while a connection stands.
        QTest::newRow("connected: nothing happens, whatever the state")
            << kConnectionStop << true << QStringLiteral("x") << kConnectionStop << SocketAction::None << 0
            << -1 << none;
        // No socket action and port 0 show that the step only reports the bad text and waits for
        // the next tick.
        QTest::newRow("Go with no valid port: stays Go, port box editable, says so")
            << kConnectionGo << false << QStringLiteral("47a8") << kConnectionGo << SocketAction::None << 0
            << 1 << ConnectionStatus::InvalidPort;
    }
    void watchdog()
    {
        QFETCH(QString, state);
        QFETCH(bool, connected);
        QFETCH(QString, portText);
        QFETCH(QString, nextState);
        QFETCH(SocketAction, socket);
        QFETCH(int, port);
        QFETCH(int, txtPort);
        QFETCH(ConnectionStatus, status);
        const ConnectionStep step = Timer3Step(state, connected, portText);
        QCOMPARE(step.state, nextState);
        QCOMPARE(step.socket, socket);
        // The port is 0 in every row that does not connect.
        QCOMPARE(int(step.port), port);
        // This maps the column's -1, 0 and 1 onto an empty optional, false and true.
        QCOMPARE(step.txtPortEnabled,
                 txtPort < 0 ? std::optional<bool>() : std::optional<bool>(txtPort == 1));
        QCOMPARE(step.status, status);
    }

    void portText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port"); // 0: no valid port
        QTest::newRow("design value") << QStringLiteral("4728") << 4728;
        QTest::newRow("blanks around it") << QStringLiteral(" 4728 ") << 4728;
        QTest::newRow("highest port") << QStringLiteral("65535") << 65535;
        QTest::newRow("above the highest port") << QStringLiteral("65536") << 0;
        QTest::newRow("zero") << QStringLiteral("0") << 0;
        QTest::newRow("empty") << QString() << 0;
        // Only digits and surrounding blanks are accepted, so a leading plus sign makes the text
        // invalid.
        QTest::newRow("sign") << QStringLiteral("+4728") << 0;
        QTest::newRow("letters") << QStringLiteral("port") << 0;
        // The number 4728 would be in range, but a ten-character text is still refused.
        QTest::newRow("many digits") << QStringLiteral("0000004728") << 0;
    }
    void portText()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        // value_or(0) turns "no valid port" into 0, which the table can use because port 0 is
        // itself refused.
        QCOMPARE(int(monitorPortFrom(text).value_or(0)), port);
    }

    void queueBar_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty queue") << qint64(0) << 0 << QStringLiteral(" 0  Records in the buffer");
        QTest::newRow("within the range") << qint64(42) << 42 << QStringLiteral(" 42  Records in the buffer");
        // The bar stops at 10000, while the caption still shows the full count.
        QTest::newRow("above the range: bar full, true count")
            << qint64(10999) << 10000 << QStringLiteral(" 10999  Records in the buffer");
        // Compared with " 42", the leading blank is the place where a minus sign goes.
        QTest::newRow("negative: bar empty, count with its sign")
            << qint64(-3) << 0 << QStringLiteral("-3  Records in the buffer");
    }
    void queueBar()
    {
        QFETCH(qint64, count);
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(queueBarValue(count), value);
        QCOMPARE(queueBarText(count), text);
    }
};

// The rules need no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestMonitorConnectionRules)
#include "tst_monitorconnectionrules.moc"
