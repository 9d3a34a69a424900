// The carrier window driven as a user does, offscreen, on real "Carrier1.mdb" files.
#include "CarrierFixture.h"
#include "IniFile.h"
#include "SqlCipherShell.h"
#include "carrier/CarrierForm.h"
#include "carrier/SplashForm.h"
#include "dialogs/Dialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace rufwerk;
using test::CarrierFixture;

namespace {

// One message box as the test answerer saw it.
struct Box {
    QString title;
    QString text;
};

// Text of one grid column in display order; every cell in that column must have an item.
QStringList gridColumn(const CarrierForm& w, int column)
{
    QStringList cells;
    for (int r = 0; r < w.sevGrid1->rowCount(); ++r)
        cells << w.sevGrid1->item(r, column)->text();
    return cells;
}

// Clears first so the keys replace the text, and types through key events so the field's change
// handlers run as they do for a user.
void type(QLineEdit* field, const QString& text)
{
    field->clear();
    QTest::keyClicks(field, text);
}

} // namespace

class TestCarrierWindow final : public QObject {
    Q_OBJECT

    QList<Box> m_boxes;

    // WA_DeleteOnClose is switched off so that closing only hides the window; otherwise the window
    // would delete itself and the unique_ptr would delete it a second time.
    std::unique_ptr<CarrierForm> open(const CarrierFixture& f)
    {
        auto window = std::make_unique<CarrierForm>(f.dbPath(), CarrierFixture::password());
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->show();
        return window;
    }

private slots:
    // Each test starts with an empty record, and every box is recorded and answered Ok, so no
    // dialog waits for input.
    void init()
    {
        m_boxes.clear();
        Dialogs::setAnswerer([this](const QString&, const QString& title, const QString& text) {
            m_boxes << Box{title, text};
            return Dialogs::Answer::Ok;
        });
    }
    // An empty answerer removes the recorder, so no later test writes into this object's list.
    void cleanup() { Dialogs::setAnswerer({}); }

