// The branch list on tab 2 of the main window: its buttons, row choice and leseTimer against a real
// "stadat.mdb" in a temporary program folder, with the boxes answered by a script.
#include "ConsoleTestSupport.h"
#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "HiddenValues.h"
#include "IniFile.h"
#include "SqlCipherShell.h"
#include "TestSupport.h"
#include "branch/BranchEditor.h"
#include "branch/BranchEditorRules.h"
#include "settings/SettingsEditor.h"
#include "shared/IpField.h"
#include "shared/Monitor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <optional>

using namespace rufwerk;

namespace {

// Collects each cell's text in column order. Every cell in the row must hold an item, because
// item() gives null for an empty cell.
QStringList rowTexts(const QTableWidget* grid, int row)
{
    QStringList cells;
    for (int column = 0; column < grid->columnCount(); ++column)
        cells << grid->item(row, column)->text();
    return cells;
}

} // namespace

class TestBranchEditor final : public QObject {
    Q_OBJECT

private:
    struct Window {
        Window()
        {
            QVERIFY(folder.copyInstalled(kStadatFile));
            monitor = std::make_unique<Monitor>();
            QVERIFY(monitor->Form_Load());
            for (QTimer* timer : monitor->findChildren<QTimer*>())
                timer->stop();
            editor = branchEditorOf(*monitor);
            setIpFieldText(monitor->ui.sevText1, QStringLiteral("10.0.0.5"));
        }
        void seed(const QList<QList<QByteArray>>& rows) const
        {
            // Opens the encrypted file with the build's password and appends each row in the four
            // named columns. The ids 1, 2, … that the tests expect follow from the order of
            // appends.
            const EmbeddedDb db(folder.file(kStadatFile), HiddenValues::build().StadatDbPassword,
                                stadatSchema());
            for (const QList<QByteArray>& row : rows)
                QVERIFY(db.appendRow(kBranchPbxTable, {"name1", "benname", "pw", "aktiv"}, row));
        }
        void type(const QString& name, const QString& address, const QString& port, int priority) const
        {
            monitor->ui.sevText5[1]->setText(name);
            setIpFieldText(monitor->ui.sevText6[0], address);
            monitor->ui.sevText6[1]->setText(port);
            // Priority 1 is combo index 0, hence priority - 1.
            monitor->ui.sevText5_0->setCurrentIndex(priority - 1);
        }
        [[nodiscard]] QTableWidget* grid() const { return monitor->ui.sevGrid1; }

        // Member order matters: folder is built before home, which takes its path. Both exist
        // before the constructor body runs Form_Load.
        test::ProgramFolder folder;
        test::HomeFolder home{folder.path()};
        test::ScriptedDialogs dialogs;
        std::unique_ptr<Monitor> monitor;
        BranchEditor* editor = nullptr;
        // What the main system's settings step wrote into "rufwerk.ini" ("" before it ran).
        [[nodiscard]] QString savedPbxIp() const
        {
            // Gives "" when the file or the PBX_IP key is absent, which is what "not saved yet"
            // looks like to the tests.
            return QString::fromLatin1(
                ReadIniValue(folder.file(QStringLiteral("rufwerk.ini")), "Einstellungen", "PBX_IP", ""));
        }
    };

private slots:
    void leseTimerListsEveryRowSortedOnId()
    {
        Window w;
        w.seed({{"Nord", "10.0.0.7", "9100", "1"}, {"", "0.0.0.0", "", "0"}});
        // The timer is started only so the test can see leseTimer_Timer stop it after filling the
        // grid once.
        w.monitor->ui.leseTimer->start();
        w.editor->leseTimer_Timer();
        QVERIFY(!w.monitor->ui.leseTimer->isActive());
        QCOMPARE(w.grid()->rowCount(), 2);
        // Column 0 holds the id and is hidden. Column 1 holds the same id padded to three digits,
        // followed by name, address, port and priority.
        QCOMPARE(rowTexts(w.grid(), 0), (QStringList{"1", "001", "Nord", "10.0.0.7", "9100", "1"}));
        QCOMPARE(rowTexts(w.grid(), 1), (QStringList{"2", "002", "", "0.0.0.0", "", "0"}));
        QVERIFY(w.grid()->isColumnHidden(0));
        QCOMPARE(w.editor->editor().usedIpList(), "#10.0.0.5#10.0.0.7#0.0.0.0#");
    }

