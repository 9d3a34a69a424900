// The upgrade's helper that makes the new branch and tariff databases, run as the real program (as
// root, as the package's script runs it) on real SQLCipher files made from the build's databases
// and planted as the old service account could leave them: what it carries reads through the
// programs' own layer with exactly the old rows and keys, in the programs' schema and journal mode;
// what it does not carry leaves no new file and one line that says why.
#include "Cp1252.h"
#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "ForeignObjects.h"
#include "HiddenValues.h"
#include "RowStream.h"
#include "SqlCipherShell.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace rufwerk;
using rufwerk::test::Owner;
using rufwerk::test::ownerOf;
using rufwerk::test::RawSqlCipher;

namespace {

// Path of the helper program, taken from the RUFWERK_CARRY_DB macro; initTestCase fails the whole
// test when nothing executable is there, so no test runs a missing program.
const QString kCarry = QStringLiteral(RUFWERK_CARRY_DB);

// A database as the build makes it for the package (build/bin).
QString builtFile(const QString& name)
{
    // Every copy is made from this file by makeCopy, so the build's own database is only ever read
    // and each test starts from the same bytes.
    return test::binDir() + QLatin1Char('/') + name;
}

// Gives an empty array when the file cannot be opened, so a missing file and an empty one compare
// alike; failuresLeaveNoNewFile relies on that when it compares NEW before and after a run in
// which NEW was never there.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One helper run: its exit code (-1 when the process did not end normally), and everything it
// wrote to stdout and stderr.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The helper as the upgrade runs it, with extra environment variables; program and arguments
// before it (prlimit) where given.
Run runHelper(const QStringList& arguments, const QStringList& env = {}, const QStringList& before = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each entry is split at its first '=', so "A=b=c" sets A to "b=c"; entries are laid over the
    // test's own environment, which the helper also sees.
    for (const QString& entry : env)
        environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(environment);
    // With before given, its first item is started and the rest go ahead of the helper's path and
    // arguments, e.g. {"prlimit", "--fsize=4096", "--"} runs prlimit --fsize=4096 -- followed by
    // the helper and its arguments.
    if (before.isEmpty())
        process.start(kCarry, arguments);
    else
        process.start(before.first(), before.mid(1) + QStringList{kCarry} + arguments);
    // A run that outlasts two minutes is killed; it then ends as a crash, so Run reports -1 and
    // whatever output came before.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// A database of the programs with the rows an old installation held: keys with gaps, texts with
// Windows-1252 characters (stored as the programs store them, UTF-8), NULLs.
struct Database {
    QString name;
    DbSchema schema;
    QByteArray password;
    QString table;
    QStringList columns; // the key first
    QStringList rows;    // SQL values, one row each
    // The largest key among rows; a carried file must hold it in sqlite_sequence, and the next row
    // appended afterwards must take this plus one.
    qint64 largestKey = 0;
    QByteArray firstName; // the first row's first text column as the programs read it (Windows-1252)
};

Database database(const QString& name)
{
    // Any name other than Carrier1.mdb gets the branch database below, including names the helper
    // itself does not know.
    const HiddenValues hidden = HiddenValues::build();
    if (name == QLatin1String("Carrier1.mdb"))
        return {name,
                carrierSchema(),
                hidden.CarrierDbPassword,
                QStringLiteral("Carrier"),
                {"lfdnr", "Name", "Vorwahl", "Preis1", "Preis2", "Takt1", "Zone1"},
                {"(2, 'Fernruf AG', '0049', '0,12', '0,06', '60', '1')",
                 "(5, 'Übersee – Tarif €', '001', NULL, '1,5', NULL, '2')"},
                5,
                "Fernruf AG"};
    // firstName goes through toCp1252 because the programs read this text as Windows-1252; the
    // tariff's first name is plain ASCII and is given as it is.
    return {name,
            stadatSchema(),
            hidden.StadatDbPassword,
            QStringLiteral("Niederlassung"),
            {"id", "name1", "benname", "pw", "aktiv"},
            {"(3, 'Müller & Söhne – Zentrale €', '192.168.1.10', NULL, '1')",
             "(7, NULL, '10.0.0.7', '9100', NULL)", "(12, 'Café „Ost“', '', 'geheim', '0')"},
            12,
            toCp1252(QStringLiteral(u"Müller & Söhne – Zentrale €"))};
}

// Every row of the table with each value's type and bytes (quote() keeps both), in key order.
QByteArray dump(const QString& file, const Database& db)
{
    QStringList quoted;
    for (const QString& column : db.columns)
        quoted << QStringLiteral("quote(\"%1\")").arg(column);
    RawSqlCipher raw(file, db.password, RawSqlCipher::Rules::On);
    return raw
        .value(QStringLiteral(
                   "SELECT group_concat(r, char(10)) FROM (SELECT %1 AS r FROM \"%2\" ORDER BY rowid)")
                   .arg(quoted.join(QStringLiteral("||','||")), db.table))
        .value_or("no rows read");
}

// Inverts eight bytes at offset in place; false when fewer than eight bytes are there to read, so
// a file too short is left unwritten rather than cut.
bool flipBytes(const QString& path, qint64 offset)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(offset))
        return false;
    QByteArray bytes = f.read(8);
    for (char& c : bytes)
        c = char(~c);
    return bytes.size() == 8 && f.seek(offset) && f.write(bytes) == 8;
}

