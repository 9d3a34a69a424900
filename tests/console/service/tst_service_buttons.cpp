// The service buttons and the probe of the main window against a systemctl stand-in.
#include "ConsoleTestSupport.h"
#include "FakeSystemctl.h"
#include "IniFile.h"
#include "TestSupport.h"
#include "service/ServiceButtons.h"
#include "service/ServiceCommands.h"
#include "service/ServiceControl.h"
#include "shared/Monitor.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace rufwerk;
using namespace std::chrono_literals;

namespace {

// A main window in English (so that a translated text shows as such) over a temporary program
// folder, with a systemctl stand-in, two branch rows and green port boxes.
struct Console {
    // The settings file and the English file are written before the Monitor exists, so Form_Load
    // reads them. com is 1 only in serial mode, and KVR_Port starts at 7000.
    explicit Console(const QString& mode, bool serial = false) : systemctl(mode)
    {
        folder.write("rufwerk.ini", QByteArray("[Einstellungen]\r\nSprache=44\r\ncom=") +
                                        (serial ? "1" : "0") + "\r\nKVR_Port=7000\r\n");
        // The file holds just these five texts. Test rows that expect the German "kein Dienst
        // installiert" show the paths where the console does not take the English value.
        folder.write("adm_engl.ini", "[Sprache]\r\nkein Dienst installiert=no service installed\r\n"
                                     "Dienst gestoppt=Service stopped\r\n"
                                     "Dienst nicht gestartet:=Service not started:\r\n"
                                     "Dienst nicht gestoppt:=Service not stopped:\r\n"
                                     "keine Antwort von systemctl=no answer from systemctl\r\n");
        monitor = std::make_unique<Monitor>();
        // A constructor cannot use QVERIFY, so the Form_Load result is kept here and each test
        // checks it.
        loaded = monitor->Form_Load();
        Monitor& m = *monitor;
        m.ui.Timer2->stop(); // the tests call its handler themselves
        // No monitor feed: a failed connect to it would turn the port boxes white by itself.
        m.ui.Timer1->stop();
        m.ui.Timer3->stop();
        buttons = ServiceButtons::of(m);
        // In serial mode the load switches tabs, and each switch probes: let those end first.
        loaded = QTest::qWaitFor([this] { return !buttons->sequencer().busy(); }, 10000) && loaded;
        // Calls made during start-up are dropped, so each test's verbs() holds only the calls that
        // test caused.
        systemctl.clearCalls();
        // Short enough for the rows whose stand-in hangs, long enough for a shell script to start and
        // answer on a loaded machine.
        buttons->control().setBound(2000ms);
        // "before" marks a label nobody wrote, so a row can tell which of the two labels a button
        // changed.
        m.ui.Label1->setText("before");
        m.ui.Label12->setText("before");
        // 7001 differs from the saved 7000, so serviceCommands can see that the box was saved to
        // KVR_Port.
        m.ui.sevText2->setText("7001");
        // Every cell gets an item, so rowsAre can read item()->background() without meeting a null
        // item.
        m.ui.sevGrid1->setRowCount(2);
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < m.ui.sevGrid1->columnCount(); ++column) {
                auto* cell = new QTableWidgetItem(QStringLiteral("x"));
                cell->setBackground(test::kGreen);
                m.ui.sevGrid1->setItem(row, column, cell);
            }
        }
        for (QLineEdit* box : {m.ui.sevText2, m.ui.sevText3}) {
            QPalette palette = box->palette();
            palette.setColor(QPalette::Base, test::kGreen);
            box->setPalette(palette);
        }
    }

    // True only when both boxes have the colour. A mixed state is false for white and for green
    // alike.
    [[nodiscard]] bool portsAre(const QColor& colour) const
    {
        return test::fieldColour(monitor->ui.sevText2) == colour &&
               test::fieldColour(monitor->ui.sevText3) == colour;
    }
    // Every cell must have the colour, so an empty grid passes for any colour.
    [[nodiscard]] bool rowsAre(const QColor& colour) const
    {
        const QTableWidget* grid = monitor->ui.sevGrid1;
        for (int row = 0; row < grid->rowCount(); ++row) {
            for (int column = 0; column < grid->columnCount(); ++column) {
                if (grid->item(row, column)->background().color() != colour)
                    return false;
            }
        }
        return true;
    }

    // Members are built in declaration order: home uses folder's path, and systemctl sets the
    // variable before the constructor body creates the Monitor. Destruction runs in reverse, so
    // the Monitor goes before the variable is restored and the folder removed.
    test::ProgramFolder folder;
    test::HomeFolder home{folder.path()};
    test::ScriptedDialogs dialogs;
    test::FakeSystemctl systemctl;
    std::unique_ptr<Monitor> monitor;
    ServiceButtons* buttons = nullptr;
    bool loaded = false;
};

} // namespace