    // Typed texts go into the table as typed and come back into the fields the same.
    void typedTextsShownBackTheSame()
    {
        Window w;
        w.editor->LoadBranchPbxGrid();
        // The name mixes quotes, a semicolon, a percent sign, non-ASCII letters and 1000 extra
        // characters behind a blank. It must come back unchanged except that it is trimmed.
        const QString name =
            QStringLiteral("O'Brien \"Filiale\"; 100% äöüß€ ") + QString(1000, QLatin1Char('x'));
        w.type(name, QStringLiteral("10.0.0.8"), QStringLiteral("91;00"), 7);
        QTest::mouseClick(w.monitor->ui.Command15, Qt::LeftButton);
        // Command15 saves the main settings before adding the row, so PBX_IP is already written.
        QCOMPARE(w.savedPbxIp(), QStringLiteral("10.0.0.5")); // saved first
        QVERIFY(w.dialogs.boxes.isEmpty());
        QCOMPARE(w.grid()->rowCount(), 1);
        // Clears the fields so that only the row choice can fill them again.
        w.type({}, {}, {}, 1);
        w.editor->sevGrid1_SelectBranchPbx(0);
        QCOMPARE(w.monitor->ui.sevText5[1]->text(), name.trimmed());
        QCOMPARE(dottedIpText(ipFieldText(w.monitor->ui.sevText6[0])), QStringLiteral("10.0.0.8"));
        QCOMPARE(w.monitor->ui.sevText6[1]->text(), QStringLiteral("91;00"));
        // The combo shows priorities with a leading blank (" 7"), while the grid and table hold
        // "7".
        QCOMPARE(w.monitor->ui.sevText5_0->currentText(), QStringLiteral(" 7"));
        QCOMPARE(rowTexts(w.grid(), 0).at(5), QStringLiteral("7"));
    }

    void addressInUseIsRefusedInABox()
    {
        Window w;
        w.editor->LoadBranchPbxGrid();
        w.type(QStringLiteral("Nord"), QStringLiteral("10.0.0.5"), QStringLiteral("9100"), 1);
        QTest::mouseClick(w.monitor->ui.Command15, Qt::LeftButton);
        QCOMPARE(w.dialogs.boxes.size(), 1);
        QCOMPARE(w.dialogs.boxes.first().title, QStringLiteral("KVR Administrator"));
        QCOMPARE(w.dialogs.boxes.first().text, QStringLiteral("IP Adresse schon vergeben"));
        QCOMPARE(w.grid()->rowCount(), 0);
    }

    void saveChangesTheSelectedRow()
    {
        Window w;
        w.seed({{"Nord", "10.0.0.7", "9100", "1"}, {"Sued", "10.0.0.8", "9101", "2"}});
        w.editor->LoadBranchPbxGrid();
        // Row 1 is Sued (id 2). Saving with a new port must change only that row and clear the
        // selected id afterwards.
        w.editor->sevGrid1_SelectBranchPbx(1);
        w.monitor->ui.sevText6[1]->setText(QStringLiteral("9200"));
        QTest::mouseClick(w.monitor->ui.Command9, Qt::LeftButton);
        QVERIFY(w.dialogs.boxes.isEmpty());
        QCOMPARE(rowTexts(w.grid(), 1), (QStringList{"2", "002", "Sued", "10.0.0.8", "9200", "2"}));
        QCOMPARE(rowTexts(w.grid(), 0), (QStringList{"1", "001", "Nord", "10.0.0.7", "9100", "1"}));
        QVERIFY(w.editor->editor().selectedId().isEmpty());
    }