// Whether another account (nobody) reads the file's rows through the query shell, the file copied
// with mode 0644 into a folder it may list but not write, as the service reads its databases.
bool readsForAnotherAccount(const QString& file, const Database& db)
{
    // The folder is a new temporary one made 0755 and the copy 0644, so nobody may list and read
    // but not write there; the copy goes away with the folder when this returns.
    QTemporaryDir folder;
    const QString copy = folder.filePath(db.name);
    if (!QFile::copy(file, copy) || ::chmod(QFile::encodeName(folder.path()).constData(), 0755) != 0 ||
        ::chmod(QFile::encodeName(copy).constData(), 0644) != 0)
        return false;
    const std::optional<QStringList> args =
        test::setprivAsNobody(test::kDbShell, {QStringLiteral("-batch"), copy});
    // setprivAsNobody yields nothing when it cannot build the call; that counts as not readable.
    if (!args)
        return false;
    QProcess shell;
    shell.start(QStringLiteral("setpriv"), *args);
    QByteArray key = db.password;
    // Single quotes are doubled so the key stays inside the SQL string literal: O'k becomes
    // 'O''k'.
    key.replace('\'', "''");
    shell.write("PRAGMA key='" + key + "';\nSELECT 'rows ' || count(*) FROM \"" + db.table.toUtf8() +
                "\";\n");
    shell.closeWriteChannel();
    if (!shell.waitForFinished(30000))
        return false;
    // Readable only when the shell exits 0, writes nothing on stderr and prints "rows N" on a line
    // of its own, with N the number of rows in db.rows: "rows 3" for stadat.mdb.
    return shell.exitCode() == 0 && shell.readAllStandardError().isEmpty() &&
           shell.readAllStandardOutput().contains("rows " + QByteArray::number(db.rows.size()) + '\n');
}

// What the old account left in the file.
enum class Plant {
    Nothing,
    WalMode,
    SequenceAtItsLargest,
    TableTextPadded,
    TableTextPaddedBeyondTheLimit,
    // SequenceSharesTheTablesPage points sqlite_sequence's root page at the table's, which
    // quick_check reports as a second reference to one page.
    SequenceSharesTheTablesPage,
    DamagedPage,
    NoBreakSpaceInTableText,
    TriggerAndView,
    TableDropped,
    AnotherKey,
    // AnotherKey and DamagedFirstPage are the two plants the helper cannot open at all; the test
    // expects exit code 2 for them, and 1 for the other refusals.
    DamagedFirstPage,
};

// The largest qint64; with sqlite_sequence at this value AUTOINCREMENT has no next key, which the
// test shows with a failing appendRow before carrying.
constexpr qint64 kLargestKey = std::numeric_limits<qint64>::max();

// The table's text with a run of blanks in it, as long as given, through writable_schema.
QStringList paddedTableText(const Database& db, int blanks)
{
    // Inserts the blanks before the first " TEXT," of the table's text: substr up to instr - 1
    // keeps what comes before that space, and printf('%*s', n, '') gives n blanks. With n = 3,
    // "name1 TEXT," becomes "name1" + 3 blanks + " TEXT,".
    return {QStringLiteral("PRAGMA writable_schema = ON"),
            QStringLiteral("UPDATE sqlite_master SET sql = substr(sql, 1, instr(sql, ' TEXT,') - 1) || "
                           "printf('%*s', %1, '') || substr(sql, instr(sql, ' TEXT,')) WHERE name = '%2'")
                .arg(blanks)
                .arg(db.table)};
}