class TestServiceButtons final : public QObject {
    Q_OBJECT
private slots:
    void serviceCommands_data();
    void serviceCommands();
    void windowStaysResponsiveWhileTheManagerHangs();
    void clicksRunOneAfterAnother();
    void probe_data();
    void probe();
    void startupProbeRunsOnce();
    void tabChangeSwitchesTheBranchListTimerForTabsFiveAndSix();
};

// Each row names the button, the script mode, the verbs expected in order, the expected Label1 and
// Label12 texts, and whether the port boxes and the branch rows end white.
void TestServiceButtons::serviceCommands_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("label1");
    QTest::addColumn<QString>("label12");
    QTest::addColumn<bool>("portsWhite");
    QTest::addColumn<bool>("rowsWhite");

    // A refusal text joins the English prefix, ": " and the first line of the script's error
    // output. The second line the script prints on a refusal is not part of the expected text.
    const QString none = "no service installed";
    const QString untranslated = "kein Dienst installiert";
    const QString noRight = "Interactive authentication required.";
    const QString startRefused = "Service not started: Failed to start rufwerk-tk.service: " + noRight;
    const QString stopRefused = "Service not stopped: Failed to stop rufwerk-tk.service: " + noRight;
    const QString startFailed = "Service not started: Job for rufwerk-tk.service failed because the control "
                                "process exited with error code.";
    // Tab "Einstellungen"
    QTest::newRow("Command1 starts") << "Command1"
                                     << "installed" << QStringList{"show", "start"} << ""
                                     << "before" << false << false;
    QTest::newRow("Command1 without service: translated text")
        << "Command1"
        << "not-installed" << QStringList{"show"} << none << "before" << false << false;
    QTest::newRow("Command1 without service manager")
        << "Command1"
        << "unreachable" << QStringList{"show"} << none << "before" << false << false;
    QTest::newRow("Command1 refused start: the reason in Label1")
        << "Command1"
        << "refuses" << QStringList{"show", "start"} << startRefused << "before" << false << false;
    QTest::newRow("Command1 failing start")
        << "Command1"
        << "refuses-start" << QStringList{"show", "start"} << startFailed << "before" << false << false;
    // Without any output, the expected text shows the exit code as "systemctl: 5".
    QTest::newRow("Command1 failure without a word: the exit code")
        << "Command1"
        << "silent-failure" << QStringList{"show", "start"} << "Service not started: systemctl: 5"
        << "before" << false << false;
    // The program does not exist, so no call is logged and the expected verb list is empty.
    QTest::newRow("Command1 without systemctl")
        << "Command1"
        << "missing" << QStringList{} << none << "before" << false << false;
    // show outlasts the 2000 ms bound, and the row expects the same text as a missing unit.
    QTest::newRow("Command1 hanging manager fails at the bound")
        << "Command1"
        << "hangs" << QStringList{"show"} << none << "before" << false << false;
    QTest::newRow("Command2 stops then starts, ports white")
        << "Command2"
        << "installed" << QStringList{"show", "stop", "start"} << ""
        << "before" << true << false;
    QTest::newRow("Command2 without service: colours kept")
        << "Command2"
        << "not-installed" << QStringList{"show"} << none << "before" << false << false;
    QTest::newRow("Command2 refused stop: no start, colours kept")
        << "Command2"
        << "refuses" << QStringList{"show", "stop"} << stopRefused << "before" << false << false;
    QTest::newRow("Command2 stopped, start fails: ports white, the reason shown")
        << "Command2"
        << "refuses-start" << QStringList{"show", "stop", "start"} << startFailed << "before" << true
        << false;
    // The stop outlasts the bound, yet the start still runs and Label1 stays empty.
    QTest::newRow("Command2 stop outlasting the bound: the start follows")
        << "Command2"
        << "hangs-on-stop" << QStringList{"show", "stop", "start"} << ""
        << "before" << false << false;
    QTest::newRow("Command2 stop and start outlasting the bound: said")
        << "Command2"
        << "hangs-after-show" << QStringList{"show", "stop", "start"}
        << "Service not started: no answer from systemctl"
        << "before" << false << false;
    QTest::newRow("Command3 stops, then ports and rows white")
        << "Command3"
        << "installed" << QStringList{"show", "stop"} << ""
        << "before" << true << true;
    QTest::newRow("Command3 refused stop: the reason, colours kept")
        << "Command3"
        << "refuses" << QStringList{"show", "stop"} << stopRefused << "before" << false << false;
    QTest::newRow("Command3 stop outlasting the bound: said, colours kept")
        << "Command3"
        << "hangs-on-stop" << QStringList{"show", "stop"} << "Service not stopped: no answer from systemctl"
        << "before" << false << false;
    QTest::newRow("Command3 without service: 'Dienst gestoppt', colours kept")
        << "Command3"
        << "not-installed" << QStringList{"show"} << "Service stopped"
        << "before" << false << false;
    QTest::newRow("Command3 garbage from the manager")
        << "Command3"
        << "garbage" << QStringList{"show"} << "Service stopped"
        << "before" << false << false;
    // Tab "zusätzliche TKA"
    QTest::newRow("Command10 restarts, ports white")
        << "Command10"
        << "installed" << QStringList{"show", "stop", "start"} << ""
        << "before" << true << false;
    QTest::newRow("Command10 without service: untranslated text")
        << "Command10"
        << "not-installed" << QStringList{"show"} << untranslated << "before" << false << false;
    QTest::newRow("Command10 refused stop")
        << "Command10"
        << "refuses" << QStringList{"show", "stop"} << stopRefused << "before" << false << false;
    // Tab "Com Schnittstelle": Label12, colours left alone
    QTest::newRow("Command12 stops") << "Command12"
                                     << "installed" << QStringList{"show", "stop"} << "before"
                                     << "" << false << false;
    QTest::newRow("Command12 without service")
        << "Command12"
        << "not-installed" << QStringList{"show"} << "before" << untranslated << false << false;
    QTest::newRow("Command12 refused stop")
        << "Command12"
        << "refuses" << QStringList{"show", "stop"} << "before" << stopRefused << false << false;
    QTest::newRow("Command13 restarts") << "Command13"
                                        << "installed" << QStringList{"show", "stop", "start"} << "before"
                                        << "" << false << false;
    QTest::newRow("Command13 without service")
        << "Command13"
        << "unreachable" << QStringList{"show"} << "before" << untranslated << false << false;
    QTest::newRow("Command13 start fails after the stop")
        << "Command13"
        << "refuses-start" << QStringList{"show", "stop", "start"} << "before" << startFailed << false
        << false;
    QTest::newRow("Command14 starts") << "Command14"
                                      << "installed" << QStringList{"show", "start"} << "before"
                                      << "" << false << false;
    QTest::newRow("Command14 without service")
        << "Command14"
        << "not-installed" << QStringList{"show"} << "before" << untranslated << false << false;
    QTest::newRow("Command14 refused start")
        << "Command14"
        << "refuses" << QStringList{"show", "start"} << "before" << startRefused << false << false;
}

