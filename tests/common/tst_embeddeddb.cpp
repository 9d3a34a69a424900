/*
 * Exercises EmbeddedDb on encrypted files in a temporary program folder. Rows written through
 * appendRow, updateRow and applyWrites must come back byte for byte, and a failing batch must
 * leave nothing written. Failures come back as false with a message, and they neither create files
 * nor show the password. A raw second connection, OtherProgram, stands for another program with
 * the file open, to test reading past an uncommitted writer and waiting on a held lock. Later
 * tests open files in the SQLCipher shell, require each file's own password, refuse links and
 * FIFOs in the file's place, and check the rules on the layer's connections.
 */
#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "ForeignObjects.h"
#include "SqlCipherRules.h"
#include "SqlCipherShell.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <atomic>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

using namespace rufwerk;

namespace {

// A password that differs from this one only in the case of its last letter is tried later, so the
// value keeps a letter there.
const QByteArray kPassword = "St4dat-Kvr9#wQ";
// These four text columns are written and read back together. The id column is left out because
// the table numbers rows itself.
const QStringList kCols = {QStringLiteral("name1"), QStringLiteral("benname"), QStringLiteral("pw"),
                           QStringLiteral("aktiv")};

// A raw second connection, standing for the other program with the same file open.
class OtherProgram final {
public:
    OtherProgram(const QString& path, const QByteArray& password)
    {
        // The file is opened read-write without SQLITE_OPEN_CREATE, so a missing file is not made.
        // The key has to be set before any statement for SQLCipher to read the file.
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_key(m_db, password.constData(), static_cast<int>(password.size()));
        // A failing QVERIFY here only returns from the constructor, and the test framework records
        // the failure.
        QVERIFY(useStoredFileFormat(m_db));
    }
    ~OtherProgram() { sqlite3_close_v2(m_db); }
    // Returns SQLite's result code, SQLITE_OK on success, so that tests can compare it, and passes
    // no error-text pointer.
    int exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

private:
    sqlite3* m_db = nullptr;
};

// What stands in the database file's path: a symbolic link in the file's own place, or a folder
// reached through a link (the program folder named by way of a link, say).
enum class LinkPlace { File, Folder };

// One operation of the layer, with true when it worked.
enum class Operation { ReadTable, AppendRow, ApplyWrites, CheckSchema };

// Runs one operation on Niederlassung so that the link test can apply each of the four to the same
// file. CheckSchema counts as working only when the result is Fits.
bool run(const EmbeddedDb& db, Operation operation, QString* error)
{
    const QString t = QStringLiteral("Niederlassung");
    const QStringList name = {QStringLiteral("name1")};
    DbTable table;
    switch (operation) {
    case Operation::ReadTable:
        return db.readTable(t, &table, error);
    case Operation::AppendRow:
        return db.appendRow(t, name, {"neu"}, error);
    case Operation::ApplyWrites:
        // An update of id 1 followed by an append makes a batch that writes whenever it works.
        return db.applyWrites(
            {DbWrite::update(t, QStringLiteral("id"), 1, name, {"neu"}), DbWrite::append(t, name, {"neu"})},
            error);
    case Operation::CheckSchema:
        return db.checkSchema(error) == EmbeddedDb::SchemaFit::Fits;
    }
    // This line is reached only for a value outside the four enumerators.
    return false;
}

} // namespace

// Registers both enums so that QTest columns and QFETCH can carry them.
Q_DECLARE_METATYPE(LinkPlace)
Q_DECLARE_METATYPE(Operation)

class TestEmbeddedDb final : public QObject {
    Q_OBJECT

private:
    // One folder is shared by every test of the class, which is why freshDb removes a file by name
    // before creating it.
    test::ProgramFolder m_folder;

