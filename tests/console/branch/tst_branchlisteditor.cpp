/*
 * Tests BranchListEditor through a Rig. The Rig copies the installed stadat.mdb into a temporary
 * program folder, builds an editor on it, and records what the editor's Io callbacks receive: each
 * settings save, message, question, status and refusal. Each test seeds rows straight into the
 * branch table, then calls load, select and add, save or remove on the editor. It then compares
 * the recorded output, the rows read back from the file, and the month files left on disk.
 * Questions are answered from the Rig's answers queue, so delete tests fill it before calling
 * remove. Expected texts begin with the enum name that nameOf gives.
 */
#include "Cp1252.h"
#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "ForeignObjects.h"
#include "HiddenValues.h"
#include "SqlCipherShell.h"
#include "TestSupport.h"
#include "branch/BranchEditorRules.h"
#include "branch/BranchListEditor.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <sys/stat.h>

using namespace rufwerk;

namespace {

// One branch table row as raw bytes. seed writes name, host, port and prio to the columns name1,
// benname, pw and aktiv, and table reads them back in that order, so the defaulted == compares
// stored bytes exactly.
struct Row {
    QByteArray name;
    QByteArray host;
    QByteArray port;
    QByteArray prio;
    friend bool operator==(const Row&, const Row&) = default;
};

// The message as the test's language file gives it: its name.
QString nameOf(BranchMessage message)
{
    // Handed to the editor as its message lookup, so recorded texts can be compared against these
    // plain names.
    switch (message) {
    case BranchMessage::AddressInUse:
        return QStringLiteral("AddressInUse");
    case BranchMessage::TableFull:
        return QStringLiteral("TableFull");
    case BranchMessage::ReadFailed:
        return QStringLiteral("ReadFailed");
    case BranchMessage::WriteFailed:
        return QStringLiteral("WriteFailed");
    case BranchMessage::FilesNotRemoved:
        return QStringLiteral("FilesNotRemoved");
    }
    // Reached only for a value outside the listed enumerators; the text is then empty.
    return {};
}

const Row kBlank{"", "0.0.0.0", "", "0"};
// The main system's address, passed to every load, add, save and remove; usedIpList starts with
// it.
const QByteArray kMain = "10.0.0.5";

QList<Row> numbered(int count)
{
    QList<Row> rows;
    for (int i = 1; i <= count; ++i)
        rows.append({"B" + QByteArray::number(i), "10.0.1." + QByteArray::number(i),
                     QByteArray::number(9000 + i), "1"});
    return rows;
}

// What a user types, before the blanks are removed.
struct Fields {
    // Passed to editedFromFields in the order priority, name, address, port, which differs from
    // Row's order.
    QString priority;
    QString name;
    QString address;
    QString port;
};

// Every entry of a folder by name, links (also dangling ones) and subfolders included.
QStringList entriesOf(const QString& folder)
{
    // Hidden and System are added so dot files and dangling links are listed too. Sorting by name
    // lets two listings be compared directly.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

} // namespace

// What the path of the service's own folder is.
enum class ServiceHome { Folder, LinkToFolder, Missing };

// These declarations let addColumn and QFETCH carry the test's own types in data rows.
Q_DECLARE_METATYPE(Row)
Q_DECLARE_METATYPE(Fields)
Q_DECLARE_METATYPE(ServiceHome)

// A program folder with the installed "stadat.mdb", an editor on it, and recorders for what the
// editor would show. The month files lie in the program folder too, or where monthFileFolder says.
class Rig final {
public:
    // An empty monthFileFolder means the month files lie in the program folder. The Io callbacks
    // are positional: settings saved, message, question, status, the nameOf lookup, refusal.
    explicit Rig(const QString& monthFileFolder = {})
    {
        QVERIFY2(folder.copyInstalled(kStadatFile), "build/bin/stadat.mdb is missing");
        editor = std::make_unique<BranchListEditor>(
            folder.file(kStadatFile), password, monthFileFolder.isEmpty() ? folder.path() : monthFileFolder,
            BranchListEditor::Io{[this] { ++settingsSaved; },
                                 [this](const QString& text) { messages << text; },
                                 [this](const QString& title, const QString& text) {
                                     // A question is recorded as "title|text", which is how
                                     // deleteRemovesExactlyThePositionsMonthFiles builds its
                                     // expected list.
                                     questions << title + QLatin1Char('|') + text;
                                     // Answers are used front first. An empty queue answers No, so
                                     // a remove with no queued answers stops at the first
                                     // question.
                                     return answers.isEmpty() ? false : answers.takeFirst();
                                 },
                                 [this](const QString& text) { statuses << text; }, nameOf,
                                 [this](const QString& text) { refusals << text; }});
    }
    // Appends through EmbeddedDb and not through the editor, so tables the editor would refuse to
    // make (duplicates, nine rows, blanked rows) can be set up. The editor sees them only after
    // its next load.
    void seed(const QList<Row>& rows) const
    {
        for (const Row& row : rows) {
            QString error;
            QVERIFY2(db().appendRow(kBranchPbxTable, {"name1", "benname", "pw", "aktiv"},
                                    {row.name, row.host, row.port, row.prio}, &error),
                     qPrintable(error));
        }
    }
    // A fresh handle on whatever file currently lies at the path, opened with the Rig's password.
    [[nodiscard]] EmbeddedDb db() const
    {
        return EmbeddedDb(folder.file(kStadatFile), password, stadatSchema());
    }
    // Add with a new branch's fields, then save and delete on the first row (both questions Yes).
    void pressEveryButton()
    {
        // One add, save and remove on valid fields. The failure tests expect exactly one message
        // from each of the three calls.
        const EditedBranchPbx edited = editedFromFields(" 1", "Neu", "10.0.0.9", "1");
        editor->add(edited, kMain);
        // select is repeated before save and before remove, because addAndSave shows that a
        // finished add or save leaves no row selected.
        editor->select(0);
        editor->save(edited, kMain);
        editor->select(0);
        // Both delete questions are answered Yes, so remove reaches the file work.
        answers = {true, true};
        editor->remove(kMain);
    }
    // Reads through readBranchPbxRows, the same reader the editor uses. A read failure ends the
    // whole run through qFatal instead of failing one test.
    [[nodiscard]] QList<Row> table() const
    {
        QList<BranchPbxRow> rows;
        QString error;
        if (!readBranchPbxRows(db(), &rows, &error))
            qFatal("cannot read stadat.mdb: %s", qPrintable(error));
        QList<Row> out;
        for (const BranchPbxRow& r : rows)
            out.append({r.name1, r.benname, r.pw, r.aktiv});
        return out;
    }