bool plant(Plant what, const Database& db, const QString& copy)
{
    // Every plant but AnotherKey writes through test::runWithoutRules on the copy with the
    // database's own password, so the copy keeps its key.
    const auto run = [&](const QStringList& statements) {
        return test::runWithoutRules(copy, db.password, statements);
    };
    QString shown;
    switch (what) {
    case Plant::Nothing:
        return true;
    case Plant::WalMode:
        // WalMode counts as planted only when the file, opened again, reports wal.
        return run({QStringLiteral("PRAGMA journal_mode = WAL")}) &&
               RawSqlCipher(copy, db.password).value(QStringLiteral("PRAGMA journal_mode")) == "wal";
    case Plant::SequenceAtItsLargest:
        return run({QStringLiteral("UPDATE sqlite_sequence SET seq = %1").arg(kLargestKey)});
    case Plant::TableTextPadded:
        // 4 << 20 is 4194304 blanks; the size check proves the padded text really sits in the
        // file.
        return run(paddedTableText(db, 4 << 20)) && QFileInfo(copy).size() > (4 << 20);
    case Plant::TableTextPaddedBeyondTheLimit:
        // 24 << 20 is 25165824 blanks; carriesOnlyWhatFits runs this plant with
        // RUFWERK_CARRY_DB_MEMORY_MIB=96.
        return run(paddedTableText(db, 24 << 20)) && QFileInfo(copy).size() > (24 << 20);
    case Plant::SequenceSharesTheTablesPage:
        return run({QStringLiteral("PRAGMA writable_schema = ON"),
                    QStringLiteral("UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM sqlite_master "
                                   "WHERE name = '%1') WHERE name = 'sqlite_sequence'")
                        .arg(db.table)});
    case Plant::DamagedPage: {
        // Rows enough for several pages; then the middle of an encrypted page that is not the first.
        QStringList fill;
        // Twenty rows whose name is a number padded by printf('%300d') to 300 characters, to
        // spread the table over several pages.
        for (int i = 0; i < 20; ++i)
            fill << QStringLiteral("INSERT INTO \"%1\" (\"%2\") VALUES (printf('%300d', %3))")
                        .arg(db.table, db.columns[1])
                        .arg(i);
        // Pages are taken as 1024 bytes here: the file must have at least six, and the bytes
        // inverted start at 4 * 1024 + 512 = 4608, the middle of the fifth page, so the first page
        // still opens.
        const qint64 page = 1024;
        return run(fill) && QFileInfo(copy).size() >= 6 * page && flipBytes(copy, 4 * page + page / 2);
    }
    case Plant::NoBreakSpaceInTableText:
        // Replaces the space between the third column's name and TEXT with char(160), a no-break
        // space: for stadat.mdb, benname TEXT; the helper is expected to call the table defined
        // otherwise.
        return run(
            {QStringLiteral("PRAGMA writable_schema = ON"),
             QStringLiteral("UPDATE sqlite_master SET sql = replace(sql, '%1 TEXT', '%1' || char(160) || "
                            "'TEXT') WHERE name = '%2'")
                 .arg(db.columns[2], db.table)});
    case Plant::TriggerAndView:
        // Two objects of the programs' own table are planted, a trigger and then a view; the
        // expected line names both, in that order.
        return test::plantForeignObject(copy, db.password, db.table, test::ForeignObject::Trigger, &shown) &&
               test::plantForeignObject(copy, db.password, db.table, test::ForeignObject::View, &shown);
    case Plant::TableDropped:
        return run({QStringLiteral("DROP TABLE \"%1\"").arg(db.table)});
    case Plant::AnotherKey: {
        // The copy is replaced by a file with the same schema and rows under another key, so only
        // the key differs from a good file.
        QFile::remove(copy);
        RawSqlCipher other(copy, "ein anderer Schluessel");
        for (const QString& statement : db.schema.statements)
            other.exec(statement);
        return other.exec(QStringLiteral("INSERT INTO \"%1\" VALUES %2").arg(db.table, db.rows.join(',')));
    }
    case Plant::DamagedFirstPage:
        // Inverts eight bytes at offset 512, inside the first page, so the file no longer opens
        // with the right key either.
        return flipBytes(copy, 512);
    }
    // Reached only for a value outside the enum's list.
    return false;
}