    [[nodiscard]] EmbeddedDb freshDb(const QString& name)
    {
        QFile::remove(m_folder.file(name));
        EmbeddedDb db(m_folder.file(name), kPassword, stadatSchema());
        QString error;
        // QVERIFY2 returns void from its enclosing function, so it is wrapped in a lambda inside a
        // function returning EmbeddedDb. A failure is recorded, but freshDb still returns the
        // handle.
        [&] { QVERIFY2(db.create(&error), qPrintable(error)); }();
        return db;
    }

private slots:
    void appendedRowsComeBackInTableOrderWithTheirBytes()
    {
        const EmbeddedDb db = freshDb(QStringLiteral("order.mdb"));
        // Windows-1252 letters, the euro sign and a NUL byte survive the UTF-8 column.
        const QList<QList<QByteArray>> rows = {
            {"M\xfcnchen", " 10.0.0.2 ", " 9100", "1"},
            {"", "0.0.0.0", "", "0"},
            {QByteArray("K\x80ln\0x", 6), "10.0.0.4", "9100", "10"},
        };
        for (const auto& row : rows) {
            QString error;
            QVERIFY2(db.appendRow(QStringLiteral("Niederlassung"), kCols, row, &error), qPrintable(error));
        }
        DbTable table;
        QString error;
        QVERIFY2(db.readTable(QStringLiteral("Niederlassung"), &table, &error), qPrintable(error));
        QCOMPARE(table.rows.size(), 3);
        for (qsizetype r = 0; r < rows.size(); ++r) {
            // The table gives ids in insertion order starting at 1: row 0 has id 1 and row 2 has
            // id 3.
            QCOMPARE(table.value(r, QStringLiteral("id")), QByteArray::number(r + 1));
            for (qsizetype c = 0; c < kCols.size(); ++c)
                QCOMPARE(table.value(r, kCols[c]), rows[r][c]);
        }
        // A column the table lacks reads as an empty QByteArray rather than failing.
        QCOMPARE(table.value(0, QStringLiteral("nosuchcolumn")), QByteArray());
    }

    void updateChangesTheRowInPlace()
    {
        const EmbeddedDb db = freshDb(QStringLiteral("update.mdb"));
        for (const char* name : {"a", "b", "c"})
            QVERIFY(db.appendRow(QStringLiteral("Niederlassung"), {QStringLiteral("name1")}, {name}));
        QString error;
        QVERIFY2(db.updateRow(QStringLiteral("Niederlassung"), QStringLiteral("id"), 2,
                              {QStringLiteral("name1"), QStringLiteral("benname")}, {"", "0.0.0.0"}, &error),
                 qPrintable(error));
        DbTable table;
        QVERIFY(db.readTable(QStringLiteral("Niederlassung"), &table));
        QCOMPARE(table.rows.size(), 3);
        QCOMPARE(table.value(1, QStringLiteral("id")), QByteArray("2"));
        QCOMPARE(table.value(1, QStringLiteral("benname")), QByteArray("0.0.0.0"));
        QCOMPARE(table.value(2, QStringLiteral("name1")), QByteArray("c"));

        // A change that finds no row is a failure, not a silent success.
        QVERIFY(!db.updateRow(QStringLiteral("Niederlassung"), QStringLiteral("id"), 99,
                              {QStringLiteral("name1")}, {"x"}, &error));
        QVERIFY(!error.isEmpty());
    }

    // The rewrite of a whole table must leave the file as it was when any write of it fails.
    void batchIsAllOrNothing_data()
    {
        QTest::addColumn<qint64>("secondKey");
        QTest::addColumn<bool>("applied");
        QTest::newRow("every row found: all written") << qint64(2) << true;
        // With key 99, the second update finds no row after the first has already changed row 1.
        // The expected names a and b show that the first change was undone too.
        QTest::newRow("a row missing half-way: nothing written") << qint64(99) << false;
    }

    void batchIsAllOrNothing()
    {
        QFETCH(qint64, secondKey);
        QFETCH(bool, applied);
        const EmbeddedDb db = freshDb(QStringLiteral("batch.mdb"));
        for (const char* name : {"a", "b"})
            QVERIFY(db.appendRow(QStringLiteral("Niederlassung"), {QStringLiteral("name1")}, {name}));
        const QString t = QStringLiteral("Niederlassung");
        const QStringList name = {QStringLiteral("name1")};
        QString error;
        const bool ok = db.applyWrites({DbWrite::update(t, QStringLiteral("id"), 1, name, {"x"}),
                                        DbWrite::update(t, QStringLiteral("id"), secondKey, name, {"y"}),
                                        DbWrite::append(t, name, {"z"})},
                                       &error);
        QCOMPARE(ok, applied);
        // The error is set exactly when the batch fails.
        QCOMPARE(error.isEmpty(), applied);
        DbTable table;
        QVERIFY(db.readTable(t, &table));
        QByteArrayList names;
        for (qsizetype r = 0; r < table.rows.size(); ++r)
            names << table.value(r, QStringLiteral("name1"));
        QCOMPARE(names, applied ? QByteArrayList({"x", "y", "z"}) : QByteArrayList({"a", "b"}));
    }

