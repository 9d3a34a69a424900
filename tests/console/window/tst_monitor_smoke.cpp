// The main window comes up on an empty program folder with every control of its inventory.
#include "ConsoleTestSupport.h"
#include "TestSupport.h"
#include "shared/Monitor.h"

#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace rufwerk;

class TstMonitorSmoke : public QObject {
    Q_OBJECT

private slots:
    // Form_Load on a fresh program folder must succeed without raising any message box, since
    // every box the scripted dialogs catch lands in dialogs.boxes.
    void startsOnEmptyFolder()
    {
        test::ProgramFolder folder;
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        QVERIFY(dialogs.boxes.isEmpty());
        // After Form_Load, Monitor::instance() hands back this very window.
        QCOMPARE(Monitor::instance(), &monitor);
        QCOMPARE(monitor.ui.sevTabStrip1->count(), 6);
        QCOMPARE(monitor.statusText(), QStringLiteral("Status: Offline"));
        QCOMPARE(monitor.findChild<QTimer*>(QStringLiteral("Timer1")), monitor.ui.Timer1);
        // Object names count from one and the ui array from zero, so Coolbar1_Button3 is
        // Coolbar1Button[2].
        QCOMPARE(monitor.findChild<QToolButton*>(QStringLiteral("Coolbar1_Button3")),
                 monitor.ui.Coolbar1Button[2]);
    }
};

QTEST_MAIN(TstMonitorSmoke)
#include "tst_monitor_smoke.moc"