    // A temporary program folder holding the copied stadat.mdb and, by default, the month files.
    test::ProgramFolder folder;
    QByteArray password = HiddenValues::build().StadatDbPassword;
    std::unique_ptr<BranchListEditor> editor;
    // Counts calls to the first Io callback; add and save make exactly one call, remove makes
    // none.
    int settingsSaved = 0;
    QStringList messages;
    QStringList questions;
    QList<bool> answers;
    QStringList statuses;
    QStringList refusals;
};

class TestBranchListEditor final : public QObject {
    Q_OBJECT

private slots:
    // Each row seeds the table, selects a list row, presses add or save with the typed fields,
    // then gives the expected table and the message names in order.
    void addAndSave_data()
    {
        QTest::addColumn<QList<Row>>("seeded");
        QTest::addColumn<int>("selected"); // list row, -1 none
        QTest::addColumn<QString>("button");
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<QList<Row>>("expected");
        QTest::addColumn<QStringList>("messages");

        const Fields nord{QStringLiteral(" 2"), QStringLiteral("Nord"), QStringLiteral("10.0.0.7"),
                          QStringLiteral("9100")};
        const Row nordRow{"Nord", "10.0.0.7", "9100", "2"};
        const QStringList none;
        const QStringList inUse{QStringLiteral("AddressInUse")};

        // The main system's address counts as in use even when the table is empty.
        QTest::newRow("add with the main system's address is refused")
            << QList<Row>{} << -1 << "add" << Fields{" 1", "X", QString::fromLatin1(kMain), "1"}
            << QList<Row>{} << inUse;
        QTest::newRow("add with another branch's address is refused")
            << numbered(2) << -1 << "add" << Fields{" 1", "X", "10.0.1.2", "1"} << numbered(2) << inUse;
        QTest::newRow("0.0.0.0 and an empty address are never tested")
            << QList<Row>{kBlank, {"E", "", "1", "1"}} << -1 << "add" << Fields{" 1", "X", "0.0.0.0", ""}
            << QList<Row>{kBlank, {"E", "", "1", "1"}, {"X", "0.0.0.0", "", "1"}} << none;
        QTest::newRow("add with a row selected appends and leaves that row")
            << numbered(1) << 0 << "add" << nord << numbered(1) + QList<Row>{nordRow} << none;
        // Blanks around the values are removed before storing; " 7" becomes "7".
        QTest::newRow("priority ' 7' is stored as '7', blanks around every field removed")
            << QList<Row>{} << -1 << "add" << Fields{" 7", "  Sued ", " 10.0.0.8 ", " 9101 "}
            << QList<Row>{{"Sued", "10.0.0.8", "9101", "7"}} << none;
        QTest::newRow("add with an empty name stops without a word")
            << QList<Row>{} << -1 << "add" << Fields{" 1", "   ", "10.0.0.9", "1"} << QList<Row>{} << none;
        // Nine seeded rows fill the table, so the add is refused with TableFull and nothing is
        // appended.
        QTest::newRow("tenth row refused, saying a blanked row can be reused")
            << numbered(9) << -1 << "add" << nord << numbered(9) << QStringList{QStringLiteral("TableFull")};
        // A blanked row still takes a place, so eight rows plus kBlank are also full.
        QTest::newRow("tenth row refused even when a row is blanked")
            << numbered(8) + QList<Row>{kBlank} << -1 << "add" << nord << numbered(8) + QList<Row>{kBlank}
            << QStringList{QStringLiteral("TableFull")};
        // Selecting list row 8, the blanked one, and saving writes nord's values into it in place.
        QTest::newRow("blanked row reused by selecting and saving it")
            << numbered(8) + QList<Row>{kBlank} << 8 << "save" << nord << numbered(8) + QList<Row>{nordRow}
            << none;
        // A row may keep its own address; only another row's address is refused.
        QTest::newRow("save keeping the row's own address")
            << numbered(2) << 1 << "save" << Fields{" 3", "B2 neu", "10.0.1.2", "9102"}
            << QList<Row>{numbered(2).at(0), {"B2 neu", "10.0.1.2", "9102", "3"}} << none;
        QTest::newRow("save with another row's address is refused")
            << numbered(2) << 1 << "save" << Fields{" 3", "B2", "10.0.1.1", "9102"} << numbered(2) << inUse;
        QTest::newRow("save with no row selected stops without a word")
            << numbered(1) << -1 << "save" << nord << numbered(1) << none;
        QTest::newRow("save with an empty name stops without a word")
            << numbered(1) << 0 << "save" << Fields{" 1", "", "10.0.0.9", "1"} << numbered(1) << none;

        // Stored through toCp1252. The long value goes into the port field, and priority " 10"
        // becomes "10".
        const QString odd = QStringLiteral("O'Brien \"Filiale\"; DROP TABLE Niederlassung; -- 100% äöüß€");
        const QString long1024(1024, QLatin1Char('n'));
        QTest::newRow("quotes, semicolons, %, 1024 characters and characters above 127 stored as typed")
            << QList<Row>{} << -1 << "add" << Fields{" 10", odd, "10.0.0.9", long1024}
            << QList<Row>{{toCp1252(odd), "10.0.0.9", toCp1252(long1024), "10"}} << none;
    }
    void addAndSave()
    {
        QFETCH(QList<Row>, seeded);
        QFETCH(int, selected);
        QFETCH(QString, button);
        QFETCH(Fields, fields);
        QFETCH(QList<Row>, expected);
        QFETCH(QStringList, messages);

        // Every row starts from a fresh copy of the installed file.
        Rig rig;
        rig.seed(seeded);
        QVERIFY(rig.editor->load(kMain));
        rig.editor->select(selected);
        const EditedBranchPbx edited =
            editedFromFields(fields.priority, fields.name, fields.address, fields.port);
        if (button == QLatin1String("add"))
            rig.editor->add(edited, kMain);
        else
            rig.editor->save(edited, kMain);

        QCOMPARE(rig.settingsSaved, 1); // first, whatever follows
        QCOMPARE(rig.messages, messages);
        QCOMPARE(rig.table(), expected);
        // A save that stops on an empty name keeps the selection; every other step ends without one.
        const bool stoppedSave = button == QLatin1String("save") && messages.isEmpty() && expected == seeded;
        // Trace: "save with an empty name" has no messages and an unchanged table, so stoppedSave
        // is true and selected is 0, and the selection must remain. "save with no row selected"
        // has selected -1, so the selection is empty either way.
        QCOMPARE(rig.editor->selectedId().isEmpty(), !stoppedSave || selected < 0);
        QCOMPARE(rig.editor->rows().size(), expected.size());
        // Only name1 is compared; it shows that the list is reloaded from the file after the step.
        for (qsizetype i = 0; i < expected.size(); ++i) // shown back as stored
            QCOMPARE(rig.editor->rows().at(i).name1, expected.at(i).name);
    }