// Root's copy as the upgrade makes it: mode 0600 in a folder of root's alone, which the reading
// process (nobody) could not even look into: it reads through the connection root opened.
QString makeCopy(const QTemporaryDir& folder, const Database& db)
{
    // A hidden name, so entryList in the tests must ask for QDir::Hidden to see it; it is removed
    // first because QFile::copy does not write over an existing file.
    const QString copy = folder.filePath(QStringLiteral(".rufwerk-upgrade.copy"));
    QFile::remove(copy);
    // Empty on any failure, which every caller checks. The copy is made 0600 before the rows go
    // in, so at no time are the old rows readable by others.
    if (!QFile::copy(builtFile(db.name), copy) || ::chmod(QFile::encodeName(copy).constData(), 0600) != 0 ||
        !test::runWithoutRules(
            copy, db.password,
            {QStringLiteral("INSERT INTO \"%1\" VALUES %2").arg(db.table, db.rows.join(','))}))
        return {};
    return copy;
}

// The size of a file made by the programs' layer with just these rows: the most a carried file
// may take.
qint64 sizeOfNewFileWithRows(const Database& db)
{
    // Built in its own temporary folder with EmbeddedDb::create and the same rows; -1 on failure,
    // which makes the size check in carriesOnlyWhatFits fail.
    QTemporaryDir folder;
    const QString made = folder.filePath(db.name);
    if (!EmbeddedDb(made, db.password, db.schema).create() ||
        !test::runWithoutRules(
            made, db.password,
            {QStringLiteral("INSERT INTO \"%1\" VALUES %2").arg(db.table, db.rows.join(','))}))
        return -1;
    return QFileInfo(made).size();
}

} // namespace

// Lets Plant be a column type for QTest data rows and QFETCH.
Q_DECLARE_METATYPE(Plant)

class TestCarryDb final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void carriesOnlyWhatFits_data();
    void carriesOnlyWhatFits();
    void readerRunsAsNobodyWithoutPrivileges();
    void failuresLeaveNoNewFile_data();
    void failuresLeaveNoNewFile();
    void rowStreamRoundTrip();
    void malformedRowStreamsAreRefused_data();
    void malformedRowStreamsAreRefused();
};

void TestCarryDb::initTestCase()
{
    // Skips every test of this class, including the row stream ones, when not run as root.
    if (::geteuid() != 0)
        QSKIP("the helper's reading process gives up root for nobody: needs root");
    QVERIFY2(QFileInfo(kCarry).isExecutable(), qPrintable(kCarry));
}

void TestCarryDb::carriesOnlyWhatFits_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<Plant>("planted");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("env");

    // The tail every line for exit code 1 ends with; rows for exit code 2 give their whole line
    // instead.
    const QByteArray notUsed = "; the file is not used\n";
    QTest::newRow("branches with texts and NULLs are carried with their keys")
        << "stadat.mdb" << Plant::Nothing << 0 << QByteArray() << QStringList();
    QTest::newRow("tariffs are carried with their numbers")
        << "Carrier1.mdb" << Plant::Nothing << 0 << QByteArray() << QStringList();
    QTest::newRow("a file in WAL mode is carried into rollback mode")
        << "stadat.mdb" << Plant::WalMode << 0 << QByteArray() << QStringList();
    QTest::newRow("sqlite_sequence at its largest is carried and takes rows again")
        << "stadat.mdb" << Plant::SequenceAtItsLargest << 0 << QByteArray() << QStringList();
    QTest::newRow("a table text padded with blanks is carried as the programs' text, small")
        << "stadat.mdb" << Plant::TableTextPadded << 0 << QByteArray() << QStringList();
    QTest::newRow("sqlite_sequence sharing the table's page is damaged (quick_check)")
        << "stadat.mdb" << Plant::SequenceSharesTheTablesPage << 1
        << QByteArray("stadat.mdb: damaged (quick_check: 2nd reference to page ") << QStringList();
    QTest::newRow("a damaged page in the middle of the file is not carried")
        << "stadat.mdb" << Plant::DamagedPage << 1 << QByteArray("stadat.mdb: damaged (") << QStringList();
    QTest::newRow("a no-break space in the table text is foreign")
        << "stadat.mdb" << Plant::NoBreakSpaceInTableText << 1
        << "stadat.mdb: holds what the programs do not make (table Niederlassung defined otherwise)" + notUsed
        << QStringList();
    QTest::newRow("a trigger and a view are named")
        << "Carrier1.mdb" << Plant::TriggerAndView << 1
        << "Carrier1.mdb: holds what the programs do not make (trigger t_ins, view v_all)" + notUsed
        << QStringList();
    QTest::newRow("a file without the programs' table is not carried")
        << "stadat.mdb" << Plant::TableDropped << 1
        << "stadat.mdb: lacks what the programs need (table Niederlassung)" + notUsed << QStringList();
    QTest::newRow("another key: kept for the programs to check")
        << "stadat.mdb" << Plant::AnotherKey << 2
        << QByteArray("stadat.mdb: wrong database password or damaged file\n") << QStringList();
    QTest::newRow("a damaged first page: kept for the programs to check")
        << "Carrier1.mdb" << Plant::DamagedFirstPage << 2
        << QByteArray("Carrier1.mdb: wrong database password or damaged file\n") << QStringList();
    // The plain file is carried under the same lowered limit (checked below): it is the padding
    // that outruns it.
    QTest::newRow("a file that takes more memory than the limit is not carried")
        << "stadat.mdb" << Plant::TableTextPaddedBeyondTheLimit << 1
        << "stadat.mdb: could not be read within 20 s of CPU time, 96 MiB of memory and 60 s" + notUsed
        << QStringList{QStringLiteral("RUFWERK_CARRY_DB_MEMORY_MIB=96")};
}

