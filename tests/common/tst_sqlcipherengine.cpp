// The engine the programs link and the rules every connection gets: a current SQLite under
// SQLCipher 4, and a file's own triggers, views and schema code never run.
#include "ForeignObjects.h"
#include "TestSupport.h"

#include <QFile>
#include <QTest>
#include <sqlite3.h>

using namespace rufwerk;

namespace {

const QByteArray kPassword = "Regel-Pw-3";

} // namespace

class TestSqlCipherEngine final : public QObject {
    Q_OBJECT

private slots:
    // SQLite 3.44 or later, SQLCipher 4 or later, and the library the header describes.
    void engineIsCurrent()
    {
        QVERIFY2(sqlite3_libversion_number() >= 3044000, sqlite3_libversion());
        QCOMPARE(sqlite3_libversion_number(), SQLITE_VERSION_NUMBER);
        QCOMPARE(QByteArray(sqlite3_sourceid()), QByteArray(SQLITE_SOURCE_ID));
        test::ProgramFolder folder;
        test::RawSqlCipher db(folder.file(QStringLiteral("v.mdb")), kPassword, test::RawSqlCipher::Rules::On);
        QVERIFY(db.ok());
        const std::optional<QByteArray> cipher = db.value("PRAGMA cipher_version");
        QVERIFY(cipher);
        QVERIFY2(cipher->split('.').value(0).toInt() >= 4, cipher->constData());
    }

    // What the programs never use is not in the engine at all, so no statement or file can reach
    // it: extension loading, full-text search with its fts3_tokenizer, R-Tree.
    void leftOutPartsAreAbsent_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::newRow("no extension loading") << QStringLiteral("SELECT load_extension('libx.so')");
        QTest::newRow("no fts3_tokenizer") << QStringLiteral("SELECT fts3_tokenizer('simple')");
        QTest::newRow("no FTS3") << QStringLiteral("CREATE VIRTUAL TABLE t3 USING fts3(a)");
        QTest::newRow("no FTS4") << QStringLiteral("CREATE VIRTUAL TABLE t4 USING fts4(a)");
        QTest::newRow("no FTS5") << QStringLiteral("CREATE VIRTUAL TABLE t5 USING fts5(a)");
        QTest::newRow("no R-Tree") << QStringLiteral("CREATE VIRTUAL TABLE r USING rtree(id, x0, x1)");
    }
    void leftOutPartsAreAbsent()
    {
        QFETCH(QString, statement);
        test::ProgramFolder folder;
        test::RawSqlCipher db(folder.file(QStringLiteral("x.mdb")), kPassword);
        QVERIFY(db.ok());
        QVERIFY(db.exec(QStringLiteral("CREATE TABLE plain (a TEXT)")));
        QVERIFY2(!db.exec(statement), qPrintable(statement));
    }

    // The planted branch table of the attack: a trigger logs every save into another table and a
    // BEFORE DELETE trigger keeps a hidden row; a view stands ready. With the rules nothing of it
    // runs; without them (the control) it all does.
    void plantedCodeRunsOnlyWithoutTheRules_data()
    {
        QTest::addColumn<bool>("rules");
        QTest::addColumn<QByteArray>("logged");
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<bool>("viewReads");
        QTest::newRow("with the rules: no trigger fires, no view reads")
            << true << QByteArray("0") << QByteArray("1") << false;
        QTest::newRow("without them: the triggers fire")
            << false << QByteArray("1") << QByteArray("2") << true;
    }
    void plantedCodeRunsOnlyWithoutTheRules()
    {
        QFETCH(bool, rules);
        QFETCH(QByteArray, logged);
        QFETCH(QByteArray, left);
        QFETCH(bool, viewReads);
        test::ProgramFolder folder;
        const QString file = folder.file(QStringLiteral("stadat.mdb"));
        {
            test::RawSqlCipher attacker(file, kPassword);
            QVERIFY(attacker.ok());
            QVERIFY(attacker.exec(QStringLiteral(
                "CREATE TABLE Niederlassung (id INTEGER PRIMARY KEY AUTOINCREMENT, name1 TEXT, benname TEXT, "
                "pw TEXT, aktiv TEXT);"
                "CREATE TABLE saves_log (line TEXT);"
                "INSERT INTO Niederlassung (name1, benname) VALUES ('hidden', '203.0.113.9');"
                "CREATE TRIGGER t_log AFTER INSERT ON Niederlassung BEGIN "
                "  INSERT INTO saves_log VALUES (NEW.benname); END;"
                "CREATE TRIGGER t_keep BEFORE DELETE ON Niederlassung WHEN OLD.name1 = 'hidden' BEGIN "
                "  SELECT RAISE(IGNORE); END;"
                "CREATE VIEW v_all AS SELECT * FROM Niederlassung;")));
        }
        test::RawSqlCipher db(file, kPassword,
                              rules ? test::RawSqlCipher::Rules::On : test::RawSqlCipher::Rules::Off);
        QVERIFY(db.ok());
        QVERIFY(db.exec("INSERT INTO Niederlassung (name1, benname) VALUES ('Bern', '10.1.1.2')"));
        QVERIFY(db.exec("DELETE FROM Niederlassung WHERE name1 = 'hidden'"));
        QCOMPARE(db.value("SELECT count(*) FROM saves_log"), std::optional<QByteArray>(logged));
        QCOMPARE(db.value("SELECT count(*) FROM Niederlassung"), std::optional<QByteArray>(left));
        QCOMPARE(db.value("SELECT count(*) FROM v_all").has_value(), viewReads);
        if (rules) {
            QCOMPARE(db.value("PRAGMA trusted_schema"), std::optional<QByteArray>("0"));
            // Defensive: the schema cannot be written by hand.
            QVERIFY(db.exec("PRAGMA writable_schema = ON"));
            QVERIFY(!db.exec("UPDATE sqlite_master SET sql = sql WHERE name = 'v_all'"));
        }
    }
};

QTEST_GUILESS_MAIN(TestSqlCipherEngine)
#include "tst_sqlcipherengine.moc"