void TestServiceButtons::serviceCommands()
{
    QFETCH(QString, button);
    QFETCH(QString, mode);
    QFETCH(QStringList, calls);
    QFETCH(QString, label1);
    QFETCH(QString, label12);
    QFETCH(bool, portsWhite);
    QFETCH(bool, rowsWhite);
    // Command12 to Command14 get the console in serial mode (com=1). Every other button runs with
    // com=0.
    const bool serialTab = button == "Command12" || button == "Command13" || button == "Command14";
    Console console(mode, serialTab);
    QVERIFY(console.loaded);
    Monitor& m = *console.monitor;

    QSignalSpy ended(console.buttons, &ServiceButtons::sequenceEnded);
    auto* pressed = m.findChild<QPushButton*>(button);
    // The button must exist under that object name and be enabled, or click() would prove nothing.
    QVERIFY(pressed && pressed->isEnabled());
    pressed->click();
    QVERIFY(ended.wait(10000));

    QCOMPARE(console.systemctl.verbs(), calls);
    QCOMPARE(m.ui.Label1->text(), label1);
    QCOMPARE(m.ui.Label12->text(), label12);
    // A screen reader reads the status as it is now, not the label's first text or its name.
    QCOMPARE(test::announcedName(m.ui.Label1), label1);
    QCOMPARE(test::announcedName(m.ui.Label12), label12);
    // Each pair checks white and green separately, so exactly one of them must hold and a mixed
    // state fails.
    QCOMPARE(console.portsAre(Qt::white), portsWhite);
    QCOMPARE(console.portsAre(test::kGreen), !portsWhite);
    QCOMPARE(console.rowsAre(Qt::white), rowsWhite);
    QCOMPARE(console.rowsAre(test::kGreen), !rowsWhite);
    // The network settings were saved first, whatever happened next.
    QCOMPARE(ReadIniValue(console.folder.file("rufwerk.ini"), "Einstellungen", "KVR_Port", ""),
             QByteArray("7001"));
    QCOMPARE(ReadIniValue(console.folder.file("rufwerk.ini"), "Einstellungen", "Kvroption", ""),
             QByteArray("0"));
    // No message box was raised in any row.
    QVERIFY(console.dialogs.boxes.isEmpty());
}