    void usedIpListAndOrder()
    {
        Rig rig;
        QVERIFY(rig.editor->load(kMain));
        QVERIFY(rig.editor->rows().isEmpty());
        // An empty table still lists the main address, each entry wrapped in '#'.
        QCOMPARE(rig.editor->usedIpList(), "#10.0.0.5#");

        rig.seed({{"A", " 10.0.0.7 ", "1", "1"}, kBlank});
        QVERIFY(rig.editor->load(kMain));
        QCOMPARE(rig.editor->usedIpList(), "#10.0.0.5#10.0.0.7#0.0.0.0#");
        rig.editor->select(1);
        // List row 1 is the second seeded row, whose id is 2; its tag is that id padded to three
        // digits.
        QCOMPARE(rig.editor->selectedId(), QStringLiteral("2"));
        QCOMPARE(rig.editor->selectedTag(), QStringLiteral("002"));
    }

    // The month files of a branch are those of its position in table order: two-digit month,
    // four-digit year, "tk." and 001 to 009. Anything else in the folder stays.
    void deleteRemovesExactlyThePositionsMonthFiles_data()
    {
        // When true, five rows are seeded and ids 1 and 2 are deleted, so the first listed row has
        // id 3.
        QTest::addColumn<bool>("firstIdIsThree");
        QTest::addColumn<int>("listRow");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("removed");
        QTest::newRow("first row, id 1: asks naming 001, removes the 001 month files")
            << false << 0 << "001" << QStringList{"122026tk.001", "012027tk.001"};
        QTest::newRow("second row: only 002") << false << 1 << "002" << QStringList{"122026tk.002"};
        QTest::newRow("first row with id 3: its files are 001, not its tag 003")
            << true << 0 << "001" << QStringList{"122026tk.001", "012027tk.001"};
    }
    void deleteRemovesExactlyThePositionsMonthFiles()
    {
        QFETCH(bool, firstIdIsThree);
        QFETCH(int, listRow);
        QFETCH(QString, extension);
        QFETCH(QStringList, removed);

        Rig rig;
        // The ids come out as 1 upward in seeding order, which the DELETE below relies on to leave
        // ids 3 to 5.
        rig.seed(numbered(firstIdIsThree ? 5 : 3));
        QList<Row> expected = numbered(firstIdIsThree ? 5 : 3);
        if (firstIdIsThree) { // a table edited by hand: its first row has id 3
            QString error;
            QVERIFY2(rig.db().execute(QStringLiteral("DELETE FROM Niederlassung WHERE id < 3"), &error),
                     qPrintable(error));
            expected = expected.mid(2);
        }
        // Decoys around the real month files: another position's extension, .mdb, a month of 13,
        // upper-case TK, a four-digit extension and a five-digit date. Only names matching the
        // full pattern for the selected position may go.
        const QStringList files{"122026tk.001", "012027tk.001",  "122026tk.002", "122026tk.003",
                                "122026tk.mdb", "buffer.dat",    "x.001",        "132026tk.001",
                                "122026TK.001", "122026tk.0011", "12026tk.001",  "stadat.mdb"};
        // stadat.mdb is already the copied database and must not be overwritten.
        for (const QString& file : files)
            if (file != kStadatFile)
                QVERIFY(rig.folder.write(file, "x"));

        QVERIFY(rig.editor->load(kMain));
        rig.editor->select(listRow);
        rig.answers = {true, true};
        rig.editor->remove(kMain);

        // The first question names the position's three-digit extension; the second is fixed.
        QCOMPARE(rig.questions, (QStringList{kDeleteTitle + QLatin1Char('|') + firstDeleteQuestion(extension),
                                             kDeleteTitle + QLatin1Char('|') + kSecondDeleteQuestion}));
        // remove saves no settings, unlike add and save.
        QCOMPARE(rig.settingsSaved, 0);
        QStringList left = files;
        for (const QString& file : removed)
            left.removeOne(file);
        left.sort();
        QStringList present = QDir(rig.folder.path()).entryList(QDir::Files);
        present.sort();
        QCOMPARE(present, left);
        // The deleted row is overwritten with kBlank, not taken out, so later positions and their
        // month files keep their numbers.
        expected[listRow] = kBlank;
        QCOMPARE(rig.table(), expected);
        QCOMPARE(rig.editor->rows().size(), expected.size()); // the blanked row is still listed
        QVERIFY(rig.editor->selectedId().isEmpty());
    }