void TestCarryDb::carriesOnlyWhatFits()
{
    QFETCH(QString, which);
    QFETCH(Plant, planted);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, line);
    QFETCH(QStringList, env);

    const Database db = database(which);
    QTemporaryDir folder;
    // QTemporaryDir makes its folder root's with mode 0700, as the upgrade's own folder is, and
    // the test depends on that.
    QCOMPARE(ownerOf(folder.path()), (Owner{0, 0, 0700}));
    const QString copy = makeCopy(folder, db);
    QVERIFY(!copy.isEmpty());
    const QByteArray rows = dump(copy, db);
    // One line per row in the dump: stadat.mdb's three rows give two newlines.
    QCOMPARE(rows.count('\n') + 1, db.rows.size());
    QVERIFY(plant(planted, db, copy));
    // Shows that the planted WAL file does not read for the service's account before carrying.
    if (planted == Plant::WalMode)
        QVERIFY2(!readsForAnotherAccount(copy, db), "a file in WAL mode reads for the service's account");
    if (planted == Plant::SequenceAtItsLargest)
        QVERIFY(!EmbeddedDb(copy, db.password, db.schema).appendRow(db.table, {db.columns[1]}, {"neu"}));
    // Only the memory limit row gives env: a copy without the padding is carried under the same
    // limit into its own folder, so the refusal below comes from the padding and not from the
    // limit alone.
    if (!env.isEmpty()) {
        // The lowered limit carries a file without the padding.
        QTemporaryDir plain;
        const QString plainCopy = makeCopy(plain, db);
        const Run within = runHelper({which, plainCopy, plain.filePath(which)}, env);
        QVERIFY2(within.exitCode == 0, within.out + within.err);
    }
    // Kept to prove after the run that the helper only read the copy.
    const QByteArray planted_bytes = readFile(copy);
    const QString made = folder.filePath(which);

    const Run run = runHelper({which, copy, made}, env);
    QVERIFY2(run.exitCode == exitCode, run.out + run.err);
    // A carried file leaves stdout empty, a refused one exactly one line, starting with the
    // expected text.
    QVERIFY2(run.out.startsWith(line) && run.out.count('\n') == (exitCode == 0 ? 0 : 1), run.out.constData());
    QVERIFY2(exitCode != 1 || run.out.endsWith("; the file is not used\n"), run.out.constData());
    QCOMPARE(run.err, QByteArray());
    // The copy is only read: not changed, nothing made beside it.
    QCOMPARE(readFile(copy), planted_bytes);
    // After the run the folder holds only the copy and, on success, the new file named as the
    // database: no journal or other file is left beside them.
    QStringList expectedEntries{QFileInfo(copy).fileName()};
    if (exitCode == 0)
        expectedEntries << which;
    QCOMPARE(
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        expectedEntries);
    if (exitCode != 0)
        return;

    // The new file is root's with mode 0600.
    QCOMPARE(ownerOf(made), (Owner{0, 0, 0600}));
    // Exactly the old rows, each value of its type with its bytes, keys kept.
    QCOMPARE(dump(made, db), rows);
    // The programs' layer opens it and reads the texts as the programs show them.
    const EmbeddedDb programs(made, db.password, db.schema);
    DbTable table;
    QString error;
    QVERIFY2(programs.readTable(db.table, &table, &error), qPrintable(error));
    QCOMPARE(table.rows.size(), db.rows.size());
    QCOMPARE(table.value(0, db.columns[1]), db.firstName);
    // The programs' schema texts, rollback journal, no page more than a new file with these rows.
    RawSqlCipher raw(made, db.password, RawSqlCipher::Rules::On);
    // The schema text must equal the programs' statements plus sqlite_sequence as SQLite writes
    // it, so padding, a no-break space or extra objects cannot survive the carrying.
    QCOMPARE(
        raw.value(QStringLiteral("SELECT group_concat(sql, char(10)) FROM (SELECT sql FROM sqlite_master "
                                 "ORDER BY rowid)")),
        std::optional<QByteArray>(
            (db.schema.statements + QStringList{QStringLiteral("CREATE TABLE sqlite_sequence(name,seq)")})
                .join(QLatin1Char('\n'))
                .toUtf8()));
    // "delete" is the rollback journal mode, whatever mode the copy was in.
    QCOMPARE(raw.value(QStringLiteral("PRAGMA journal_mode")), std::optional<QByteArray>("delete"));
    // The sequence holds the largest real key even when the copy held the largest qint64: 12 for
    // stadat.mdb, 5 for Carrier1.mdb.
    QCOMPARE(raw.value(QStringLiteral("SELECT seq FROM sqlite_sequence")),
             std::optional<QByteArray>(QByteArray::number(db.largestKey)));
    // No larger than a fresh file with the same rows, so the 4 MiB padded copy comes out small.
    QVERIFY2(QFileInfo(made).size() <= sizeOfNewFileWithRows(db), QByteArray::number(QFileInfo(made).size()));
    QVERIFY(readsForAnotherAccount(made, db));
    // A row added now takes the next key.
    QVERIFY2(programs.appendRow(db.table, {db.columns[1]}, {"neu"}, &error), qPrintable(error));
    QVERIFY2(programs.readTable(db.table, &table, &error), qPrintable(error));
    // The appended row takes largestKey + 1: 13 for stadat.mdb, 6 for Carrier1.mdb.
    QCOMPARE(table.value(table.rows.size() - 1, db.columns[0]), QByteArray::number(db.largestKey + 1));
}