void TestServiceButtons::windowStaysResponsiveWhileTheManagerHangs()
{
    Console console("hangs");
    Monitor& m = *console.monitor;
    QSignalSpy ended(console.buttons, &ServiceButtons::sequenceEnded);
    bool otherEventHandled = false;
    // Queued before the click, this runs only once the event loop turns, first inside ended.wait.
    // It records true when the sequence had not ended yet, which shows that events were handled
    // while the hanging call was pending.
    QTimer::singleShot(0, [&] { otherEventHandled = ended.isEmpty(); });

    m.ui.Command1->click();
    // The label is already cleared when click() returns, while the first call is still running.
    QCOMPARE(m.ui.Label1->text(), QString()); // the first step has run, the call has not ended
    QVERIFY(ended.isEmpty());
    QVERIFY(ended.wait(10000));
    QVERIFY(otherEventHandled);
    QCOMPARE(m.ui.Label1->text(), QStringLiteral("no service installed"));
}

void TestServiceButtons::clicksRunOneAfterAnother()
{
    Console console("installed");
    Monitor& m = *console.monitor;
    QSignalSpy ended(console.buttons, &ServiceButtons::sequenceEnded);
    m.ui.Command2->click();
    m.ui.Command1->click();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 10000);
    // The second click waits for the first: Command2's show, stop and start all come before
    // Command1's show and start, never interleaved.
    QCOMPARE(console.systemctl.verbs(), QStringList({"show", "stop", "start", "show", "start"}));
}