    // Installed, the month files lie in the service's own folder, which the service's account can
    // write: the branch's files are removed there by name, nothing in that folder is followed, and
    // the program folder beside it keeps its own files of such names.
    void deleteRemovesByNameInTheServiceFolder_data()
    {
        QTest::addColumn<ServiceHome>("home");
        QTest::addColumn<QStringList>("files");   // plain files of the service's folder
        QTest::addColumn<QStringList>("links");   // links there to a file elsewhere
        QTest::addColumn<QStringList>("folders"); // subfolders there
        QTest::addColumn<QStringList>("left");    // what the service's folder holds afterwards
        QTest::addColumn<QString>("reported");    // the names reported as not removed; "%1": the folder
        const QStringList none;
        QTest::newRow("the branch's month files go; another branch's and the main system's stay")
            << ServiceHome::Folder
            << QStringList{"122026tk.001", "012027tk.001", "122026tk.002", "122026tk.mdb"} << none << none
            << QStringList{"122026tk.002", "122026tk.mdb"} << QString();
        QTest::newRow("a link named like a month file goes as a link, its target stays")
            << ServiceHome::Folder << QStringList{"012027tk.001"} << QStringList{"122026tk.001"} << none
            << none << QString();
        QTest::newRow("a link named like another branch's month file stays")
            << ServiceHome::Folder << none << QStringList{"122026tk.002"} << none
            << QStringList{"122026tk.002"} << QString();
        QTest::newRow("a folder named like a month file stays and is reported; the files go")
            << ServiceHome::Folder << QStringList{"012027tk.001"} << none << QStringList{"122026tk.001"}
            << QStringList{"122026tk.001"} << QStringLiteral("122026tk.001");
        QTest::newRow("the folder's path is a link: nothing in it goes, the folder is reported")
            << ServiceHome::LinkToFolder << QStringList{"122026tk.001"} << QStringList{"012027tk.001"} << none
            << QStringList{"012027tk.001", "122026tk.001"} << QStringLiteral("%1 (");
        QTest::newRow("a missing folder holds no month files: nothing reported")
            << ServiceHome::Missing << none << none << none << none << QString();
    }
    void deleteRemovesByNameInTheServiceFolder()
    {
        QFETCH(ServiceHome, home);
        QFETCH(QStringList, files);
        QFETCH(QStringList, links);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, left);
        QFETCH(QString, reported);