// What the kernel says of the reading process once it is confined, as it writes it when asked.
void TestCarryDb::readerRunsAsNobodyWithoutPrivileges()
{
    const Database db = database(QStringLiteral("stadat.mdb"));
    QTemporaryDir folder;
    const QString copy = makeCopy(folder, db);
    QVERIFY(!copy.isEmpty());
    // RUFWERK_CARRY_DB_SHOW_READER=1 makes the helper write the reading process's state on stderr;
    // the run itself must still succeed.
    const Run run = runHelper({db.name, copy, folder.filePath(db.name)},
                              {QStringLiteral("RUFWERK_CARRY_DB_SHOW_READER=1")});
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    // Sixteen zeros is an empty capability set.
    const QByteArray none = "0000000000000000";
    // simplified() folds newlines and tabs into single spaces, so the whole state compares as one
    // line: account 65534 in all four uid and gid fields, no groups, no capabilities, NoNewPrivs
    // set, not dumpable, and the listed limits; CPU: 20 matches the 20 s named in the limit
    // message.
    QCOMPARE(run.err.simplified(),
             "reader: Uid: 65534 65534 65534 65534 Gid: 65534 65534 65534 65534 Groups: "
             "CapInh: " +
                 none + " CapPrm: " + none + " CapEff: " + none + " CapBnd: " + none + " CapAmb: " + none +
                 " NoNewPrivs: 1 Dumpable: 0 CPU: 20 AS: 268435456 FSIZE: 0 CORE: 0 NPROC: 0");
}

void TestCarryDb::failuresLeaveNoNewFile_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("exitCode");
    // A wrong call and an unknown database give 64, COPY problems 66 and NEW problems 73.
    QTest::newRow("a wrong call") << "missing NEW" << 64;
    QTest::newRow("a database the helper does not know") << "unknown database" << 64;
    QTest::newRow("COPY missing") << "no COPY" << 66;
    QTest::newRow("COPY a symbolic link to a good file") << "COPY a link" << 66;
    QTest::newRow("NEW exists already") << "NEW exists" << 73;
    QTest::newRow("NEW a symbolic link to nowhere") << "NEW a link" << 73;
    QTest::newRow("NEW cannot be written whole") << "NEW over the file size limit" << 73;
}