void TestServiceButtons::probe_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("uninstallEnabled");
    QTest::addColumn<QString>("label1");

    // caller "Timer2" calls the start-up handler directly. "tab" switches the tab strip to index
    // 3, and that switch probes.
    QTest::newRow("start-up probe finds the unit") << "Timer2"
                                                   << "installed" << true << "before";
    QTest::newRow("start-up probe without unit: translated")
        << "Timer2"
        << "not-installed" << false << "no service installed";
    QTest::newRow("start-up probe, manager hangs") << "Timer2"
                                                   << "hangs" << false << "no service installed";
    QTest::newRow("tab change finds the unit") << "tab"
                                               << "installed" << true << "before";
    QTest::newRow("tab change without unit: untranslated")
        << "tab"
        << "not-installed" << false << "kein Dienst installiert";
    QTest::newRow("tab change, no service manager") << "tab"
                                                    << "unreachable" << false << "kein Dienst installiert";
}

void TestServiceButtons::probe()
{
    QFETCH(QString, caller);
    QFETCH(QString, mode);
    QFETCH(bool, uninstallEnabled);
    QFETCH(QString, label1);
    Console console(mode);
    Monitor& m = *console.monitor;
    // Command5 is set to the opposite of the expected state, so the compare passes only when the
    // probe itself changed it.
    m.ui.Command5->setEnabled(!uninstallEnabled);

    QSignalSpy ended(console.buttons, &ServiceButtons::sequenceEnded);
    if (caller == "Timer2")
        Timer2_Timer(m);
    else
        m.ui.sevTabStrip1->setCurrentIndex(3);
    QVERIFY(ended.wait(10000));
    // Exactly one sequence, and the verbs show it made a single show call.
    QCOMPARE(ended.size(), 1);
    QCOMPARE(m.ui.Command5->isEnabled(), uninstallEnabled);
    QCOMPARE(m.ui.Label1->text(), label1);
    QCOMPARE(test::announcedName(m.ui.Label1), label1);
    QCOMPARE(console.systemctl.verbs(), QStringList{"show"});
}

void TestServiceButtons::startupProbeRunsOnce()
{
    Console console("not-installed");
    Monitor& m = *console.monitor;
    // The timer is started by hand. The handler must stop it at once, before its sequence ends,
    // and it must stay off afterwards.
    QCOMPARE(m.ui.Timer2->interval(), 2000);
    m.ui.Timer2->start();
    QSignalSpy ended(console.buttons, &ServiceButtons::sequenceEnded);
    Timer2_Timer(m);
    QVERIFY(!m.ui.Timer2->isActive());
    QVERIFY(ended.wait(10000));
    QVERIFY(!m.ui.Timer2->isActive());
    QVERIFY(!m.ui.Command5->isEnabled());
}

void TestServiceButtons::tabChangeSwitchesTheBranchListTimerForTabsFiveAndSix()
{
    Console console("installed");
    Monitor& m = *console.monitor;
    QSignalSpy ended(console.buttons, &ServiceButtons::sequenceEnded);
    for (int tab = 2; tab <= 6; ++tab) {
        // Stopped before each switch, so isActive shows what this switch did: it is on for tabs 5
        // and 6 only.
        m.ui.leseTimer->stop();
        m.ui.sevTabStrip1->setCurrentIndex(tab - 1);
        QCOMPARE(m.ui.sevTabStrip1->currentIndex(), tab - 1);
        QCOMPARE(m.ui.leseTimer->isActive(), tab >= 5);
    }
    m.ui.leseTimer->stop();
    m.ui.sevTabStrip1->setCurrentIndex(0);
    QVERIFY(!m.ui.leseTimer->isActive());
    // Five switches to tabs 2 to 6 and one back to index 0 give six probes, each a single show
    // call.
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 6, 10000);
    QCOMPARE(console.systemctl.verbs(), QStringList(6, "show"));
}

QTEST_MAIN(TestServiceButtons)
#include "tst_service_buttons.moc"