        test::ProgramFolder own;   // the service's folder
        test::ProgramFolder other; // the link to it, the file its links point at
        // A file outside the service's folder with a known mode and owner. Links point at it, so
        // the test can show that remove neither writes nor changes it through a link.
        const QString victim = other.file(QStringLiteral("victim"));
        QVERIFY(other.write(QStringLiteral("victim"), "not the service's"));
        QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0600) == 0);
        const test::Owner victimOwner = test::ownerOf(victim);
        for (const QString& name : files)
            QVERIFY(own.write(name, "month file"));
        for (const QString& name : links)
            QVERIFY(QFile::link(victim, own.file(name)));
        for (const QString& name : folders) {
            QVERIFY(QDir(own.path()).mkdir(name));
            QVERIFY(own.write(name + QStringLiteral("/inside"), "x"));
        }
        QString serviceFolder = own.path();
        // The service's path becomes a link inside other that leads to own, so own's entries are
        // reachable only through a link.
        if (home == ServiceHome::LinkToFolder) {
            serviceFolder = other.file(QStringLiteral("service"));
            QVERIFY(QFile::link(own.path(), serviceFolder));
        } else if (home == ServiceHome::Missing) {
            // A path under own that is never created.
            serviceFolder = own.file(QStringLiteral("missing"));
        }

        Rig rig(serviceFolder);
        rig.seed(numbered(2));
        // A file in the program folder with a month-file name; it must survive, because the
        // service's folder is the one searched.
        QVERIFY(rig.folder.write(QStringLiteral("122026tk.001"), "the program folder's"));
        const QStringList programEntries = entriesOf(rig.folder.path());
        QVERIFY(rig.editor->load(kMain));
        rig.editor->select(0);
        rig.answers = {true, true};
        rig.editor->remove(kMain);

        // own is listed by its real path, so this checks the link case too.
        QCOMPARE(entriesOf(own.path()), left);
        for (const QString& name : folders)
            QCOMPARE(own.read(name + QStringLiteral("/inside")), QByteArray("x"));
        QCOMPARE(entriesOf(rig.folder.path()), programEntries);
        QCOMPARE(rig.folder.read(QStringLiteral("122026tk.001")), QByteArray("the program folder's"));
        QCOMPARE(other.read(QStringLiteral("victim")), QByteArray("not the service's"));
        QCOMPARE(test::ownerOf(victim), victimOwner);
        // An empty reported value means no message at all, including for the missing folder.
        if (reported.isEmpty()) {
            QCOMPARE(rig.messages, QStringList());
        } else {
            QCOMPARE(rig.messages.size(), 1);
            // The folder comes with the system's reason, which this does not pin down.
            const bool folderReported = reported.contains(QLatin1String("%1"));
            // Trace for the link row: reported "%1 (" becomes "FilesNotRemoved <serviceFolder> (",
            // and the system's reason may follow.
            const QString expected = QStringLiteral("FilesNotRemoved ") +
                                     (folderReported ? reported.arg(serviceFolder) : reported);
            QVERIFY2(folderReported ? rig.messages.first().startsWith(expected)
                                    : rig.messages.first() == expected,
                     qPrintable(rig.messages.first()));
        }
        // The row is blanked even when some names were reported as not removed.
        QCOMPARE(rig.table().first(), kBlank);
    }

    void deleteAnsweredNoChangesNothing_data()
    {
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<int>("questions");
        // Answering No to the first question means the second is never asked.
        QTest::newRow("No to the first question: no second one") << QList<bool>{false} << 1;
        QTest::newRow("No to the second question") << QList<bool>{true, false} << 2;
    }
    void deleteAnsweredNoChangesNothing()
    {
        QFETCH(QList<bool>, answers);
        QFETCH(int, questions);
        Rig rig;
        rig.seed(numbered(1));
        QVERIFY(rig.folder.write(QStringLiteral("122026tk.001"), "x"));
        QVERIFY(rig.editor->load(kMain));
        rig.editor->select(0);
        rig.answers = answers;
        rig.editor->remove(kMain);
        // Either No stops the delete: the table keeps its row and the month file stays.
        QCOMPARE(rig.questions.size(), questions);
        QCOMPARE(rig.table(), numbered(1));
        QVERIFY(QFile::exists(rig.folder.file(QStringLiteral("122026tk.001"))));
    }

    void deleteWithoutSelectionAsksNothing()
    {
        Rig rig;
        rig.seed(numbered(1));
        QVERIFY(rig.editor->load(kMain));
        // Answers are queued, yet without a selection not even the first question is asked.
        rig.answers = {true, true};
        rig.editor->remove(kMain);
        QVERIFY(rig.questions.isEmpty());
        QCOMPARE(rig.table(), numbered(1));
    }

    // A wrong password, a missing file: the list stays as it was, the cause is shown, nothing is
    // written and no month file is removed.
    void unreadableFileLeavesListAndFiles_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::newRow("file of another password") << false;
        QTest::newRow("missing file") << true;
    }
    void unreadableFileLeavesListAndFiles()
    {
        QFETCH(bool, missing);
        Rig rig;
        rig.seed(numbered(2));
        QVERIFY(rig.editor->load(kMain));
        QVERIFY(rig.folder.write(QStringLiteral("122026tk.001"), "x"));
        // The good file is moved aside, so it can be put back later to prove nothing was written
        // to it.
        QVERIFY(QFile::rename(rig.folder.file(kStadatFile), rig.folder.file(QStringLiteral("saved.mdb"))));
        if (!missing) {
            QString error;
            // A database created with a different password takes the place of the original.
            QVERIFY2(
                EmbeddedDb(rig.folder.file(kStadatFile), "another password", stadatSchema()).create(&error),
                qPrintable(error));
        }

        // The failed load is reported once through the status callback, and the list loaded
        // earlier stays.
        QVERIFY(!rig.editor->load(kMain));
        QCOMPARE(rig.statuses.size(), 1);
        QVERIFY2(rig.statuses.first().startsWith(QLatin1String("ReadFailed ")),
                 qPrintable(rig.statuses.first()));
        QCOMPARE(rig.editor->rows().size(), 2); // the list as it was

        rig.pressEveryButton();
        QCOMPARE(rig.messages.size(), 3); // one for each button
        for (const QString& message : rig.messages)
            QVERIFY2(message.startsWith(QLatin1String("ReadFailed ")) ||
                         message.startsWith(QLatin1String("WriteFailed ")),
                     qPrintable(message));
        QVERIFY(QFile::exists(rig.folder.file(QStringLiteral("122026tk.001"))));
        QCOMPARE(rig.editor->rows().size(), 2);

        // Whatever the buttons left at the path is dropped, and the original file is put back for
        // comparison.
        QFile::remove(rig.folder.file(kStadatFile));
        QVERIFY(QFile::rename(rig.folder.file(QStringLiteral("saved.mdb")), rig.folder.file(kStadatFile)));
        QCOMPARE(rig.table(), numbered(2)); // nothing was written
    }

    // A branch table holding what the programs do not make: the refusal is reported once (not in
    // the status bar) until a load works again, the buttons write nothing and remove no month
    // file, and the file keeps every byte.
    void foreignObjectsRefuseTheFile_data() { test::addForeignObjectRows(); }
    void foreignObjectsRefuseTheFile()
    {
        QFETCH(test::ForeignObject, kind);
        Rig rig;
        rig.seed(numbered(2));
        QVERIFY(rig.editor->load(kMain));
        QVERIFY(rig.folder.write(QStringLiteral("122026tk.001"), "x"));
        // The file's bytes before planting, kept so a working file can be restored below.
        const QByteArray clean = rig.folder.read(kStadatFile);
        QString shown;
        QVERIFY(test::plantForeignObject(rig.folder.file(kStadatFile), rig.password, kBranchPbxTable, kind,
                                         &shown));
        const QByteArray planted = rig.folder.read(kStadatFile);
        const QString refusal =
            QStringLiteral("stadat.mdb: holds what the programs do not make (%1); the file is not used")
                .arg(shown);

        // Two failing loads in a row still give only one refusal, and nothing in the status bar.
        QVERIFY(!rig.editor->load(kMain));
        QVERIFY(!rig.editor->load(kMain));
        QCOMPARE(rig.refusals, QStringList{refusal});
        QVERIFY(rig.statuses.isEmpty());
        QCOMPARE(rig.editor->rows().size(), 2); // the list as it was

        rig.pressEveryButton();
        // add and remove report ReadFailed and save reports WriteFailed, each followed by the
        // refusal text.
        QCOMPARE(rig.messages, (QStringList{QStringLiteral("ReadFailed ") + refusal,
                                            QStringLiteral("WriteFailed ") + refusal,
                                            QStringLiteral("ReadFailed ") + refusal}));
        // The buttons' failures go to messages, not to refusals, so the count stays at one.
        QCOMPARE(rig.refusals.size(), 1);
        QVERIFY(QFile::exists(rig.folder.file(QStringLiteral("122026tk.001"))));
        // Byte for byte the planted file, so nothing was written to it.
        QCOMPARE(rig.folder.read(kStadatFile), planted);

        // Reported again after a load that worked.
        QVERIFY(rig.folder.write(kStadatFile, clean));
        // A working load resets the refusal, so the next failing load reports it again.
        QVERIFY(rig.editor->load(kMain));
        QVERIFY(rig.folder.write(kStadatFile, planted));
        QVERIFY(!rig.editor->load(kMain));
        QCOMPARE(rig.refusals, (QStringList{refusal, refusal}));
    }

    // A branch table file lacking the table, put in place of one the list was loaded from: refused
    // like a file holding foreign objects, once and not in the status bar, the list as it was.
    void fileLackingTheTableIsRefusedOnce_data() { test::addLackingFileRows("stadat.mdb"); }
    void fileLackingTheTableIsRefusedOnce()
    {
        QFETCH(test::LackingFile, lacking);
        Rig rig;
        rig.seed(numbered(2));
        QVERIFY(rig.editor->load(kMain));
        QVERIFY(test::placeLackingFile(rig.folder.file(kStadatFile), rig.password, lacking));

        // As with foreign objects, the refusal comes once over two loads, and the status list
        // stays empty.
        QVERIFY(!rig.editor->load(kMain));
        QVERIFY(!rig.editor->load(kMain));
        QCOMPARE(rig.refusals, QStringList{QStringLiteral(
                                          "stadat.mdb: lacks what the programs need (table Niederlassung); the file "
                                          "is not used")});
        QCOMPARE(rig.statuses, QStringList());
        QCOMPARE(rig.editor->rows().size(), 2);
    }

    // A symbolic link in place of the branch table file, to another database file of the same
    // password: root's console neither reads nor writes through it, every button says why, and the
    // file it leads to keeps every byte.
    void linkInTheFilesPlaceIsNotWrittenThrough()
    {
        Rig rig;
        rig.seed(numbered(2));
        QVERIFY(rig.editor->load(kMain));
        test::ProgramFolder elsewhere;
        const QString target = elsewhere.file(kStadatFile);
        // The real file is moved elsewhere, and a link to it takes its place in the program
        // folder.
        QVERIFY(QFile::rename(rig.folder.file(kStadatFile), target));
        QVERIFY(QFile::link(target, rig.folder.file(kStadatFile)));
        const QByteArray before = elsewhere.read(kStadatFile);
        const QString why = QStringLiteral("stadat.mdb: is a symbolic link, not opened");

        QVERIFY(!rig.editor->load(kMain));
        // A link is reported as a read failure in the status bar, not as a refusal.
        QCOMPARE(rig.statuses, QStringList{QStringLiteral("ReadFailed ") + why});
        rig.pressEveryButton();
        // Each of the three buttons gives its own failure with the same reason.
        QCOMPARE(rig.messages,
                 (QStringList{QStringLiteral("ReadFailed ") + why, QStringLiteral("WriteFailed ") + why,
                              QStringLiteral("ReadFailed ") + why}));
        QCOMPARE(rig.refusals, QStringList());
        QCOMPARE(elsewhere.read(kStadatFile), before);
        // The link is left in place and is not replaced by a regular file.
        QVERIFY(QFileInfo(rig.folder.file(kStadatFile)).isSymLink());
    }

    // Another program holds the file locked: the add is refused with the cause, nothing is written,
    // and the table takes writes again once the lock is gone.
    void lockedFileIsReportedAndNothingWritten()
    {
        Rig rig;
        rig.seed(numbered(1));
        QVERIFY(rig.editor->load(kMain));
        // Another connection takes an exclusive lock, so the editor can neither read nor write
        // while it is held.
        test::SqlCipherLock holder;
        QVERIFY(
            holder.take(rig.folder.file(kStadatFile), rig.password, test::SqlCipherLock::Kind::Exclusive));

        const EditedBranchPbx edited = editedFromFields(" 1", "Neu", "10.0.0.9", "1");
        // No reload comes first; add itself reads the file and reports the failure, and the list
        // keeps its one row.
        rig.editor->add(edited, kMain);
        QCOMPARE(rig.messages.size(), 1);
        QVERIFY2(rig.messages.first().startsWith(QLatin1String("ReadFailed ")),
                 qPrintable(rig.messages.first()));
        QCOMPARE(rig.editor->rows().size(), 1);

        // Once the lock is released, the table is still unchanged and the same add appends a
        // second row without a new load.
        QVERIFY(holder.release());
        QCOMPARE(rig.table(), numbered(1));
        rig.editor->add(edited, kMain);
        QCOMPARE(rig.table().size(), 2);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestBranchListEditor)
#include "tst_branchlisteditor.moc"
