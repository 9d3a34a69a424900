// The toolbar and the ways the console ends: button 4 saves the position and closes every window,
// the close box closes the main window alone, a language choice asks for a restart.
#include "ConsoleTestSupport.h"
#include "TestSupport.h"
#include "dialogs/InfoWindows.h"
#include "shared/ConsoleValues.h"
#include "shared/Hauptmodul.h"
#include "shared/Monitor.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

using namespace rufwerk;

namespace {

// A window of another area that asks for the program end again while it is being closed.
class ReenteringWindow final : public QWidget {
public:
    // Called from closeEvent before the base handling, so a test can ask for the program end again
    // while this window is already closing.
    std::function<void()> onClose;
    // Counts every closeEvent this window gets; the tests expect exactly 1, which shows that a
    // re-entered program end does not close the window a second time.
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // Counted before onClose runs, so a close that re-enters the program end is still counted.
        ++closes;
        if (onClose)
            onClose();
        QWidget::closeEvent(event);
    }
};

} // namespace

class TstMonitorToolbar : public QObject {
    Q_OBJECT

private slots:
    // Closes every top-level window and runs the deferred deletes so the next test starts with no
    // windows left over.
    void cleanup()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            window->close();
        test::flushDeletes();
        // The enders installed by the tests capture locals of a finished test by reference;
        // clearing the ender here keeps a later call from reaching a dead variable.
        Hauptmodul::setProcessEnder({});
    }

    void button4SavesThePositionForTheNextStart_data()
    {
        QTest::addColumn<float>("top");
        QTest::addColumn<float>("left");
        QTest::addColumn<QPoint>("movedToPixels");
        QTest::addColumn<QByteArray>("savedTop");
        QTest::addColumn<QByteArray>("savedLeft");
        // With no move, the twips set through setTop and setLeft are written back as the same
        // text.
        QTest::newRow("placed in twips, written back unchanged")
            << 1230.0f << 4560.0f << QPoint() << QByteArray("1230") << QByteArray("4560");
        // Saved texts left empty: the pixels moved to, in twips of the screen's DPI (15 a pixel at 96).
        QTest::newRow("moved by the user, 1440 / DPI twips a pixel")
            << 500.0f << 500.0f << QPoint(101, 40) << QByteArray() << QByteArray();
        // 502.5 is saved as "502.5" and 0.0 as "0", with no trailing decimals.
        QTest::newRow("a fraction keeps its decimals")
            << 502.5f << 0.0f << QPoint() << QByteArray("502.5") << QByteArray("0");
    }

    void button4SavesThePositionForTheNextStart()
    {
        QFETCH(float, top);
        QFETCH(float, left);
        QFETCH(QPoint, movedToPixels);
        QFETCH(QByteArray, savedTop);
        QFETCH(QByteArray, savedLeft);
        test::ProgramFolder folder;
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        {
            Monitor monitor;
            QVERIFY(monitor.Form_Load());
            monitor.show();
            monitor.setTop(top);
            monitor.setLeft(left);
            // A null point means no move. QPoint(0,0) is also null, so a row cannot ask for a move
            // to the origin.
            if (!movedToPixels.isNull())
                monitor.move(movedToPixels);
            // The expected texts are worked out only here, after show, because the DPI comes from
            // the screen the window is on. At 96 DPI, (101, 40) gives 101*1440/96 = 1515 and
            // 40*1440/96 = 600.
            if (savedTop.isEmpty()) {
                savedTop = QByteArray::number(movedToPixels.y() * 1440.0 / monitor.logicalDpiY());
                savedLeft = QByteArray::number(movedToPixels.x() * 1440.0 / monitor.logicalDpiX());
            }
            // The buttons are indexed from zero, so index 3 is button 4.
            QTest::mouseClick(monitor.ui.Coolbar1Button[3], Qt::LeftButton);
            QVERIFY(!monitor.isVisible());
            QCOMPARE(test::setting(folder.path(), "monitor_top"), savedTop);
            QCOMPARE(test::setting(folder.path(), "monitor_left"), savedLeft);
        }
        // The first Monitor was destroyed at the end of the block. This fresh one reads the saved
        // texts back, which shows the position holds for the next start.
        Monitor next;
        QVERIFY(next.Form_Load());
        QCOMPARE(next.Top(), savedTop.toFloat());
        QCOMPARE(next.Left(), savedLeft.toFloat());
    }

    void button4ClosesEveryWindowOnce()
    {
        test::ProgramFolder folder;
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        monitor.show();
        monitor.Coolbar1_RunButton(5, QString());
        ReenteringWindow other;
        other.setObjectName(QStringLiteral("other"));
        // Closing the other window calls AppExit again while button 4 is still ending the program.
        other.onClose = [&monitor] { monitor.AppExit(); };
        other.show();
        monitor.Coolbar1_RunButton(4, QStringLiteral("end"));
        QCOMPARE(other.closes, 1);
        // The info window, the other window and the monitor have all closed.
        QCOMPARE(test::visibleWindows(), QStringList());
        // A closed main window is unloaded: its timers no longer tick.
        QVERIFY(!monitor.ui.Timer3->isActive());
    }

    void closeBoxLeavesOtherWindowsOpen()
    {
        test::ProgramFolder folder;
        // The file is written first with 700 and 800, so that after the move to (300, 200) the
        // test can see the close box saved nothing.
        QVERIFY(folder.write(QStringLiteral("rufwerk.ini"),
                             test::settingsFile({{"monitor_top", "700"}, {"monitor_left", "800"}})));
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        monitor.show();
        monitor.Coolbar1_RunButton(5, QString());
        monitor.move(300, 200);
        // This is the close box path: it closes the main window alone, so the info window stays
        // open.
        monitor.close();
        QCOMPARE(test::visibleWindows(), QStringList{QStringLiteral("info")});
        QCOMPARE(test::setting(folder.path(), "monitor_top"), QByteArray("700"));
        QCOMPARE(test::setting(folder.path(), "monitor_left"), QByteArray("800"));
    }

    // A click on the language button opens its menu; the handler of button 3, like that of a
    // button that does not exist, changes nothing.
    void button3OnlyOpensItsMenu_data()
    {
        QTest::addColumn<int>("index");
        // Only index 3 goes through a real click. Indexes 6 and 0 call the handler directly.
        QTest::newRow("a click on the language button") << 3;
        QTest::newRow("no such button") << 6;
        QTest::newRow("button 0") << 0;
    }

    void button3OnlyOpensItsMenu()
    {
        QFETCH(int, index);
        test::ProgramFolder folder;
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        monitor.show();
        // A snapshot of the language file, compared at the end to show it was not rewritten.
        const QByteArray languageFile = folder.read(QStringLiteral("adm_german.ini"));
        if (index == 3) {
            // The menu runs its own event loop until it is closed.
            bool menuShown = false;
            // A zero-delay timer fires inside the menu's own event loop. Closing the menu there
            // lets mouseClick return; without the close the test would block.
            QTimer::singleShot(0, &monitor, [&] {
                menuShown = monitor.ui.Coolbar1LanguageMenu->isVisible();
                monitor.ui.Coolbar1LanguageMenu->close();
            });
            // Index 2 is button 3, the language button.
            QTest::mouseClick(monitor.ui.Coolbar1Button[2], Qt::LeftButton, {}, QPoint(4, 4));
            QVERIFY(menuShown);
        } else {
            monitor.Coolbar1_RunButton(index, QString());
        }
        QCOMPARE(test::visibleWindows(), QStringList{QStringLiteral("Monitor")});
        // No settings file was created.
        QVERIFY(!QFile::exists(folder.file(QStringLiteral("rufwerk.ini"))));
        QCOMPARE(folder.read(QStringLiteral("adm_german.ini")), languageFile);
        QVERIFY(dialogs.boxes.isEmpty());
    }

    void languageChoiceAsksForARestart_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("Deutsch") << 3 << 1 << QByteArray("49");
        QTest::newRow("Englisch") << 3 << 2 << QByteArray("44");
        QTest::newRow("entry 3 is Dutch") << 3 << 3 << QByteArray("31");
        // Entries 4 and 0 and button 2 store nothing and open no question.
        QTest::newRow("entry 4 changes nothing") << 3 << 4 << QByteArray();
        QTest::newRow("entry 0 changes nothing") << 3 << 0 << QByteArray();
        QTest::newRow("another button changes nothing") << 2 << 2 << QByteArray();
    }

    void languageChoiceAsksForARestart()
    {
        QFETCH(int, button);
        QFETCH(int, entry);
        QFETCH(QByteArray, stored);
        test::ProgramFolder folder;
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        monitor.show();
        // Calls the handler directly with a button index and a menu entry. Only button 3 with
        // entries 1 to 3 stores a code.
        monitor.Coolbar1_ChooseLanguage(button, entry, QString());
        QCOMPARE(test::setting(folder.path(), "Sprache"), stored);
        const QStringList expected =
            stored.isEmpty() ? QStringList{QStringLiteral("Monitor")}
                             : QStringList{QStringLiteral("Info_neustart"), QStringLiteral("Monitor")};
        QCOMPARE(test::visibleWindows(), expected);
        // In every row the running code stays 49, so a choice takes effect only at the next start.
        QCOMPARE(LanguageCode, qint16(49));
    }

    void englishThenNeinKeepsGermanUntilTheNextStart()
    {
        test::ProgramFolder folder;
        // The installed English file is copied in so the next start can load English texts.
        QVERIFY(folder.copyInstalled(QStringLiteral("adm_engl.ini")));
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        {
            Monitor monitor;
            QVERIFY(monitor.Form_Load());
            monitor.show();
            monitor.ui.menuEnglisch->trigger();
            auto* question = monitor.findChild<Info_neustart*>();
            // The restart question has no owner, so findChild on the monitor finds nothing.
            // showInfoNeustart hands it over instead.
            QVERIFY(!question); // a window of its own, without an owner
            question = showInfoNeustart();
            // Command2 answers no: the question closes and the console carries on in German.
            QTest::mouseClick(question->Command2, Qt::LeftButton);
            QCOMPARE(test::visibleWindows(), QStringList{QStringLiteral("Monitor")});
            QCOMPARE(monitor.ui.Command1->text(), QStringLiteral("Dienst starten"));
            QVERIFY(monitor.ui.menuDeutsch->isChecked());
            QVERIFY(!monitor.ui.menuEnglisch->isChecked());
            // Even after "Nein" the choice is already stored as 44.
            QCOMPARE(test::setting(folder.path(), "Sprache"), QByteArray("44"));
        }
        // The first Monitor's deferred deletions run before the next one loads.
        test::flushDeletes();
        Monitor next;
        QVERIFY(next.Form_Load());
        QCOMPARE(next.ui.Command1->text(), QStringLiteral("Start service"));
        // On the next start the English entry is checked and the texts are English.
        QVERIFY(next.ui.menuEnglisch->isChecked());
    }

    void englishThenJaEndsWithoutSavingThePosition()
    {
        test::ProgramFolder folder;
        QVERIFY(folder.write(QStringLiteral("rufwerk.ini"),
                             test::settingsFile({{"monitor_top", "700"}, {"monitor_left", "800"}})));
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        int ends = 0;
        // The ender is replaced by a counter so that ending the program does not end the test
        // process.
        Hauptmodul::setProcessEnder([&ends] { ++ends; });
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        monitor.show();
        monitor.Coolbar1_RunButton(5, QString());
        // The move would change the position, but the restart path saves none. The file still
        // holds 700 and 800.
        monitor.move(10, 10);
        monitor.Coolbar1_ChooseLanguage(3, 2, QString());
        Info_neustart* question = showInfoNeustart();
        // Command1 answers yes: every window closes and the ender runs once.
        QTest::mouseClick(question->Command1, Qt::LeftButton);
        QCOMPARE(ends, 1);
        QCOMPARE(test::visibleWindows(), QStringList());
        QCOMPARE(test::setting(folder.path(), "monitor_top"), QByteArray("700"));
        QCOMPARE(test::setting(folder.path(), "monitor_left"), QByteArray("800"));
        QCOMPARE(test::setting(folder.path(), "Sprache"), QByteArray("44"));
    }

    void endProgramRunsOnceWhenCalledWhileClosing()
    {
        test::ProgramFolder folder;
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        int ends = 0;
        Hauptmodul::setProcessEnder([&ends] { ++ends; });
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        monitor.show();
        ReenteringWindow other;
        // Closing this window calls EndProgram again while the first call is still closing
        // windows.
        other.onClose = [] { Hauptmodul::EndProgram(); };
        other.show();
        Hauptmodul::EndProgram();
        QCOMPARE(other.closes, 1);
        // The re-entered call does not run the ender a second time.
        QCOMPARE(ends, 1);
        QCOMPARE(test::visibleWindows(), QStringList());
    }

    void webLinkOpensThePublishersPage()
    {
        test::ProgramFolder folder;
        test::HomeFolder home(folder.path());
        test::ScriptedDialogs dialogs;
        // The recorder takes the https URLs handed to QDesktopServices, so no browser opens and
        // the test can check them.
        test::UrlRecorder browser(QStringLiteral("https"));
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        monitor.show();
        // Tab 3 is the one that holds Label4. A click on the label opens the publisher's page
        // once.
        monitor.ui.sevTabStrip1->setCurrentIndex(3);
        QTest::mouseClick(monitor.ui.Label4, Qt::LeftButton);
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.example.org/"))});
    }
};

QTEST_MAIN(TstMonitorToolbar)
#include "tst_monitor_toolbar.moc"
