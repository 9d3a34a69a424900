// Every open of a database file checks what the file holds against the tables the programs make:
// a file holding anything else is refused by every operation with one message, and stays as it was.
#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "ForeignObjects.h"
#include "SqlCipherShell.h"
#include "TestSupport.h"

#include <QTest>

using namespace rufwerk;

namespace {

const QByteArray kPassword = "Pruef-Pw-7";

struct ProgramFile {
    const char* name;
    const DbSchema& schema;
    QString table;
    QStringList columns;
};

// The index into this list is what the data rows store: 0 is stadat.mdb, 1 is Carrier1.mdb and 2
// is the month file 122026tk.mdb.
QList<ProgramFile> programFiles()
{
    return {
        {"stadat.mdb",
         stadatSchema(),
         QStringLiteral("Niederlassung"),
         {QStringLiteral("name1"), QStringLiteral("benname")}},
        {"Carrier1.mdb",
         carrierSchema(),
         QStringLiteral("Carrier"),
         {QStringLiteral("Name"), QStringLiteral("Vorwahl")}},
        {"122026tk.mdb",
         monthFileSchema(),
         QStringLiteral("tk"),
         {QStringLiteral("daten1"), QStringLiteral("daten2")}},
    };
}

} // namespace

class TestDbSchemaCheck final : public QObject {
    Q_OBJECT

private:
    // One folder serves the whole class, and files are reused by name across tests, so each maker
    // removes its file before creating it.
    test::ProgramFolder m_folder;

    // A file of the programs made from its schema, with one row.
    [[nodiscard]] bool made(const ProgramFile& file) const
    {
        const QString path = m_folder.file(QString::fromLatin1(file.name));
        // The file is removed first because create() refuses a file that exists already, and a
        // leftover from an earlier row would make it fail.
        QFile::remove(path);
        const EmbeddedDb db(path, kPassword, file.schema);
        // The same two values go into every schema's table, so each ProgramFile only has to name
        // two text columns.
        return db.create() && db.appendRow(file.table, file.columns, {"a", "b"});
    }

    // Every operation on the file fails with the message the check gives.
    static void everyOperationRefuses(const ProgramFile& file, const EmbeddedDb& db, const QString& message)
    {
        QString error;
        DbTable table;
        // Five operations share one error slot: a read, an append, an update of rowid 1, a
        // two-append batch and a free DELETE. Together they put reads, single writes, batches and
        // raw SQL through the check.
        const std::function<bool(QString*)> operations[] = {
            [&](QString* e) { return db.readTable(file.table, &table, e); },
            [&](QString* e) {
                return db.appendRow(file.table, file.columns, {"x", "y"}, e);
            },
            [&](QString* e) {
                return db.updateRow(file.table, QStringLiteral("rowid"), 1, file.columns, {"x", "y"}, e);
            },
            [&](QString* e) {
                return db.applyWrites({DbWrite::append(file.table, file.columns, {"x", "y"}),
                                       DbWrite::append(file.table, file.columns, {"z", "w"})},
                                      e);
            },
            [&](QString* e) { return db.execute(QStringLiteral("DELETE FROM ") + file.table, e); },
        };
        for (const auto& operation : operations) {
            // The slot is cleared before each call so that the comparison sees the message this
            // call gave, not one left by the previous operation.
            error.clear();
            // QVERIFY and QCOMPARE return from this helper only, which is why callers look at
            // QTest::currentTestFailed() afterwards.
            QVERIFY(!operation(&error));
            QCOMPARE(error, message);
        }
    }

private slots:
    // Each kind of foreign object in each of the programs' files: every operation, the check
    // included, refuses the file with the message that names it, and no byte of it changes.
    void foreignObjectsRefuseTheFile_data()
    {
        // The file is stored as its index into programFiles() rather than as the struct itself.
        // Each file is crossed with every foreign object kind.
        QTest::addColumn<int>("fileIndex");
        QTest::addColumn<test::ForeignObject>("kind");
        const QList<ProgramFile> files = programFiles();
        for (int f = 0; f < files.size(); ++f) {
            for (const test::NamedForeignObject& kind : test::foreignObjectKinds())
                QTest::addRow("%s: %s", files[f].name, kind.name) << f << kind.kind;
        }
    }
    void foreignObjectsRefuseTheFile()
    {
        QFETCH(int, fileIndex);
        QFETCH(test::ForeignObject, kind);
        const ProgramFile file = programFiles().at(fileIndex);
        QVERIFY(made(file));
        const QString path = m_folder.file(QString::fromLatin1(file.name));
        QString shown;
        // The planting helper fills shown with the text the check is expected to put between the
        // parentheses of its message.
        QVERIFY(test::plantForeignObject(path, kPassword, file.table, kind, &shown));
        // The bytes are read after planting and before any operation, so the last comparison
        // catches a write made by any refused operation.
        const QByteArray before = m_folder.read(QString::fromLatin1(file.name));
        const QString message =
            QStringLiteral("%1: holds what the programs do not make (%2); the file is not used")
                .arg(QString::fromLatin1(file.name), shown);

        const EmbeddedDb db(path, kPassword, file.schema);
        QString error;
        QCOMPARE(db.checkSchema(&error), EmbeddedDb::SchemaFit::HoldsForeignObjects);
        QCOMPARE(error, message);
        everyOperationRefuses(file, db, message);
        // everyOperationRefuses cannot end this test itself, so the test stops here. This keeps a
        // failed refusal from being followed by a misleading byte comparison.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_folder.read(QString::fromLatin1(file.name)), before);
    }