    // Deleting the first row asks twice with the texts as they stand, removes that branch's month
    // files from the service's folder and leaves the blanked row in the list.
    void deleteAsksTwiceAndBlanksTheRow_data()
    {
        QTest::addColumn<bool>("ownServiceFolder");
        QTest::newRow("one folder for everything") << false;
        QTest::newRow("the service's own folder apart (RUFWERK_SERVICE_HOME)") << true;
    }
    void deleteAsksTwiceAndBlanksTheRow()
    {
        QFETCH(bool, ownServiceFolder);
        test::ProgramFolder own;
        std::optional<test::HomeFolder> serviceHome;
        // With RUFWERK_SERVICE_HOME pointing at a separate folder, month files are looked for
        // there and not in the program folder.
        if (ownServiceFolder)
            serviceHome.emplace(own.path(), "RUFWERK_SERVICE_HOME");
        Window w;
        const test::ProgramFolder& months = ownServiceFolder ? own : w.folder;
        w.seed({{"Nord", "10.0.0.7", "9100", "1"}, {"Sued", "10.0.0.8", "9101", "2"}});
        // Month file names end in the three-digit branch number, so deleting branch 001 removes
        // .001 only.
        QVERIFY(months.write(QStringLiteral("122026tk.001"), "x"));
        QVERIFY(months.write(QStringLiteral("122026tk.002"), "x"));
        // A same-named file in the program folder must survive: the delete looks in the service's
        // folder only.
        if (ownServiceFolder)
            QVERIFY(w.folder.write(QStringLiteral("122026tk.001"), "the program folder's"));
        w.editor->LoadBranchPbxGrid();
        w.editor->sevGrid1_SelectBranchPbx(0);
        QTest::mouseClick(w.monitor->ui.Command16, Qt::LeftButton);
        QCOMPARE(w.dialogs.boxes.size(), 2);
        QCOMPARE(w.dialogs.boxes.at(0).kind, QStringLiteral("question"));
        QCOMPARE(w.dialogs.boxes.at(0).title, QStringLiteral("Daten löschen"));
        QCOMPARE(
            w.dialogs.boxes.at(0).text,
            QStringLiteral(
                "Alle Daten von der externen Telefonanlage 001 werden gelöscht. Möchten Sie fortfahren ?"));
        QCOMPARE(w.dialogs.boxes.at(1).text,
                 QStringLiteral("Sind sie sich sicher, das alle Daten gelöscht werden sollen?"));
        QCOMPARE(w.savedPbxIp(), QString()); // delete saves nothing
        QVERIFY(!QFile::exists(months.file(QStringLiteral("122026tk.001"))));
        QVERIFY(QFile::exists(months.file(QStringLiteral("122026tk.002"))));
        if (ownServiceFolder)
            QCOMPARE(w.folder.read(QStringLiteral("122026tk.001")), QByteArray("the program folder's"));
        QCOMPARE(rowTexts(w.grid(), 0), (QStringList{"1", "001", "", "0.0.0.0", "", "0"}));
    }

    void unreadableFileKeepsTheListAndSaysWhy()
    {
        Window w;
        w.seed({{"Nord", "10.0.0.7", "9100", "1"}});
        w.editor->LoadBranchPbxGrid();
        // With the file gone the reload fails. The grid keeps the rows it had, and the status line
        // gives the reason.
        QVERIFY(QFile::remove(w.folder.file(kStadatFile)));
        w.editor->LoadBranchPbxGrid();
        QCOMPARE(w.grid()->rowCount(), 1);
        QVERIFY2(
            w.monitor->statusText().startsWith(QStringLiteral("stadat.mdb konnte nicht gelesen werden: ")),
            qPrintable(w.monitor->statusText()));
    }

