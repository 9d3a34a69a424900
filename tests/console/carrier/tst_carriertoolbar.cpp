// The carrier window opened from the main window's toolbar.
#include "CarrierFixture.h"
#include "ConsoleTestSupport.h"
#include "Cp1252.h"
#include "carrier/CarrierForm.h"
#include "carrier/CarrierWindow.h"
#include "lang/LanguageFile.h"
#include "shared/Monitor.h"

#include <QLabel>
#include <QPointer>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using namespace rufwerk;

class TestCarrierToolbar final : public QObject {
    Q_OBJECT

private slots:
    // The first toolbar button opens a top-level carrier window showing the two seeded carriers,
    // and its label texts are appended to language file 49 in a fixed order.
    void buttonOneShowsOneWindowAndItsTextsReachTheLanguageFileInOrder()
    {
        test::CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seedCount(2));
        test::ScriptedDialogs dialogs;
        Monitor monitor;
        QVERIFY(monitor.Form_Load());
        // Taken before the click, so only the lines the window appends are examined.
        const QByteArray before = f.folder().read(languageFileName(49));

        QTest::mouseClick(monitor.ui.Coolbar1Button[0], Qt::LeftButton);
        QPointer<CarrierForm> window = openCarrierWindow();
        QVERIFY(window && window->isVisible());
        QVERIFY(!window->parentWidget());
        QCOMPARE(window->lblAnzDatensaetze->text(), QStringLiteral("2"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Carrier- Verwaltung"));

        // "Carrier" and "schließen" are in the file from the toolbar already.
        const QByteArray added = f.folder().read(languageFileName(49)).mid(before.size());
        // Each appended line is split at its first '=' and the key is decoded from CP1252, so the
        // umlauts in the expected keys compare correctly.
        QStringList keys;
        for (const QByteArray& line : added.split('\n'))
            if (line.contains('='))
                keys << fromCp1252(line.left(line.indexOf('=')));
        QCOMPARE(keys, (QStringList{"Carrier bearbeiten", "Anzahl:", "löschen", "ändern", "hinzufügen",
                                    "nur für IP Verbindungen", "Carrier- Verwaltung", "Vorwahl / Rufnummer",
                                    "Cent / Hauptzeit", "Cent / Nebenzeit", "Takt", "VoIP"}));

        // A second press shows the same window; after it is closed a press makes a new one.
        QTest::mouseClick(monitor.ui.Coolbar1Button[0], Qt::LeftButton);
        // A second press must return the very same window object, not a second one.
        QCOMPARE(openCarrierWindow(), window.data());
        window->close();
        // The QPointer clears only when the closed window is destroyed, which QTRY_VERIFY waits
        // for by running the event loop.
        QTRY_VERIFY(!window);
        QTest::mouseClick(monitor.ui.Coolbar1Button[0], Qt::LeftButton);
        QVERIFY(openCarrierWindow());
        openCarrierWindow()->close();
        // None of these steps may raise a message box.
        QVERIFY(dialogs.boxes.isEmpty());
    }
};

QTEST_MAIN(TestCarrierToolbar)
#include "tst_carriertoolbar.moc"