    void failuresComeBackAsValues_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("contents"); // written first unless empty
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("errorPart");

        QTest::newRow("wrong password") << QStringLiteral("pw.mdb") << QByteArray() << QByteArray("wrong")
                                        << QStringLiteral("Niederlassung") << QStringLiteral("password");
        // This file never exists, and the test checks afterwards that no operation created it.
        QTest::newRow("missing file is not created")
            << QStringLiteral("missing.mdb") << QByteArray() << kPassword << QStringLiteral("Niederlassung")
            << QStringLiteral("does not exist");
        // The file is 4096 bytes of one repeated value, which is not a database, so opening it
        // reports damage.
        QTest::newRow("damaged file") << QStringLiteral("junk.mdb") << QByteArray(4096, '\x5a') << kPassword
                                      << QStringLiteral("Niederlassung") << QStringLiteral("damaged");
        // A valid stadat file has no Carrier table, so the error names that table.
        QTest::newRow("missing table") << QStringLiteral("notable.mdb") << QByteArray() << kPassword
                                       << QStringLiteral("Carrier") << QStringLiteral("Carrier");
        // A table name with a second statement appended is refused as invalid.
        QTest::newRow("name that is no plain identifier is refused")
            << QStringLiteral("inject.mdb") << QByteArray() << kPassword
            << QStringLiteral("Niederlassung; DROP TABLE Niederlassung") << QStringLiteral("invalid");
    }

    void failuresComeBackAsValues()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, contents);
        QFETCH(QByteArray, password);
        QFETCH(QString, table);
        QFETCH(QString, errorPart);

        // Setup: junk bytes when contents are given, otherwise a valid file of the right password.
        // The missing file is the exception and stays absent.
        if (!contents.isEmpty())
            QVERIFY(m_folder.write(file, contents));
        else if (!file.startsWith(QStringLiteral("missing")))
            (void)freshDb(file);

        const EmbeddedDb db(m_folder.file(file), password, stadatSchema());
        DbTable out;
        QString error;
        QVERIFY(!db.readTable(table, &out, &error));
        QVERIFY2(error.contains(errorPart, Qt::CaseInsensitive), qPrintable(error));
        // The writes are tried on the same handle. The error slot is reused, so only the last
        // failure's text is checked below.
        QVERIFY(!db.appendRow(table, {QStringLiteral("name1")}, {"x"}, &error));
        QVERIFY(!db.updateRow(table, QStringLiteral("id"), 1, {QStringLiteral("name1")}, {"x"}, &error));
        QVERIFY(!error.isEmpty());
        // This holds for every row, including the one opened with the right password: no message
        // may carry the password.
        QVERIFY2(!error.contains(QString::fromLatin1(kPassword)), "the password must not show in a message");

        if (file.startsWith(QStringLiteral("missing")))
            QVERIFY(!QFile::exists(m_folder.file(file)));

        // The file is left as it was: the right password still reads it.
        if (contents.isEmpty() && !file.startsWith(QStringLiteral("missing")))
            QVERIFY(EmbeddedDb(m_folder.file(file), kPassword, stadatSchema())
                        .readTable(QStringLiteral("Niederlassung"), &out));
    }

    void createRefusesAnExistingFile()
    {
        const EmbeddedDb db = freshDb(QStringLiteral("twice.mdb"));
        QVERIFY(db.appendRow(QStringLiteral("Niederlassung"), {QStringLiteral("name1")}, {"kept"}));
        QString error;
        // create() on an existing file fails, and the row written before survives it.
        QVERIFY(!db.create(&error));
        DbTable table;
        QVERIFY(db.readTable(QStringLiteral("Niederlassung"), &table));
        QCOMPARE(table.value(0, QStringLiteral("name1")), QByteArray("kept"));
    }

    void createRemovesAHalfMadeFile()
    {
        const QString path = m_folder.file(QStringLiteral("half.mdb"));
        QString error;
        // The first statement works and the second is not SQL, so create() fails part-way through.
        // The path must not exist afterwards.
        const DbSchema broken{{QStringLiteral("CREATE TABLE t (a TEXT)"), QStringLiteral("THIS IS NO SQL")}};
        QVERIFY(!EmbeddedDb(path, kPassword, broken).create(&error));
        QVERIFY(!QFile::exists(path));
    }

    // The other program reads while this one writes, and the other way round.
    void readerIsNotBlockedByAnUncommittedWriter()
    {
        const EmbeddedDb db = freshDb(QStringLiteral("share1.mdb"));
        QVERIFY(db.appendRow(QStringLiteral("Niederlassung"), {QStringLiteral("name1")}, {"old"}));
        OtherProgram other(db.filePath(), kPassword);
        // BEGIN IMMEDIATE takes the write lock, and the insert stays uncommitted while the layer
        // reads.
        QCOMPARE(other.exec("BEGIN IMMEDIATE; INSERT INTO Niederlassung (name1) VALUES ('new')"), SQLITE_OK);
        DbTable table;
        QString error;
        QVERIFY2(db.readTable(QStringLiteral("Niederlassung"), &table, &error), qPrintable(error));
        // Only the committed row is seen, and the read did not wait for the COMMIT.
        QCOMPARE(table.rows.size(), 1);
        QCOMPARE(other.exec("COMMIT"), SQLITE_OK);
        QVERIFY(db.readTable(QStringLiteral("Niederlassung"), &table));
        QCOMPARE(table.rows.size(), 2);
    }

    void writerWaitsForTheOtherProgramsLock_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<int>("busyTimeoutMs");
        QTest::addColumn<bool>("written");
        QTest::newRow("lock released within the wait: the row is written") << 300 << 5000 << true;
        QTest::newRow("lock held past the wait: a failure value, no hang") << 3000 << 200 << false;
    }

    void writerWaitsForTheOtherProgramsLock()
    {
        QFETCH(int, holdMs);
        QFETCH(int, busyTimeoutMs);
        QFETCH(bool, written);

        EmbeddedDb db = freshDb(QStringLiteral("share2.mdb"));
        // db is not const here because of this setter, and each row sets its own wait.
        db.setBusyTimeoutMs(busyTimeoutMs);
        // The flags are atomics because both threads use them. locked tells the test that the read
        // transaction is open, and release lets the reader end early.
        std::atomic<bool> locked{false};
        std::atomic<bool> release{false};
        // The other program holds a read transaction (shared lock) for a while, as the console does
        // while it walks a table.
        std::thread other([&] {
            OtherProgram reader(db.filePath(), kPassword);
            // BEGIN alone takes no lock. The SELECT inside the transaction takes the shared lock
            // that holds off the layer's write until COMMIT.
            reader.exec("BEGIN; SELECT count(*) FROM Niederlassung;");
            locked = true;
            QElapsedTimer held;
            held.start();
            // The reader holds for holdMs or until release. In row 1 it holds 300 ms against a
            // 5000 ms wait, so the write goes through. Row 2 would hold 3000 ms against 200 ms, so
            // appendRow gives up, and release then ends the hold at once.
            while (!release && held.elapsed() < holdMs)
                std::this_thread::yield();
            reader.exec("COMMIT");
        });
        // The write starts only once the shared lock is held. Without this wait it could finish
        // before the other program reads.
        while (!locked)
            std::this_thread::yield();
        QString error;
        const bool ok =
            db.appendRow(QStringLiteral("Niederlassung"), {QStringLiteral("name1")}, {"x"}, &error);
        release = true;
        other.join();
        QCOMPARE(ok, written);
        if (!written)
            QVERIFY(!error.isEmpty());
        DbTable table;
        QVERIFY(db.readTable(QStringLiteral("Niederlassung"), &table));
        // A write that failed leaves no row behind.
        QCOMPARE(table.rows.size(), written ? 1 : 0);
    }

    // People evaluate the files with the query shell and the password, whatever way this layer
    // keyed the file for its writes.
    void fileOpensInTheCommandLineShell()
    {
        const EmbeddedDb db = freshDb(QStringLiteral("shell.mdb"));
        // The single byte \xfc written here comes out in the shell as \xc3\xbc, which shows the
        // value was stored as UTF-8 text.
        QVERIFY(db.appendRow(QStringLiteral("Niederlassung"), kCols, {"Z\xfcrich", "10.1.1.1", "9100", "1"}));
        QVERIFY(db.appendRow(QStringLiteral("Niederlassung"), kCols, {"Bern", "10.1.1.2", "9100", "2"}));
        // The batch mixes an update and an append so that the shell also sees what applyWrites
        // wrote. Chur has no benname and prints an empty field.
        QVERIFY(db.applyWrites(
            {DbWrite::update(QStringLiteral("Niederlassung"), QStringLiteral("id"), 2,
                             {QStringLiteral("benname")}, {"10.1.1.9"}),
             DbWrite::append(QStringLiteral("Niederlassung"), {QStringLiteral("name1")}, {"Chur"})}));
        const test::ShellResult shown = test::runSqlCipher(
            db.filePath(), kPassword, "SELECT name1, benname FROM Niederlassung ORDER BY id;");
        QVERIFY2(shown.ok, shown.errors.constData());
        QCOMPARE(shown.output, QByteArray("Z\xc3\xbcrich|10.1.1.1\nBern|10.1.1.9\nChur|\n"));
        // The shell fails as well when given a wrong password.
        QVERIFY(!test::runSqlCipher(db.filePath(), "wrong", "SELECT count(*) FROM Niederlassung;").ok);
    }

    // Keys are stretched from a password once and kept: whatever files were opened before, a copy
    // of a file (a month file and its template), another file of the same password and a file put
    // in place of another each open with their own password only.
    void eachFileOpensWithItsOwnPasswordOnly()
    {
        const EmbeddedDb original = freshDb(QStringLiteral("salt-a.mdb"));
        QVERIFY(original.appendRow(QStringLiteral("Niederlassung"), {QStringLiteral("name1")}, {"a"}));
        const QString copyPath = m_folder.file(QStringLiteral("salt-a-copy.mdb"));
        QFile::remove(copyPath);
        QVERIFY(QFile::copy(original.filePath(), copyPath));
        const EmbeddedDb other = freshDb(QStringLiteral("salt-b.mdb"));

        // Returns the name1 values, or the read's error as the only entry, so a failing read shows
        // its message in the comparison.
        const auto names = [](const EmbeddedDb& db) {
            DbTable table;
            QString error;
            QByteArrayList result;
            if (!db.readTable(QStringLiteral("Niederlassung"), &table, &error))
                return QByteArrayList{error.toUtf8()};
            for (qsizetype r = 0; r < table.rows.size(); ++r)
                result << table.value(r, QStringLiteral("name1"));
            return result;
        };
        const EmbeddedDb copy(copyPath, kPassword, stadatSchema());
        // The copy is opened after other files of the same password have been used, and it still
        // reads and writes with its own key.
        QVERIFY(copy.appendRow(QStringLiteral("Niederlassung"), {QStringLiteral("name1")}, {"copy"}));
        QVERIFY(other.appendRow(QStringLiteral("Niederlassung"), {QStringLiteral("name1")}, {"b"}));
        QCOMPARE(names(copy), QByteArrayList({"a", "copy"}));
        QCOMPARE(names(other), QByteArrayList({"b"}));
        QCOMPARE(names(original), QByteArrayList({"a"}));

        QString error;
        DbTable table;
        // This password differs only in the case of its last letter, and it is refused with a
        // message naming the password.
        QVERIFY(!EmbeddedDb(copyPath, "St4dat-Kvr9#wq", stadatSchema())
                     .readTable(QStringLiteral("Niederlassung"), &table, &error));
        QVERIFY2(error.contains(QStringLiteral("password")), qPrintable(error));

        // The same name now holds a file of another password and salt.
        QVERIFY(QFile::remove(copyPath));
        // A new file at the copy's path gets another password. The old password that opened this
        // path before must not read the new file.
        const EmbeddedDb replaced(copyPath, "Anderes-Pw-1", stadatSchema());
        QVERIFY(replaced.create());
        QVERIFY(replaced.appendRow(QStringLiteral("Niederlassung"), {QStringLiteral("name1")}, {"new"}));
        QCOMPARE(names(replaced), QByteArrayList({"new"}));
        QVERIFY(!EmbeddedDb(copyPath, kPassword, stadatSchema())
                     .readTable(QStringLiteral("Niederlassung"), &table));
    }

    // A symbolic link in the database file's place is never followed, whatever the operation: the
    // operation is refused saying so, and the file the link leads to keeps every byte (root's
    // console would otherwise write any database file of the system through it). A folder reached
    // through a link is no such thing: the file in it is used as always.
    void noSymbolicLinkInTheFilesPlaceIsFollowed_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<LinkPlace>("place");
        // Four operations times two places give eight rows.
        const std::pair<const char*, Operation> operations[] = {
            {"readTable", Operation::ReadTable},
            {"appendRow", Operation::AppendRow},
            {"applyWrites", Operation::ApplyWrites},
            {"checkSchema", Operation::CheckSchema},
        };
        for (const auto& [name, operation] : operations) {
            QTest::addRow("%s: a link in the file's place is refused, its target unchanged", name)
                << operation << LinkPlace::File;
            QTest::addRow("%s: the file in a folder reached through a link is used", name)
                << operation << LinkPlace::Folder;
        }
    }
    void noSymbolicLinkInTheFilesPlaceIsFollowed()
    {
        QFETCH(Operation, operation);
        QFETCH(LinkPlace, place);
        // Two separate folders keep the link and the real file apart, so the listing at the end
        // sees only what was made beside the link.
        test::ProgramFolder real;  // the database file itself
        test::ProgramFolder other; // where the links are
        const QString target = real.file(QStringLiteral("stadat.mdb"));
        QVERIFY(EmbeddedDb(target, kPassword, stadatSchema()).create());
        QVERIFY(EmbeddedDb(target, kPassword, stadatSchema())
                    .appendRow(QStringLiteral("Niederlassung"), {QStringLiteral("name1")}, {"alt"}));
        const QByteArray before = real.read(QStringLiteral("stadat.mdb"));
        QString path;
        if (place == LinkPlace::File) {
            path = other.file(QStringLiteral("stadat.mdb"));
            QVERIFY(QFile::link(target, path));
        } else {
            // Here the link stands for the folder, and the path passes through it to a real file.
            QVERIFY(QFile::link(real.path(), other.file(QStringLiteral("home"))));
            path = other.file(QStringLiteral("home/stadat.mdb"));
        }

        const EmbeddedDb db(path, kPassword, stadatSchema());
        QString error;
        const bool worked = run(db, operation, &error);
        if (place == LinkPlace::File) {
            QVERIFY(!worked);
            QCOMPARE(error, QStringLiteral("stadat.mdb: is a symbolic link, not opened"));
            // checkSchema on the same handle also reports Unreadable rather than a schema result.
            QCOMPARE(db.checkSchema(), EmbeddedDb::SchemaFit::Unreadable);
            QCOMPARE(real.read(QStringLiteral("stadat.mdb")), before);
        } else {
            QVERIFY2(worked, qPrintable(error));
            // Only the two writing operations may change the real file's bytes, and reads and the
            // check leave them alone.
            const bool writes = operation == Operation::AppendRow || operation == Operation::ApplyWrites;
            QCOMPARE(real.read(QStringLiteral("stadat.mdb")) != before, writes);
        }
        // QDir::System also lists symbolic links that lead nowhere. The folder must hold only the
        // link or the linked folder, so nothing was created beside it.
        QCOMPARE(
            QDir(other.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            QStringList{place == LinkPlace::File ? QStringLiteral("stadat.mdb") : QStringLiteral("home")});
    }

    // Making a file through a link that leads nowhere yet makes nothing where it leads.
    void createMakesNoFileThroughALink()
    {
        test::ProgramFolder folder;
        const QString target = folder.file(QStringLiteral("elsewhere.mdb"));
        const QString path = folder.file(QStringLiteral("stadat.mdb"));
        QVERIFY(QFile::link(target, path));
        QString error;
        // A link leading nowhere is reported as a file that exists already. create() neither
        // follows it nor removes it.
        QVERIFY(!EmbeddedDb(path, kPassword, stadatSchema()).create(&error));
        QCOMPARE(error, QStringLiteral("stadat.mdb: the file exists already"));
        QVERIFY(!QFileInfo::exists(target));
        // Not ours: it stays where it was.
        QVERIFY(QFileInfo(path).isSymLink());
    }

    // A FIFO in the file's place (only whoever may write the folder can put one there) is refused
    // at once: nothing waits for a writer that never comes.
    void fifoInTheFilesPlaceIsRefused()
    {
        test::ProgramFolder folder;
        const QString path = folder.file(QStringLiteral("stadat.mdb"));
        // mkfifo returns 0 on success, and mode 0600 gives access to the owner only.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        DbTable table;
        QString error;
        // If opening waited for a writer on the FIFO, this call would block the test for good.
        QVERIFY(!EmbeddedDb(path, kPassword, stadatSchema())
                     .readTable(QStringLiteral("Niederlassung"), &table, &error));
        QVERIFY2(error.startsWith(QStringLiteral("stadat.mdb: ")), qPrintable(error));
    }

    // The programs' rules hold on the layer's own connections, also for statements of one batch
    // that make what they then use: a trigger made in the batch does not fire, a view made in it
    // cannot be read, the schema cannot be written by hand, and the schema is not trusted.
    void batchRunsNoSchemaCode_data()
    {
        QTest::addColumn<QString>("batch");
        QTest::addColumn<QString>("refusal"); // a part of the batch's error; empty: the batch works
        QTest::addColumn<QString>("query");   // read afterwards without the rules
        // value is what the query returns afterwards, which shows the batch's effect or its
        // absence.
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("a trigger made in the batch does not fire on its insert")
            << QStringLiteral("CREATE TRIGGER t_mark AFTER INSERT ON Niederlassung BEGIN "
                              "  UPDATE Niederlassung SET pw = 'fired'; END;"
                              "INSERT INTO Niederlassung (name1) VALUES ('neu');"
                              "DROP TRIGGER t_mark;")
            << QString()
            << QStringLiteral("SELECT group_concat(name1 || '/' || ifnull(pw, '-')) FROM Niederlassung")
            << QByteArray("alt/-,neu/-");
        QTest::newRow("a view made in the batch cannot be read")
            << QStringLiteral("CREATE VIEW v_all AS SELECT * FROM Niederlassung; SELECT * FROM v_all;")
            << QStringLiteral("access to view \"v_all\" prohibited")
            << QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'view'") << QByteArray("1");
        QTest::newRow("writable_schema on, sqlite_master cannot be written")
            << QStringLiteral("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, "
                              "'benname TEXT', 'benname\u00a0TEXT') WHERE name = 'Niederlassung';")
            << QStringLiteral("table sqlite_master may not be modified")
            << QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'Niederlassung'")
            << stadatSchema().statements.first().toUtf8();
        // abs() of the smallest 64-bit integer raises integer overflow, but the CASE evaluates it
        // only while trusted_schema is on. The batch working therefore shows the setting is off.
        QTest::newRow("trusted_schema is off")
            << QStringLiteral("SELECT CASE WHEN trusted_schema THEN abs(-9223372036854775807 - 1) END "
                              "FROM pragma_trusted_schema")
            << QString() << QStringLiteral("SELECT count(*) FROM Niederlassung") << QByteArray("1");
        // The control: the same query does fail on a connection that trusts the schema.
        QTest::newRow("control: the query fails once the batch trusts the schema")
            << QStringLiteral("PRAGMA trusted_schema = 1; SELECT CASE WHEN trusted_schema THEN "
                              "abs(-9223372036854775807 - 1) END FROM pragma_trusted_schema")
            << QStringLiteral("integer overflow") << QStringLiteral("SELECT count(*) FROM Niederlassung")
            << QByteArray("1");
    }
    void batchRunsNoSchemaCode()
    {
        QFETCH(QString, batch);
        QFETCH(QString, refusal);
        QFETCH(QString, query);
        QFETCH(QByteArray, value);
        const EmbeddedDb db = freshDb(QStringLiteral("rules.mdb"));
        QVERIFY(db.appendRow(QStringLiteral("Niederlassung"), {QStringLiteral("name1")}, {"alt"}));
        QString error;
        const bool ok = db.execute(batch, &error);
        if (refusal.isEmpty()) {
            QVERIFY2(ok, qPrintable(error));
        } else {
            QVERIFY(!ok);
            QVERIFY2(error.contains(refusal), qPrintable(error));
        }
        // A raw connection without the rules reads the result, so the check does not rely on the
        // layer under test.
        test::RawSqlCipher raw(db.filePath(), kPassword);
        QCOMPARE(raw.value(query), std::optional<QByteArray>(value));
    }
};

// Runs every private slot, each _data slot before its test, without a GUI application.
QTEST_GUILESS_MAIN(TestEmbeddedDb)
#include "tst_embeddeddb.moc"