    // Three listed and two free rows: the count label shows 3 and the grid has 3 rows, but the row
    // total is 5. The buttons stay disabled until a field is typed in or a row is selected, and
    // the 500 ms timer is not started yet.
    void opensWithButtonsDisabledAndTheListCounted()
    {
        CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seedCount(3, 2));
        const auto w = open(f);
        QCOMPARE(w->lblAnzDatensaetze->text(), QStringLiteral("3"));
        QCOMPARE(w->CarrierRowTotal(), 5);
        QCOMPARE(w->sevGrid1->rowCount(), 3);
        QVERIFY(!w->cmdHinzufuegen->isEnabled());
        QVERIFY(!w->cmdEditieren->isEnabled());
        QVERIFY(!w->Command5->isEnabled());
        QVERIFY(!w->Timer1->isActive());
        QCOMPARE(w->Timer1->interval(), 500);
        QVERIFY(m_boxes.isEmpty());
    }

    // Free rows do not count towards the limit of 99 listed carriers.
    void addLimit_data()
    {
        QTest::addColumn<int>("listed");
        QTest::addColumn<int>("free");
        QTest::addColumn<bool>("added");
        QTest::newRow("98 listed: the 99th is added") << 98 << 0 << true;
        QTest::newRow("99 listed: refused") << 99 << 0 << false;
        QTest::newRow("150 rows, 98 listed: one more is added") << 98 << 52 << true;
    }
    // The limit is on listed carriers: 98 listed plus 52 free rows still accepts one more, while
    // 99 listed refuses the add and explains why in a single box.
    void addLimit()
    {
        QFETCH(int, listed);
        QFETCH(int, free);
        QFETCH(bool, added);
        CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seedCount(listed, free));
        const auto w = open(f);
        type(w->txtFeld[1], QStringLiteral("Neu"));
        QTest::mouseClick(w->cmdHinzufuegen, Qt::LeftButton);
        // The table grows by exactly one row only when the add was accepted.
        QCOMPARE(f.rows().size(), listed + free + (added ? 1 : 0));
        QCOMPARE(w->lblAnzDatensaetze->text(), QString::number(listed + (added ? 1 : 0)));
        if (added) {
            QVERIFY(m_boxes.isEmpty());
        } else {
            QCOMPARE(m_boxes.size(), 1);
            QCOMPARE(m_boxes[0].title, QStringLiteral("Kalvora Administrator"));
            QCOMPARE(m_boxes[0].text, QStringLiteral("Es können max. 99 Carrier angelegt werden"));
        }
        // The add button is disabled after the press whether or not the row was added.
        QVERIFY(!w->cmdHinzufuegen->isEnabled());
    }

    // The first press disables the add button, so the second click writes nothing; the fields and
    // the check box keep their values.
    void doublePressAddsOneRowAndKeepsTheFields()
    {
        CarrierFixture f;
        QVERIFY(f.ready());
        const auto w = open(f);
        type(w->txtFeld[1], QStringLiteral("Tele"));
        type(w->txtFeld[2], QStringLiteral("01033"));
        type(w->txtFeld[3], QStringLiteral("1,5"));
        w->Check1->setChecked(true);
        QTest::mouseClick(w->cmdHinzufuegen, Qt::LeftButton);
        QTest::mouseClick(w->cmdHinzufuegen, Qt::LeftButton);
        const auto rows = f.rows();
        QCOMPARE(rows.size(), 1);
        // "1,5" is stored as typed, untouched fields are stored empty, and the checked box is
        // stored as zone "1".
        QCOMPARE(rows[0], (QList<QByteArray>{"1", "Tele", "01033", "1,5", "", "", "1"}));
        QCOMPARE(w->txtFeld[1]->text(), QStringLiteral("Tele"));
        QVERIFY(w->Check1->isChecked());
        // The next change of any field enables the button again.
        QTest::keyClicks(w->txtFeld[5], QStringLiteral("6"));
        QVERIFY(w->cmdHinzufuegen->isEnabled());
    }

    // The name takes 1024 characters, Preis1 is cut from "1234567" to its first five characters,
    // and Preis2 and Takt are each cut from "12345" to three.
    void fieldLimitsHold()
    {
        CarrierFixture f;
        QVERIFY(f.ready());
        const auto w = open(f);
        type(w->txtFeld[1], QString(1024, QLatin1Char('n')));
        type(w->txtFeld[3], QStringLiteral("1234567"));
        type(w->txtFeld[4], QStringLiteral("12345"));
        type(w->txtFeld[5], QStringLiteral("12345"));
        QTest::mouseClick(w->cmdHinzufuegen, Qt::LeftButton);
        const auto rows = f.rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].mid(1), (QList<QByteArray>{QByteArray(1024, 'n'), "", "12345", "123", "123", "0"}));
    }

    // Selecting a row fills the fields with trimmed values (" Eins " becomes "Eins", "60 " becomes
    // "60"), checks the box only for zone "1", and enables change and delete.
    void selectionFillsTheFieldsTrimmed()
    {
        CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seed({{" Eins ", " 0101 ", "1", "", "60 ", "1"}, {"Zwei", "0202", "2", "3", "1", "0"}}));
        const auto w = open(f);
        w->sevGrid1_SelectCarrier(1);
        QCOMPARE(w->lbllfdNr->text(), QStringLiteral("1"));
        QCOMPARE(w->txtFeld[1]->text(), QStringLiteral("Eins"));
        QCOMPARE(w->txtFeld[2]->text(), QStringLiteral("0101"));
        QCOMPARE(w->txtFeld[4]->text(), QString());
        QCOMPARE(w->txtFeld[5]->text(), QStringLiteral("60"));
        QVERIFY(w->Check1->isChecked());
        QVERIFY(w->cmdEditieren->isEnabled() && w->Command5->isEnabled());
        w->sevGrid1_SelectCarrier(2);
        QCOMPARE(w->lbllfdNr->text(), QStringLiteral("2"));
        QVERIFY(!w->Check1->isChecked());
    }

    // Delete asks nothing and frees the row by clearing only its name; the other stored fields
    // stay, and the row number is kept.
    void deleteKeepsTheRowAndTheRowNumber()
    {
        CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seed({{"A", "01", "1", "2", "60", "1"}, {"B", "02", "3", "4", "30", "0"}}));
        const auto w = open(f);
        w->sevGrid1_SelectCarrier(1);
        QTest::mouseClick(w->Command5, Qt::LeftButton);
        QVERIFY(m_boxes.isEmpty()); // no question asked
        auto rows = f.rows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0], (QList<QByteArray>{"1", "", "01", "1", "2", "60", "1"}));
        QCOMPARE(gridColumn(*w, 1), QStringList{"B"});
        QCOMPARE(w->lblAnzDatensaetze->text(), QStringLiteral("1"));
        // The four text fields are cleared, but Takt, the check box and the shown row number 1
        // remain, so a following change writes back into row 1.
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(w->txtFeld[i]->text(), QString());
        QCOMPARE(w->txtFeld[5]->text(), QStringLiteral("60"));
        QVERIFY(w->Check1->isChecked());
        QCOMPARE(w->lbllfdNr->text(), QStringLiteral("1"));
        QVERIFY(!w->cmdEditieren->isEnabled());

        // Typing a name and pressing change fills the freed row again.
        type(w->txtFeld[1], QStringLiteral("C"));
        QTest::mouseClick(w->cmdEditieren, Qt::LeftButton);
        rows = f.rows();
        QCOMPARE(rows[0], (QList<QByteArray>{"1", "C", "", "", "", "60", "1"}));
        // "C" now sorts before "B" because row 1's Vorwahl is empty and "" comes before "02".
        QCOMPARE(gridColumn(*w, 1), (QStringList{"C", "B"}));
    }

    // Adding does not move the selection: the shown row number stays 1, so the change that follows
    // overwrites row 1, while the added row 2 keeps the "01" carried over from the selected row.
    void changeAfterAddWritesTheRowSelectedBefore()
    {
        CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seed({{"A", "01", "1", "2", "60", "0"}}));
        const auto w = open(f);
        w->sevGrid1_SelectCarrier(1);
        type(w->txtFeld[1], QStringLiteral("Neu"));
        QTest::mouseClick(w->cmdHinzufuegen, Qt::LeftButton);
        QCOMPARE(w->lbllfdNr->text(), QStringLiteral("1"));
        type(w->txtFeld[2], QStringLiteral("09"));
        QTest::mouseClick(w->cmdEditieren, Qt::LeftButton);
        const auto rows = f.rows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].mid(1, 2), (QList<QByteArray>{"Neu", "09"}));
        QCOMPARE(rows[1].mid(1, 2), (QList<QByteArray>{"Neu", "01"}));
    }

    // With no row selected, change and delete leave the table as it was and keep the typed text.
    void changeOrDeleteWithoutSelectionDoesNothing()
    {
        CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seed({{"A", "01", "1", "2", "60", "0"}}));
        const auto w = open(f);
        type(w->txtFeld[1], QStringLiteral("X"));
        QTest::mouseClick(w->cmdEditieren, Qt::LeftButton);
        QTest::mouseClick(w->Command5, Qt::LeftButton);
        QCOMPARE(f.rows(), (QList<QList<QByteArray>>{{"1", "A", "01", "1", "2", "60", "0"}}));
        QCOMPARE(w->txtFeld[1]->text(), QStringLiteral("X"));
    }

    // Rows 1 "B", 2 free, 3 "A": after the close button the grid's order is the table's order.
    void closeButtonRewritesInDisplayOrder()
    {
        // The free row 2 sits between "B" and "A"; the grid lists "A" first because of its lower
        // prefix.
        CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seed({{"B", "0200", "5", "", "60", "0"},
                        {"", "0300", "7", "7", "7", "1"},
                        {"A", "0100", "1", "2", "30", "1"}}));
        const auto w = open(f);
        QCOMPARE(gridColumn(*w, 1), (QStringList{"A", "B"}));
        QPointer<CarrierForm> window = w.get();
        // The close button only starts Timer1 and shows the splash; the rewrite itself runs on the
        // timer tick.
        QTest::mouseClick(w->roCommand1, Qt::LeftButton);
        QVERIFY(w->Timer1->isActive());
        QPointer<SplashForm> splash = w->splash();
        QVERIFY(splash && splash->isVisible());
        QCOMPARE(splash->lblCompanyProduct->text(), QStringLiteral("Daten werden übernommen"));
        QCOMPARE(f.rows()[0][1], QByteArray("B")); // nothing written before the tick

        // Called directly instead of waiting 500 ms for the tick.
        w->Timer1_Timer();
        QVERIFY(!w->Timer1->isActive());
        QVERIFY(m_boxes.isEmpty());
        const auto rows = f.rows();
        QCOMPARE(rows.size(), 3);
        // The rows are renumbered in grid order and the former free row, now row 3, is blanked; an
        // empty marker file carr.tka is created, and the window is hidden.
        QCOMPARE(rows[0], (QList<QByteArray>{"1", "A", "0100", "1", "2", "30", "1"}));
        QCOMPARE(rows[1], (QList<QByteArray>{"2", "B", "0200", "5", "", "60", "0"}));
        QCOMPARE(rows[2], (QList<QByteArray>{"3", "", "", "", "", "", ""}));
        QVERIFY(QFile::exists(f.folder().file("carr.tka")));
        QCOMPARE(f.folder().read("carr.tka"), QByteArray());
        QVERIFY(!w->isVisible());
        // The splash goes away through the event loop, so the test waits for its QPointer to
        // clear.
        QTRY_VERIFY(!splash);
    }

    // The rewrite stores the zone as "1" for rows shown with "x" and "0" for all others: "" and
    // "2" become "0", and " 1.0" becomes "1".
    void zoneValuesAfterTheRewrite()
    {
        CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seed({{"A", "1", "", "", "", "1"},
                        {"B", "2", "", "", "", ""},
                        {"C", "3", "", "", "", "2"},
                        {"D", "4", "", "", "", " 1.0"}}));
        const auto w = open(f);
        QCOMPARE(gridColumn(*w, 6), (QStringList{"x", "", "", "x"}));
        w->roCommand1_SaveAndClose();
        w->Timer1_Timer();
        QStringList zones;
        for (const auto& row : f.rows())
            zones << QString::fromLatin1(row[6]);
        QCOMPARE(zones, (QStringList{"1", "0", "0", "1"}));
    }

    // An existing carr.tka is left as it is, not truncated, and the close still succeeds.
    void existingMarkerKeepsItsContent()
    {
        CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seedCount(1));
        QVERIFY(f.folder().write("carr.tka", "keep me"));
        const auto w = open(f);
        w->roCommand1_SaveAndClose();
        w->Timer1_Timer();
        QCOMPARE(f.folder().read("carr.tka"), QByteArray("keep me"));
        QVERIFY(!w->isVisible());
    }

    // Closing the window directly runs no rewrite and creates no marker; only the row added
    // earlier, written as row 3, has changed.
    void closeBoxOnlyCloses()
    {
        CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seed({{"B", "02", "", "", "", "0"}, {"A", "01", "", "", "", "0"}}));
        const auto w = open(f);
        type(w->txtFeld[1], QStringLiteral("Neu"));
        QTest::mouseClick(w->cmdHinzufuegen, Qt::LeftButton);
        w->close();
        const auto rows = f.rows();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0][1], QByteArray("B")); // not rewritten
        QCOMPARE(rows[2][1], QByteArray("Neu"));
        QVERIFY(!QFile::exists(f.folder().file("carr.tka")));
    }

    // A failing close-time rewrite keeps the window open, says why and leaves the file alone.
    void failedRewriteKeepsTheWindowAndTheTable()
    {
        // Row 3 is deleted after the window has loaded a total of four, so the close-time rewrite
        // meets a gap and must fail as a whole.
        CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seedCount(4));
        const auto w = open(f);
        QVERIFY(f.db().execute(QStringLiteral("DELETE FROM Carrier WHERE lfdnr = 3")));
        const auto before = f.rows();
        w->roCommand1_SaveAndClose();
        w->Timer1_Timer();
        QCOMPARE(f.rows(), before);
        QVERIFY(w->isVisible());
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].text.startsWith(QStringLiteral("Fehler: ")));
        QVERIFY(!QFile::exists(f.folder().file("carr.tka")));
        QTRY_VERIFY(!w->splash());
    }

    // Another program writes "Carrier1.mdb" (it holds the write lock; reads still work) when the
    // close button's rewrite runs, after the window has read the list: a box says why, the file stays
    // byte for byte, no marker, the window stays open; once the lock is gone the close works.
    void writeLockedFileAtCloseKeepsTheWindow()
    {
        CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seed({{"B", "0200", "5", "", "60", "0"}, {"A", "0100", "1", "2", "30", "1"}}));
        const auto w = open(f);
        QCOMPARE(gridColumn(*w, 1), (QStringList{"A", "B"}));
        const QByteArray before = f.folder().read("Carrier1.mdb");
        {
            // The lock is held only inside this block; it is released before the byte comparison
            // and before the second close attempt.
            test::SqlCipherLock lock;
            QVERIFY(lock.take(f.dbPath(), CarrierFixture::password(), test::SqlCipherLock::Kind::Write));
            QTest::mouseClick(w->roCommand1, Qt::LeftButton);
            w->Timer1_Timer();
            QCOMPARE(m_boxes.size(), 1);
            QVERIFY2(m_boxes[0].text.startsWith(QStringLiteral("Fehler: ")), qPrintable(m_boxes[0].text));
            QVERIFY(w->isVisible());
            QVERIFY(!QFile::exists(f.folder().file("carr.tka")));
            QTRY_VERIFY(!w->splash());
            QVERIFY(lock.release());
        }
        // Compared after the lock is released, so the failed attempt is shown to have written
        // nothing at all.
        QCOMPARE(f.folder().read("Carrier1.mdb"), before);

        // With the lock gone the same button succeeds: no new box, the window hides, the marker
        // exists, and the rows are in display order.
        QTest::mouseClick(w->roCommand1, Qt::LeftButton);
        w->Timer1_Timer();
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(!w->isVisible());
        QVERIFY(QFile::exists(f.folder().file("carr.tka")));
        QCOMPARE(f.rows()[0][1], QByteArray("A"));
        QCOMPARE(f.rows()[1][1], QByteArray("B"));
    }

    void markerThatCannotBeCreatedIsReported_data()
    {
        QTest::addColumn<QString>("in_the_way"); // "folder" or "link"
        QTest::addColumn<QString>("message");
        QTest::newRow("a folder of that name") << "folder"
                                               << "carr.tka";
        // A link is refused, not followed: as root it would create an empty file where it points.
        QTest::newRow("a symbolic link, not followed") << "link"
                                                       << "carr.tka is a symbolic link";
    }

    void markerThatCannotBeCreatedIsReported()
    {
        QFETCH(QString, in_the_way);
        QFETCH(QString, message);
        CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seed({{"B", "02", "", "", "", "0"}, {"A", "01", "", "", "", "0"}}));
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("created-through-the-link"));
        // Either a folder named carr.tka or a link pointing at a path in another temporary folder
        // blocks the marker.
        if (in_the_way == QLatin1String("folder"))
            QVERIFY(QDir(f.folder().path()).mkdir("carr.tka"));
        else
            QVERIFY(QFile::link(target, f.folder().file("carr.tka")));
        const auto w = open(f);
        w->roCommand1_SaveAndClose();
        w->Timer1_Timer();
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY2(m_boxes[0].text.contains(message), qPrintable(m_boxes[0].text));
        // The link's target must not come into existence.
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(w->isVisible());
        // The table was rewritten and the grid shows the new row numbers.
        QCOMPARE(f.rows()[0][1], QByteArray("A"));
        QCOMPARE(gridColumn(*w, 0), (QStringList{"1", "2"}));
    }

    void unusableFileIsReportedAndLeftAlone_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("missing Carrier1.mdb") << false << CarrierFixture::password();
        QTest::newRow("wrong password") << true << QByteArray("nope");
    }
    // A missing file or a wrong password gives one box naming the file when the window is shown,
    // an empty grid, and a second box when saving is tried; the window stays open, nothing is
    // written, and no marker appears.
    void unusableFileIsReportedAndLeftAlone()
    {
        QFETCH(bool, present);
        QFETCH(QByteArray, password);
        CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seedCount(2));
        if (!present)
            QVERIFY(QFile::remove(f.dbPath()));
        const QByteArray before = f.folder().read("Carrier1.mdb");
        // Built on the stack, and WA_DeleteOnClose is switched off so closing never deletes an
        // object the stack owns.
        CarrierForm w(f.dbPath(), password);
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.show();
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].text.contains(QStringLiteral("Carrier1.mdb")));
        QCOMPARE(w.sevGrid1->rowCount(), 0);
        w.roCommand1_SaveAndClose();
        w.Timer1_Timer();
        QCOMPARE(m_boxes.size(), 2);
        QVERIFY(w.isVisible());
        QCOMPARE(f.folder().read("Carrier1.mdb"), before);
        QCOMPARE(QFile::exists(f.dbPath()), present);
        QVERIFY(!QFile::exists(f.folder().file("carr.tka")));
    }

    // Seven valid stored widths are used as they are, with column 0 allowed to be 0; with none or
    // garbage the defaults are shares of the grid width, for example 30 % for column 2 and 9.5 %
    // for column 6, and no box is shown.
    void columnWidths_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("restored");
        QTest::newRow("no stored widths: default shares") << QByteArray() << false;
        QTest::newRow("stored widths replace the defaults")
            << QByteArray("0,100,110,120,130,140,150") << true;
        QTest::newRow("garbled value: default shares") << QByteArray("\x01zz;;") << false;
    }
    void columnWidths()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, restored);
        CarrierFixture f;
        QVERIFY(f.ready());
        if (!stored.isEmpty())
            QVERIFY(f.folder().write("kalvora.ini", "[carrier1]\r\nColWidths=" + stored + "\r\n"));
        const auto w = open(f);
        QList<int> widths;
        for (int c = 0; c < 7; ++c)
            widths << w->sevGrid1->columnWidth(c);
        if (restored) {
            QCOMPARE(widths, (QList<int>{0, 100, 110, 120, 130, 140, 150}));
        } else {
            const double gridWidth = w->sevGrid1->width();
            QCOMPARE(widths[2], qRound(0.3 * gridWidth));
            QCOMPARE(widths[6], qRound(0.095 * gridWidth));
        }
        QVERIFY(m_boxes.isEmpty());
        // A width the user drags is stored and comes back in the next window.
        w->sevGrid1->horizontalHeader()->resizeSection(2, 222);
        const auto again = open(f);
        QCOMPARE(again->sevGrid1->columnWidth(2), 222);
        QCOMPARE(ReadIniValue(f.folder().file("kalvora.ini"), "carrier1", "ColWidths", "").split(',').size(),
                 7);
    }

    // Something other than a plain file in place of "kalvora.ini": one box says why it was not
    // read, the grid has its default shares and its rows, and a drag writes nothing over it.
    void widthFileNotAPlainFileIsReported_data()
    {
        QTest::addColumn<int>("placed");
        QTest::addColumn<QString>("why");
        QTest::newRow("FIFO nobody writes to")
            << int(test::NotPlainFile::Fifo) << QStringLiteral(" is a FIFO, not a plain file");
        QTest::newRow("folder") << int(test::NotPlainFile::Folder)
                                << QStringLiteral(" is a folder, not a plain file");
        QTest::newRow("link to stored widths elsewhere")
            << int(test::NotPlainFile::Link)
            << QStringLiteral(" is a symbolic link: refused, it is not followed");
    }
    // A FIFO, a folder or a link is placed at the kalvora.ini path; the box must name the path
    // followed by the reason, the grid keeps its rows and default widths, and a later drag neither
    // replaces the entry nor writes through the link.
    void widthFileNotAPlainFileIsReported()
    {
        QFETCH(int, placed);
        QFETCH(QString, why);
        CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seedCount(3));
        test::ProgramFolder elsewhere;
        QVERIFY(elsewhere.write("kalvora.ini", "[carrier1]\r\nColWidths=0,100,110,120,130,140,150\r\n"));
        const QString ini = f.folder().file("kalvora.ini");
        QVERIFY(test::placeNotPlainFile(ini, test::NotPlainFile(placed), elsewhere.file("kalvora.ini")));
        // Taken before the window opens, to prove afterwards that the entry at that path was not
        // replaced.
        const test::Owner before = test::ownerOf(ini);

        const auto w = open(f);
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY2(m_boxes.first().text.contains(ini + why), qPrintable(m_boxes.first().text));
        QCOMPARE(w->sevGrid1->rowCount(), 3);
        QCOMPARE(w->sevGrid1->columnWidth(2), qRound(0.3 * w->sevGrid1->width()));
        w->sevGrid1->horizontalHeader()->resizeSection(2, 222);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(test::ownerOf(ini), before);
        QCOMPARE(elsewhere.read("kalvora.ini"),
                 QByteArray("[carrier1]\r\nColWidths=0,100,110,120,130,140,150\r\n"));
    }

    // Dragging a column edge writes "kalvora.ini" once, when the drag ends, not on every step.
    void columnDragSavesOnceWhenItEnds()
    {
        CarrierFixture f;
        QVERIFY(f.ready());
        const auto w = open(f);
        // The header needs real geometry before section positions can be used for the press point.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QHeaderView* header = w->sevGrid1->horizontalHeader();
        const QString ini = f.folder().file("kalvora.ini");
        const QByteArray before = ReadIniValue(ini, "carrier1", "ColWidths", "none");
        const int width = header->sectionSize(2);
        const QPoint edge(header->sectionViewportPosition(2) + width - 1, header->height() / 2);
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, edge);
        for (int step = 1; step <= 5; ++step) {
            // Sent directly so the move event carries the held left button in its button state,
            // which the header needs to treat the move as a resize.
            QMouseEvent move(QEvent::MouseMove, edge + QPoint(10 * step, 0),
                             header->viewport()->mapToGlobal(edge + QPoint(10 * step, 0)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(header->viewport(), &move);
        }
        QCOMPARE(header->sectionSize(2), width + 50);
        QCOMPARE(ReadIniValue(ini, "carrier1", "ColWidths", "none"), before);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, edge + QPoint(50, 0));
        // Value 2 of the stored list is column 2's width after the drag.
        QCOMPARE(ReadIniValue(ini, "carrier1", "ColWidths", "none").split(',').value(2),
                 QByteArray::number(width + 50));
    }

    // A click on the splash's frame closes it, and the QPointer clears once the splash has been
    // destroyed.
    void splashFrameClickClosesIt()
    {
        SplashForm* splash = new SplashForm;
        QPointer<SplashForm> alive = splash;
        splash->show();
        QCOMPARE(splash->lblProductName->text(), QStringLiteral("dieser Vorgang kann bis zu 20 Sek dauern"));
        QVERIFY(splash->windowTitle().isEmpty());
        QTest::mouseClick(splash->Frame1, Qt::LeftButton);
        QTRY_VERIFY(!alive);
    }
};

// QTEST_MAIN is needed here because the tests create widgets.
QTEST_MAIN(TestCarrierWindow)
#include "tst_carrierwindow.moc"