void TestCarryDb::failuresLeaveNoNewFile()
{
    QFETCH(QString, failure);
    QFETCH(int, exitCode);
    const Database db = database(QStringLiteral("stadat.mdb"));
    QTemporaryDir folder;
    QString copy = makeCopy(folder, db);
    QVERIFY(!copy.isEmpty());
    const QString made = folder.filePath(db.name);
    QStringList arguments{db.name, copy, made};
    QStringList before;
    const QString good = folder.filePath(QStringLiteral("good.mdb"));
    // A byte copy of COPY; links point at it, and its bytes are checked after the run to show the
    // helper wrote nothing through a link.
    QVERIFY(QFile::copy(copy, good));
    const QByteArray goodBytes = readFile(good);
    if (failure == QLatin1String("missing NEW"))
        arguments.removeLast();
    if (failure == QLatin1String("unknown database"))
        arguments[0] = QStringLiteral("mdb.bin");
    if (failure == QLatin1String("no COPY"))
        arguments[1] = folder.filePath(QStringLiteral("nothing"));
    if (failure == QLatin1String("COPY a link")) {
        arguments[1] = folder.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(good, arguments[1]));
    }
    if (failure == QLatin1String("NEW exists"))
        QVERIFY(QFile::copy(good, made));
    if (failure == QLatin1String("NEW a link"))
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("elsewhere")), made));
    // As a full disk: the new file is made (three pages), its rows do not fit into the fourth.
    if (failure == QLatin1String("NEW over the file size limit")) {
        // Twenty rows of 300 characters make the rows too big for the file size limit set by
        // prlimit below.
        QVERIFY(test::runWithoutRules(
            copy, db.password,
            {QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                            "WHERE x < 20) INSERT INTO Niederlassung (name1) "
                            "SELECT printf('%300d', x) FROM n")}));
        before = QStringList{QStringLiteral("prlimit"), QStringLiteral("--fsize=4096"), QStringLiteral("--")};
    }
    const QByteArray madeBefore = readFile(made);
    // exists() is false for a link to nowhere, so isSymLink is asked as well to count that link as
    // there.
    const bool madeWasThere = QFileInfo(made).exists() || QFileInfo(made).isSymLink();

    const Run run = runHelper(arguments, {}, before);
    QVERIFY2(run.exitCode == exitCode, run.out + run.err);
    QCOMPARE(run.out, QByteArray());
    // stderr starts with the usage line or the program's name, and holds exactly one line.
    QVERIFY2(run.err.startsWith("usage: rufwerk-carry-db ") || run.err.startsWith("rufwerk-carry-db: "),
             run.err.constData());
    QCOMPARE(run.err.count('\n'), 1);
    // NEW is neither made nor removed nor changed, no journal is left beside it, and nothing is
    // made at the place a link named NEW points to.
    QCOMPARE(QFileInfo(made).exists() || QFileInfo(made).isSymLink(), madeWasThere);
    QCOMPARE(readFile(made), madeBefore);
    QCOMPARE(readFile(good), goodBytes);
    QVERIFY(!QFileInfo::exists(made + "-journal"));
    QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("elsewhere"))));
}