    // A stored address that the IP field cannot show and a priority that is no entry of the list
    // are saved back as they were when the user did not touch those fields.
    void untouchedFieldsSaveTheStoredValues_data()
    {
        QTest::addColumn<QByteArray>("benname");
        QTest::addColumn<QByteArray>("aktiv");
        QTest::newRow("host name, priority 0") << QByteArray("pbx-nord.example.org") << QByteArray("0");
        QTest::newRow("IPv6 address, priority 15") << QByteArray("fe80::1") << QByteArray("15");
        QTest::newRow("five groups, no priority") << QByteArray("10.0.0.7.1") << QByteArray();
        QTest::newRow("dotted address, priority text") << QByteArray("10.0.0.7") << QByteArray("hoch");
        QTest::newRow("blanked row") << QByteArray("0.0.0.0") << QByteArray("0");
        QTest::newRow("shown as stored") << QByteArray("10.0.0.7") << QByteArray("3");
    }
    void untouchedFieldsSaveTheStoredValues()
    {
        QFETCH(QByteArray, benname);
        QFETCH(QByteArray, aktiv);
        Window w;
        w.seed({{"Nord", benname, "9100", aktiv}, {"Sued", "10.0.0.8", "9101", "2"}});
        w.editor->LoadBranchPbxGrid();
        // Saving without touching the fields must keep both the shown texts and the stored bytes,
        // even for addresses and priorities that the fields cannot show.
        const QStringList before = rowTexts(w.grid(), 0);
        w.editor->sevGrid1_SelectBranchPbx(0);
        QTest::mouseClick(w.monitor->ui.Command9, Qt::LeftButton);
        QVERIFY(w.dialogs.boxes.isEmpty());
        QCOMPARE(rowTexts(w.grid(), 0), before);
        const EmbeddedDb db(w.folder.file(kStadatFile), HiddenValues::build().StadatDbPassword,
                            stadatSchema());
        DbTable table;
        QVERIFY(db.readTable(kBranchPbxTable, &table));
        QVERIFY(!table.rows.isEmpty());
        QCOMPARE((QList<QByteArray>{table.value(0, "name1"), table.value(0, "benname"), table.value(0, "pw"),
                                    table.value(0, "aktiv")}),
                 (QList<QByteArray>{"Nord", benname, "9100", aktiv}));
    }

    // Typing an address or choosing a priority replaces what was stored.
    void editedFieldsReplaceTheStoredValues()
    {
        Window w;
        w.seed({{"Nord", "pbx-nord.example.org", "9100", "0"}});
        w.editor->LoadBranchPbxGrid();
        w.editor->sevGrid1_SelectBranchPbx(0);
        QLineEdit* address = w.monitor->ui.sevText6[0];
        address->setFocus();
        address->selectAll();
        // Typing over the selected text replaces the stored host name with a dotted address.
        QTest::keyClicks(address, QStringLiteral("10.0.0.9"));
        QComboBox* priority = w.monitor->ui.sevText5_0;
        priority->setFocus();
        // The stored 0 is not a list entry; one step down lands on " 1".
        QTest::keyClick(priority, Qt::Key_Down);
        QCOMPARE(priority->currentText(), QStringLiteral(" 1"));
        QTest::mouseClick(w.monitor->ui.Command9, Qt::LeftButton);
        QCOMPARE(rowTexts(w.grid(), 0), (QStringList{"1", "001", "Nord", "10.0.0.9", "9100", "1"}));

        // A row shown as stored forgets what the row before could not show.
        w.seed({{"Sued", "10.0.0.8", "9101", "2"}});
        // Adds Sued (id 2) and West (id 3), whose host name the address field cannot show.
        w.seed({{"West", "pbx-west", "9102", "0"}});
        w.editor->LoadBranchPbxGrid();
        w.editor->sevGrid1_SelectBranchPbx(2);
        // Selecting West first and Sued second checks that saving Sued writes Sued's own values
        // and none of West's.
        w.editor->sevGrid1_SelectBranchPbx(1);
        QTest::mouseClick(w.monitor->ui.Command9, Qt::LeftButton);
        QCOMPARE(rowTexts(w.grid(), 1), (QStringList{"2", "002", "Sued", "10.0.0.8", "9101", "2"}));
    }