    // What the programs make fits, also in the spelling of other tools (the month-file template
    // made with the query shell in lower case); a file that cannot be opened is told apart.
    void fitsOrCannotBeRead()
    {
        for (const ProgramFile& file : programFiles()) {
            QVERIFY(made(file));
            QString error;
            QCOMPARE(EmbeddedDb(m_folder.file(QString::fromLatin1(file.name)), kPassword, file.schema)
                         .checkSchema(&error),
                     EmbeddedDb::SchemaFit::Fits);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        // This template is made by the query shell instead of create(), so the stored schema text
        // is spelled the way that tool wrote it.
        const QString shellMade = m_folder.file(QStringLiteral("mdb.bin"));
        QVERIFY(test::createMonthFileTemplate(shellMade, kPassword));
        QCOMPARE(EmbeddedDb(shellMade, kPassword, monthFileSchema()).checkSchema(),
                 EmbeddedDb::SchemaFit::Fits);

        QString error;
        // A wrong password and a missing file both give Unreadable, which is kept apart from the
        // two schema outcomes. The message must name the password.
        QCOMPARE(EmbeddedDb(shellMade, "wrong", monthFileSchema()).checkSchema(&error),
                 EmbeddedDb::SchemaFit::Unreadable);
        QVERIFY2(error.contains(QStringLiteral("password")), qPrintable(error));
        QCOMPARE(EmbeddedDb(m_folder.file(QStringLiteral("none.mdb")), kPassword, monthFileSchema())
                     .checkSchema(&error),
                 EmbeddedDb::SchemaFit::Unreadable);
        // Checking a file that does not exist leaves no file behind.
        QVERIFY(!QFile::exists(m_folder.file(QStringLiteral("none.mdb"))));
    }

    // The message names every object, on one line whatever names the file gives them, and stays
    // short however many there are.
    void messageNamesTheObjectsOnOneLine_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("listed");
        // The expected list writes each object as its kind and name, joined by a comma and a
        // space.
        QTest::newRow("a trigger and a view")
            << QStringList{QStringLiteral(
                               "CREATE TRIGGER t_ins BEFORE DELETE ON Niederlassung BEGIN SELECT 1; END"),
                           QStringLiteral("CREATE VIEW v AS SELECT 1")}
            << QStringLiteral("trigger t_ins, view v");
        // The line break and the tab inside the quoted name each come out as '?', so the message
        // stays on one line.
        QTest::newRow("a name with a line break and a tab")
            << QStringList{QStringLiteral("CREATE TABLE \"x\nError: forged\tline\" (a)")}
            << QStringLiteral("table x?Error: forged?line");
        // A name of 60 n's is cut to its first 40 followed by three dots.
        QTest::newRow("a long name is cut")
            << QStringList{QStringLiteral("CREATE TABLE %1 (a)").arg(QString(60, QLatin1Char('n')))}
            << QStringLiteral("table ") + QString(40, QLatin1Char('n')) + QStringLiteral("...");
        // There are eleven tables, t0 to t10. The message names the first eight and counts the
        // rest: 11 - 8 = 3.
        QStringList many;
        for (int i = 0; i < 11; ++i)
            many << QStringLiteral("CREATE TABLE t%1 (a)").arg(i);
        QTest::newRow("eleven tables: eight named")
            << many
            << QStringLiteral("table t0, table t1, table t2, table t3, table t4, table t5, table t6, "
                              "table t7, 3 more");
    }
    void messageNamesTheObjectsOnOneLine()
    {
        QFETCH(QStringList, statements);
        QFETCH(QString, listed);
        const QString path = m_folder.file(QStringLiteral("named.mdb"));
        QFile::remove(path);
        // Each row gets a fresh stadat file. The statements then run through the helper that works
        // without the programs' rules.
        QVERIFY(EmbeddedDb(path, kPassword, stadatSchema()).create());
        QVERIFY(test::runWithoutRules(path, kPassword, statements));
        QString error;
        QCOMPARE(EmbeddedDb(path, kPassword, stadatSchema()).checkSchema(&error),
                 EmbeddedDb::SchemaFit::HoldsForeignObjects);
        QCOMPARE(error,
                 QStringLiteral("named.mdb: holds what the programs do not make (%1); the file is not used")
                     .arg(listed));
    }