void TestCarryDb::rowStreamRoundTrip()
{
    using namespace rufwerk::carry;
    // The literal is split after \x9f because a hex escape would otherwise take in the e that
    // follows; the explicit length keeps the NUL and the bytes after it inside the text.
    const QByteArray text("Stra\xc3\x9f"
                          "e\0mit Null",
                          15);
    // A blob of a NUL and two high bytes, given its length so the NUL counts.
    const QByteArray blob("\x00\xff\x80", 3);
    // Each value is given as type, integer, real and bytes; the rows cover both ends of qint64, a
    // real far from 1, NULL, a blob and an empty text.
    const QList<QList<Value>> sent = {
        {{ValueType::Integer, std::numeric_limits<qint64>::min(), 0, {}}, {ValueType::Text, 0, 0, text}},
        {{ValueType::Integer, kLargestKey, 0, {}}, {ValueType::Null, 0, 0, {}}},
        {{ValueType::Real, 0, -2.5e300, {}}, {ValueType::Blob, 0, 0, blob}},
        {{ValueType::Integer, -1, 0, {}}, {ValueType::Text, 0, 0, QByteArrayView("")}},
    };
    QByteArray stream;
    // The sink appends every byte given to one array and always reports success.
    RowStreamWriter writer([&stream](QByteArrayView bytes) {
        stream += bytes;
        return true;
    });
    for (const QList<Value>& row : sent) {
        QVERIFY(writer.row());
        for (const Value& value : row)
            QVERIFY(writer.value(value));
    }
    // Every row goes to the first table; the two tableEnd calls close both tables, which the walk
    // below expects, with two and one columns.
    QVERIFY(writer.tableEnd() && writer.tableEnd() && writer.end() && writer.flush());
    QList<QList<Value>> received;
    // Each row the walk yields is collected whole to compare with what was sent.
    const StreamEnd end = walkRowStream(stream, {2, 1}, [&received](qsizetype, const QList<Value>& row) {
        received << row;
        return true;
    });
    QCOMPARE(int(end.kind), int(StreamEnd::Kind::Complete));
    QCOMPARE(received.size(), sent.size());
    for (qsizetype r = 0; r < sent.size(); ++r) {
        for (qsizetype c = 0; c < sent[r].size(); ++c) {
            QCOMPARE(int(received[r][c].type), int(sent[r][c].type));
            QCOMPARE(received[r][c].integer, sent[r][c].integer);
            QCOMPARE(received[r][c].real, sent[r][c].real);
            // Bytes are compared as copies, so a text with a NUL compares in full.
            QCOMPARE(received[r][c].bytes.toByteArray(), sent[r][c].bytes.toByteArray());
        }
    }
}

void TestCarryDb::malformedRowStreamsAreRefused_data()
{
    // Streams for two tables of two and one columns.
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("kind");
    // Each row holds a stream and the end the walk must report for two tables of two and one
    // columns.
    const int malformed = int(rufwerk::carry::StreamEnd::Kind::Malformed);
    const int complete = int(rufwerk::carry::StreamEnd::Kind::Complete);
    QTest::newRow("well formed") << QByteArray("Ri\x02t\x02hiTRnTE") << complete;
    QTest::newRow("a verdict") << QByteArray("Ri\x02nX1\x03why")
                               << int(rufwerk::carry::StreamEnd::Kind::NotCarried);
    QTest::newRow("cut short") << QByteArray("Ri\x02t\x02hiTRnT") << malformed;
    QTest::newRow("a text longer than the stream") << QByteArray("Ri\x02t\x7fhiTRnTE") << malformed;
    QTest::newRow("an integer of eleven bytes")
        << QByteArray("Ri\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01nTRnTE") << malformed;
    QTest::newRow("an integer beyond 64 bits")
        << QByteArray("Ri\xff\xff\xff\xff\xff\xff\xff\xff\xff\x02nTRnTE") << malformed;
    QTest::newRow("an integer of ten bytes, all 64 bits")
        << QByteArray("Ri\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01nTRnTE") << complete;
    QTest::newRow("a real cut short") << QByteArray("Rr\x01\x02\x03") << malformed;
    // The explicit length keeps the NUL byte inside the stream.
    QTest::newRow("an unknown type") << QByteArray("Ri\x02q\x00TTE", 8) << malformed;
    QTest::newRow("an unknown record") << QByteArray("Ri\x02nTZTE") << malformed;
    QTest::newRow("a row after the last table") << QByteArray("TTRnnE") << malformed;
    QTest::newRow("a table more than the programs have") << QByteArray("TTTE") << malformed;
    QTest::newRow("the end before every table") << QByteArray("TE") << malformed;
    QTest::newRow("bytes after the end") << QByteArray("TTEE") << malformed;
    QTest::newRow("a verdict that is neither") << QByteArray("X3\x03why") << malformed;
    QTest::newRow("a verdict longer than the stream") << QByteArray("X1\x09why") << malformed;
}

void TestCarryDb::malformedRowStreamsAreRefused()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, kind);
    // The callback accepts every row, so only the stream's form decides the end that is reported.
    const rufwerk::carry::StreamEnd end = rufwerk::carry::walkRowStream(
        stream, {2, 1}, [](qsizetype, const QList<rufwerk::carry::Value>&) { return true; });
    QCOMPARE(int(end.kind), kind);
}

QTEST_GUILESS_MAIN(TestCarryDb)
#include "tst_carry_db.moc"
