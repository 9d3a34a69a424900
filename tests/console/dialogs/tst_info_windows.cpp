// The About box, the restart question and the centring of windows.
#include "ConsoleTestSupport.h"
#include "TestSupport.h"
#include "dialogs/CenterForm.h"
#include "dialogs/InfoWindows.h"
#include "shared/Monitor.h"
#include "shared/Twips.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>

using namespace rufwerk;

namespace {

} // namespace

// Tests the About box, the restart question and the centring rule both windows use. init gives
// each test a fresh home folder, scripted dialogs and a loaded, shown Monitor. The tests then
// trigger Coolbar1 handlers on it, fetch the window that opened with showInfo or showInfoNeustart,
// and compare positions in the units of the Monitor's setTop and setLeft. cleanup closes every
// top-level window and flushes pending deletes before it releases the fixtures in reverse order.
class TstInfoWindows : public QObject {
    Q_OBJECT

    test::ProgramFolder m_folder;
    std::unique_ptr<test::HomeFolder> m_home;
    std::unique_ptr<test::ScriptedDialogs> m_dialogs;
    std::unique_ptr<Monitor> m_monitor;

private slots:
    void init()
    {
        // Built before the Monitor, whose Form_Load must succeed or the test stops in init.
        m_home = std::make_unique<test::HomeFolder>(m_folder.path());
        m_dialogs = std::make_unique<test::ScriptedDialogs>();
        m_monitor = std::make_unique<Monitor>();
        QVERIFY(m_monitor->Form_Load());
        m_monitor->show();
    }

    void cleanup()
    {
        // A window left open by one test would otherwise be found again by the next test's
        // showInfo or showInfoNeustart.
        for (QWidget* window : QApplication::topLevelWidgets())
            window->close();
        test::flushDeletes();
        // Resets run in reverse order of creation, so the Monitor goes before the dialogs and home
        // folder it used.
        m_monitor.reset();
        m_dialogs.reset();
        m_home.reset();
    }

    void aboutBoxOpensBelowRightOfTheMainWindow_data()
    {
        QTest::addColumn<float>("top");
        QTest::addColumn<float>("left");
        QTest::newRow("start position") << 500.0f << 500.0f;
        QTest::newRow("elsewhere") << 2400.0f << 6000.0f;
        // Unlike the centring rule, this offset is not clamped: a top of -1500 gives -500.
        QTest::newRow("partly above the screen") << -1500.0f << 0.0f;
    }

    void aboutBoxOpensBelowRightOfTheMainWindow()
    {
        QFETCH(float, top);
        QFETCH(float, left);
        m_monitor->setTop(top);
        m_monitor->setLeft(left);
        // Button 5 is the one that opens the About box.
        m_monitor->Coolbar1_RunButton(5, QString());
        info* about = showInfo();
        // The box opens 1000 below and right of the main window, e.g. 500,500 gives 1500,1500.
        QCOMPARE(windowTop(about), top + 1000);
        QCOMPARE(windowLeft(about), left + 1000);
    }

    void aboutBoxKeepsItsPlaceUntilOpenedAgain()
    {
        m_monitor->Coolbar1_RunButton(5, QString());
        info* about = showInfo();
        const QPoint first = about->pos();
        m_monitor->setTop(3000);
        m_monitor->setLeft(4000);
        m_monitor->Coolbar1_RunButton(5, QString()); // open already: shown again where it is
        QCOMPARE(showInfo(), about);
        QCOMPARE(about->pos(), first);
        // OK closes the box, so the next press creates it afresh at the Monitor's new place.
        QTest::mouseClick(about->Command1, Qt::LeftButton);
        QCOMPARE(test::visibleWindows(), QStringList{QStringLiteral("Monitor")});
        m_monitor->Coolbar1_RunButton(5, QString());
        info* again = showInfo();
        // 3000 + 1000 from the setTop call above.
        QCOMPARE(windowTop(again), 4000.0f);
        QCOMPARE(windowLeft(again), 5000.0f);
    }

    void aboutBoxTextsAreNotTranslated()
    {
        info* about = showInfo();
        QCOMPARE(about->roLabel1->text(), QStringLiteral("Info"));
        QCOMPARE(about->Command1->text(), QStringLiteral("&OK"));
        // Opening the box adds no "Support" text to the language file.
        QVERIFY(!m_folder.read(QStringLiteral("adm_german.ini")).contains("Support"));
    }