    // Another program holds "stadat.mdb" in a write of its own when a button writes (the list was
    // read before, and reads still work): a box says the write failed, nothing changes in the file
    // or the list, the delete keeps the branch's month files; once the lock is gone the same press
    // works.
    void writeLockedFileAtWriteTime_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("written"); // row 1 in the list after the press that works
        QTest::newRow("Speichern changes the row")
            << QStringLiteral("Command9") << QStringList{"1", "001", "Nord", "10.0.0.7", "9200", "1"};
        QTest::newRow("Löschen blanks the row and removes its month files")
            << QStringLiteral("Command16") << QStringList{"1", "001", "", "0.0.0.0", "", "0"};
    }
    void writeLockedFileAtWriteTime()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, written);
        Window w;
        w.seed({{"Nord", "10.0.0.7", "9100", "1"}, {"Sued", "10.0.0.8", "9101", "2"}});
        QVERIFY(w.folder.write(QStringLiteral("122026tk.001"), "month file of row 1"));
        w.editor->LoadBranchPbxGrid();
        const QStringList listed{"1", "001", "Nord", "10.0.0.7", "9100", "1"};
        QCOMPARE(rowTexts(w.grid(), 0), listed);
        const QByteArray before = w.folder.read(kStadatFile);
        auto* press = w.monitor->findChild<QPushButton*>(button);
        QVERIFY(press);
        // Selects row 0 and types port 9200. This is repeated before each press because a press
        // may clear the fields and the selection.
        const auto choose = [&w] {
            w.editor->sevGrid1_SelectBranchPbx(0);
            w.monitor->ui.sevText6[1]->setText(QStringLiteral("9200"));
        };

        {
            // Holds a write lock on stadat.mdb through a connection of its own until release.
            test::SqlCipherLock lock;
            QVERIFY(lock.take(w.folder.file(kStadatFile), HiddenValues::build().StadatDbPassword,
                              test::SqlCipherLock::Kind::Write));
            choose();
            QTest::mouseClick(press, Qt::LeftButton);
            // A delete asks its questions before the failure box, so only the last box is checked
            // for the write error.
            const QList<test::ScriptedDialogs::Box> boxes = w.dialogs.boxes;
            QVERIFY(!boxes.isEmpty());
            QCOMPARE(boxes.last().kind, QStringLiteral("message"));
            QVERIFY2(
                boxes.last().text.startsWith(QStringLiteral("stadat.mdb konnte nicht geschrieben werden: ")),
                qPrintable(boxes.last().text));
            QCOMPARE(rowTexts(w.grid(), 0), listed);
            QVERIFY(QFile::exists(w.folder.file(QStringLiteral("122026tk.001"))));
            QVERIFY(lock.release());
        }
        // The file's bytes must equal those read before the locked press, so the failed write
        // changed nothing on disk.
        QCOMPARE(w.folder.read(kStadatFile), before);

        w.dialogs.boxes.clear();
        choose();
        QTest::mouseClick(press, Qt::LeftButton);
        // Once the lock is released, only the delete's questions may appear; any message box would
        // mean the press failed again.
        for (const test::ScriptedDialogs::Box& box : w.dialogs.boxes)
            QVERIFY2(box.kind == QLatin1String("question"), qPrintable(box.text));
        QCOMPARE(rowTexts(w.grid(), 0), written);
        // The month file survives the Save button and goes with a successful delete.
        QCOMPARE(QFile::exists(w.folder.file(QStringLiteral("122026tk.001"))),
                 button == QLatin1String("Command9"));
    }
};

QTEST_MAIN(TestBranchEditor)
#include "tst_brancheditor.moc"