    // A table's text is read as SQLite reads it: runs of its own blanks (space, tab, CR, LF, FF)
    // and ASCII case fold, nothing else does. Any other character is part of a name to SQLite, so
    // "benname<NBSP>TEXT" is one column of that name and the file has no column benname.
    void tableTextFoldsAsSqliteReadsIt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fits");
        // This is the statement create() uses for Niederlassung, and every row below varies this
        // text.
        const QString made = stadatSchema().statements.first();
        // The text is copied before replace() because replace() changes a QString in place. Each
        // row therefore starts from the unchanged text.
        const auto between = [&made](const QString& blank) {
            return QString(made).replace(QStringLiteral("benname TEXT"),
                                         QStringLiteral("benname") + blank + QStringLiteral("TEXT"));
        };
        QTest::newRow("as made: fits") << made << true;
        QTest::newRow("a tab in place of the space: fits") << between(QStringLiteral("\t")) << true;
        // Every single space becomes a run of six blanks (space, tab, CR, LF, FF, space), and it
        // still counts as one separator.
        QTest::newRow("a run of tab, CR, LF and FF for every space: fits")
            << QString(made).replace(QLatin1Char(' '), QStringLiteral(" \t\r\n\f ")) << true;
        QTest::newRow("blanks before and after the text: fits")
            << QStringLiteral("\n\f ") + made + QStringLiteral(" \r\n") << true;
        QTest::newRow("upper case ASCII: fits") << made.toUpper() << true;
        QTest::newRow("lower case ASCII: fits") << made.toLower() << true;
        QTest::newRow("U+00A0 for the space in 'benname TEXT': defined otherwise")
            << between(QStringLiteral("\u00a0")) << false;
        QTest::newRow("U+3000 for the space in 'benname TEXT': defined otherwise")
            << between(QStringLiteral("\u3000")) << false;
        QTest::newRow("a vertical tab, no blank to SQLite: defined otherwise")
            << between(QStringLiteral("\v")) << false;
        // Folding by full Unicode case would turn the Kelvin sign into k and make this text match.
        // The check folds ASCII only, so it does not match.
        QTest::newRow("the Kelvin sign, whose lower case is k, in 'aktiv': defined otherwise")
            << QString(made).replace(QStringLiteral("aktiv"), QStringLiteral("a\u212ativ")) << false;
    }
    void tableTextFoldsAsSqliteReadsIt()
    {
        QFETCH(QString, text);
        QFETCH(bool, fits);
        // This list stands for sqlite_master as read from a file: a kind, two names and the SQL
        // text. The sqlite_sequence entry comes along so that only the table's text decides the
        // result.
        const QList<SchemaObject> found{
            {QStringLiteral("table"), QStringLiteral("Niederlassung"), QStringLiteral("Niederlassung"), text},
            {QStringLiteral("table"), QStringLiteral("sqlite_sequence"), QStringLiteral("sqlite_sequence"),
             QStringLiteral("CREATE TABLE sqlite_sequence(name,seq)")}};
        // foreignObjects() is called directly, with no file. A fitting text gives an empty list,
        // and any other text gives the single entry.
        QCOMPARE(stadatSchema().foreignObjects(found),
                 fits ? QStringList() : QStringList{QStringLiteral("table Niederlassung defined otherwise")});
    }

    // The same texts in a real file, written into its schema by hand: the check lets the file pass
    // exactly when SQLite (read without the programs' rules) finds the column the programs name.
    void tableTextInAFileFitsOnlyWhenSqliteFindsTheColumn_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("fits");
        QTest::newRow("U+00A0 after benname: refused, and SQLite has no column benname")
            << QStringLiteral("benname TEXT") << QStringLiteral("benname\u00a0TEXT")
            << QStringLiteral("benname") << false;
        QTest::newRow("U+3000 after benname: refused, and SQLite has no column benname")
            << QStringLiteral("benname TEXT") << QStringLiteral("benname\u3000TEXT")
            << QStringLiteral("benname") << false;
        QTest::newRow("the Kelvin sign in aktiv: refused, and SQLite has no column aktiv")
            << QStringLiteral("aktiv") << QStringLiteral("a\u212ativ") << QStringLiteral("aktiv") << false;
        QTest::newRow("tab, CR LF and FF after benname: fits, and SQLite has the column")
            << QStringLiteral("benname TEXT") << QStringLiteral("benname\t\r\n\fTEXT")
            << QStringLiteral("benname") << true;
        QTest::newRow("BENNAME in upper case: fits, and SQLite has the column")
            << QStringLiteral("benname TEXT") << QStringLiteral("BENNAME TEXT") << QStringLiteral("benname")
            << true;
    }
    void tableTextInAFileFitsOnlyWhenSqliteFindsTheColumn()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, column);
        QFETCH(bool, fits);
        const QString path = m_folder.file(QStringLiteral("stadat.mdb"));
        QFile::remove(path);
        const EmbeddedDb db(path, kPassword, stadatSchema());
        QVERIFY(db.create());
        // A row with both named columns filled is written before the schema text is changed.
        QVERIFY(db.appendRow(QStringLiteral("Niederlassung"),
                             {QStringLiteral("benname"), QStringLiteral("aktiv")}, {"10.0.0.2", "1"}));
        // The stored CREATE text of Niederlassung is edited in place with the schema writable. The
        // file's definition then differs from what create() wrote, though no table was rebuilt.
        QVERIFY(test::runOnWritableSchema(
            path, kPassword,
            {QStringLiteral(
                 "UPDATE sqlite_master SET sql = replace(sql, '%1', '%2') WHERE name = 'Niederlassung'")
                 .arg(from, to)}));

        QString error;
        QCOMPARE(db.checkSchema(&error),
                 fits ? EmbeddedDb::SchemaFit::Fits : EmbeddedDb::SchemaFit::HoldsForeignObjects);
        if (!fits)
            QCOMPARE(error, QStringLiteral("stadat.mdb: holds what the programs do not make (table "
                                           "Niederlassung defined otherwise); the file is not used"));
        // A raw connection outside the layer shows what SQLite itself makes of the edited text.
        // Selecting the named column must give a value exactly when the check said Fits.
        test::RawSqlCipher raw(path, kPassword);
        QVERIFY(raw.ok());
        const std::optional<QByteArray> value =
            raw.value(QStringLiteral("SELECT %1 FROM Niederlassung").arg(column));
        QCOMPARE(value.has_value(), fits);
        if (!fits)
            QCOMPARE(raw.lastError(), QStringLiteral("no such column: ") + column);
    }

    // A file lacking one of the programs' tables (an empty file where the branch table belongs, a
    // database of the right password with nothing in it) is refused by every operation with one
    // message naming what it lacks, not with "no such table" at each read, and no byte of it
    // changes.
    void fileLackingATableIsRefused_data()
    {
        QTest::addColumn<int>("fileIndex");
        QTest::addColumn<test::LackingFile>("lacking");
        QTest::addColumn<QString>("named");
        // The index picks from programFiles(), and named is the missing table as it appears in the
        // message.
        QTest::newRow("stadat.mdb of zero bytes")
            << 0 << test::LackingFile::ZeroBytes
            << QStringLiteral("table Niederlassung");
        QTest::newRow("stadat.mdb, an empty database of its password")
            << 0 << test::LackingFile::EmptyDatabase
            << QStringLiteral("table Niederlassung");
        QTest::newRow("Carrier1.mdb, an empty database of its password")
            << 1 << test::LackingFile::EmptyDatabase
            << QStringLiteral("table Carrier");
        QTest::newRow("a month file of zero bytes: only its table, no sqlite_sequence")
            << 2 << test::LackingFile::ZeroBytes << QStringLiteral("table tk");
    }
    void fileLackingATableIsRefused()
    {
        QFETCH(int, fileIndex);
        QFETCH(test::LackingFile, lacking);
        QFETCH(QString, named);
        const ProgramFile file = programFiles().at(fileIndex);
        const QString name = QString::fromLatin1(file.name);
        const QString path = m_folder.file(name);
        QVERIFY(test::placeLackingFile(path, kPassword, lacking));
        const QByteArray before = m_folder.read(name);
        // This confirms that the two kinds differ on disk: only the zero-byte kind reads back
        // empty.
        QCOMPARE(before.isEmpty(), lacking == test::LackingFile::ZeroBytes);
        const QString message =
            QStringLiteral("%1: lacks what the programs need (%2); the file is not used").arg(name, named);

        const EmbeddedDb db(path, kPassword, file.schema);
        QString error;
        // LacksObjects is its own outcome, so even a zero-byte file is reported as lacking the
        // table rather than as unreadable.
        QCOMPARE(db.checkSchema(&error), EmbeddedDb::SchemaFit::LacksObjects);
        QCOMPARE(error, message);
        everyOperationRefuses(file, db, message);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_folder.read(name), before);
    }

    // Nothing passes the check for its name alone: objects named as SQLite names its own, put in
    // by hand (the schema made writable) or left by a tool, are foreign like any other.
    void sqliteNamesAreNoPass_data()
    {
        // writableSchema chooses the helper. Objects whose names start with sqlite_ are made by
        // hand with the schema writable, while the rows with false reach such objects through
        // ordinary statements.
        QTest::addColumn<int>("fileIndex");
        QTest::addColumn<bool>("writableSchema");
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a trigger sqlite_x")
            << 0 << true
            << QStringList{QStringLiteral("CREATE TRIGGER sqlite_x AFTER INSERT ON Niederlassung BEGIN "
                                          "DELETE FROM Niederlassung; END")}
            << QStringLiteral("trigger sqlite_x");
        QTest::newRow("a view sqlite_v")
            << 0 << true << QStringList{QStringLiteral("CREATE VIEW sqlite_v AS SELECT * FROM Niederlassung")}
            << QStringLiteral("view sqlite_v");
        QTest::newRow("an index named as SQLite names a constraint's, made by hand")
            << 0 << true
            << QStringList{QStringLiteral(
                   "CREATE INDEX sqlite_autoindex_Niederlassung_1 ON Niederlassung (benname)")}
            << QStringLiteral("index sqlite_autoindex_Niederlassung_1");
        QTest::newRow("a table sqlite_stat1")
            << 0 << true << QStringList{QStringLiteral("CREATE TABLE sqlite_stat1 (tbl, idx, stat)")}
            << QStringLiteral("table sqlite_stat1");
        // ANALYZE on the month file creates sqlite_stat1 by itself.
        QTest::newRow("a table sqlite_stat1 as ANALYZE leaves it")
            << 2 << false << QStringList{QStringLiteral("ANALYZE")} << QStringLiteral("table sqlite_stat1");
        // Creating an AUTOINCREMENT table makes SQLite create sqlite_sequence, and dropping the
        // table leaves sqlite_sequence in place.
        QTest::newRow("sqlite_sequence in a month file, whose table has no AUTOINCREMENT")
            << 2 << false
            << QStringList{QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT)"),
                           QStringLiteral("DROP TABLE t")}
            << QStringLiteral("table sqlite_sequence");
    }
    void sqliteNamesAreNoPass()
    {
        QFETCH(int, fileIndex);
        QFETCH(bool, writableSchema);
        QFETCH(QStringList, statements);
        QFETCH(QString, shown);
        const ProgramFile file = programFiles().at(fileIndex);
        QVERIFY(made(file));
        const QString path = m_folder.file(QString::fromLatin1(file.name));
        QVERIFY(writableSchema ? test::runOnWritableSchema(path, kPassword, statements)
                               : test::runWithoutRules(path, kPassword, statements));
        QString error;
        QCOMPARE(EmbeddedDb(path, kPassword, file.schema).checkSchema(&error),
                 EmbeddedDb::SchemaFit::HoldsForeignObjects);
        QCOMPARE(error, QStringLiteral("%1: holds what the programs do not make (%2); the file is not used")
                            .arg(QString::fromLatin1(file.name), shown));
    }
};

// Runs every private slot, each _data slot before its test, without a GUI application. The moc
// include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestDbSchemaCheck)
#include "tst_dbschemacheck.moc"