    void mailLinkOpensANewMessage()
    {
        test::UrlRecorder mail(QStringLiteral("mailto"));
        info* about = showInfo();
        QTest::mouseClick(about->Label4, Qt::LeftButton);
        QCOMPARE(mail.opened.size(), 1);
        const QUrl& url = mail.opened.first();
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        QCOMPARE(url.path(), QStringLiteral("support@example.org"));
        // FullyDecoded turns the encoded spaces back into plain text before the comparison.
        QCOMPARE(url.query(QUrl::FullyDecoded),
                 QStringLiteral("Subject=Frage zur TK Analyse- Software (Admin) &Body="));
    }

    // Position = owner corner + (owner size − window size) / 2, halves rounded to even, then
    // raised to 0 if negative; e.g. 1000 + (13140 − 5655)/2 = 4742.5 gives 4742, and 1 + (104 −
    // 101)/2 = 2.5 gives 2. A window larger than its owner gets 3000 + (2000 − 6000)/2 = 1000,
    // which is not clamped.
    void centredPositions_data()
    {
        QTest::addColumn<QRectF>("owner");
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<QPointF>("place");
        QTest::newRow("middle of the owner")
            << QRectF(1000, 2000, 13140, 8655) << QSizeF(5655, 2550) << QPointF(4742, 5052);
        QTest::newRow("half twip goes to the even neighbour, down")
            << QRectF(0, 0, 101, 101) << QSizeF(100, 100) << QPointF(0, 0);
        QTest::newRow("half twip goes to the even neighbour, up")
            << QRectF(1, 1, 104, 104) << QSizeF(101, 101) << QPointF(2, 2);
        QTest::newRow("owner partly left of the screen: x raised to 0")
            << QRectF(-6000, 500, 8000, 4000) << QSizeF(5655, 2550) << QPointF(0, 1225);
        QTest::newRow("owner above the screen: y raised to 0")
            << QRectF(500, -3000, 8000, 4000) << QSizeF(5655, 2550) << QPointF(1672, 0);
        QTest::newRow("window larger than the owner")
            << QRectF(3000, 3000, 2000, 1000) << QSizeF(6000, 3000) << QPointF(1000, 2000);
    }

    void centredPositions()
    {
        QFETCH(QRectF, owner);
        QFETCH(QSizeF, window);
        QFETCH(QPointF, place);
        QCOMPARE(centeredPosition(owner, window), place);
    }

    void restartQuestionIsCentredOnTheMainWindow_data()
    {
        QTest::addColumn<float>("left");
        QTest::addColumn<bool>("atLeftEdge");
        QTest::newRow("main window on the screen") << 3000.0f << false;
        QTest::newRow("main window far left of the screen") << -12000.0f << true;
    }

    void restartQuestionIsCentredOnTheMainWindow()
    {
        QFETCH(float, left);
        QFETCH(bool, atLeftEdge);
        m_monitor->setLeft(left);
        m_monitor->setTop(1500);
        // These arguments open the restart question.
        m_monitor->Coolbar1_ChooseLanguage(3, 2, QString());
        Info_neustart* question = showInfoNeustart();
        // The expected place comes from the same rule, so this test checks how it is applied, not
        // its arithmetic.
        const QPointF expected =
            centeredPosition(QRectF(left, 1500, windowWidth(m_monitor.get()), windowHeight(m_monitor.get())),
                             QSizeF(windowWidth(question), windowHeight(question)));
        QCOMPARE(windowLeft(question), float(expected.x()));
        QCOMPARE(windowTop(question), float(expected.y()));
        // Only the row at -12000 gives a negative centre, raised to 0.
        QCOMPARE(question->pos().x() == 0, atLeftEdge);
        QCOMPARE(question->Label1->text(),
                 QStringLiteral("Damit die Änderungen wirksam werden, müssen Sie das Programm neu starten."));
        QCOMPARE(question->Label2->text(), QStringLiteral("Programm jetzt beenden?"));
        QCOMPARE(question->Command1->text(), QStringLiteral("ja"));
        QCOMPARE(question->Command2->text(), QStringLiteral("nein"));
        // The question is a top-level window, not a child of the Monitor.
        QVERIFY(!question->parentWidget());
    }

    void secondLanguageChoiceShowsTheSameQuestion()
    {
        m_monitor->Coolbar1_ChooseLanguage(3, 2, QString());
        Info_neustart* first = showInfoNeustart();
        // Moving it shows whether a second choice places it again.
        first->move(0, 0);
        m_monitor->Coolbar1_ChooseLanguage(3, 1, QString());
        QCOMPARE(showInfoNeustart(), first);
        QCOMPARE(first->pos(), QPoint(0, 0));
        // The setting written after both choices is "49".
        QCOMPARE(test::setting(m_folder.path(), "Sprache"), QByteArray("49"));
    }
};

QTEST_MAIN(TstInfoWindows)
#include "tst_info_windows.moc"
