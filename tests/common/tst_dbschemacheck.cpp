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
    test::ProgramFolder m_folder;

    // A file of the programs made from its schema, with one row.
    [[nodiscard]] bool made(const ProgramFile& file) const
    {
        const QString path = m_folder.file(QString::fromLatin1(file.name));
        QFile::remove(path);
        const EmbeddedDb db(path, kPassword, file.schema);
        return db.create() && db.appendRow(file.table, file.columns, {"a", "b"});
    }

private slots:
    // Each kind of foreign object in each of the programs' files: every operation, the check
    // included, refuses the file with the message that names it, and no byte of it changes.
    void foreignObjectsRefuseTheFile_data()
    {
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
        QVERIFY(test::plantForeignObject(path, kPassword, file.table, kind, &shown));
        const QByteArray before = m_folder.read(QString::fromLatin1(file.name));
        const QString message =
            QStringLiteral("%1: holds what the programs do not make (%2); the file is not used")
                .arg(QString::fromLatin1(file.name), shown);

        const EmbeddedDb db(path, kPassword, file.schema);
        QString error;
        QCOMPARE(db.checkSchema(&error), EmbeddedDb::SchemaFit::HoldsForeignObjects);
        QCOMPARE(error, message);
        DbTable table;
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
            error.clear();
            QVERIFY(!operation(&error));
            QCOMPARE(error, message);
        }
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
        const QString shellMade = m_folder.file(QStringLiteral("mdb.bin"));
        QVERIFY(test::createMonthFileTemplate(shellMade, kPassword));
        QCOMPARE(EmbeddedDb(shellMade, kPassword, monthFileSchema()).checkSchema(),
                 EmbeddedDb::SchemaFit::Fits);

        QString error;
        QCOMPARE(EmbeddedDb(shellMade, "wrong", monthFileSchema()).checkSchema(&error),
                 EmbeddedDb::SchemaFit::Unreadable);
        QVERIFY2(error.contains(QStringLiteral("password")), qPrintable(error));
        QCOMPARE(EmbeddedDb(m_folder.file(QStringLiteral("none.mdb")), kPassword, monthFileSchema())
                     .checkSchema(&error),
                 EmbeddedDb::SchemaFit::Unreadable);
        QVERIFY(!QFile::exists(m_folder.file(QStringLiteral("none.mdb"))));
    }

    // The message names every object, on one line whatever names the file gives them, and stays
    // short however many there are.
    void messageNamesTheObjectsOnOneLine_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("listed");
        QTest::newRow("a trigger and a view")
            << QStringList{QStringLiteral(
                               "CREATE TRIGGER t_ins BEFORE DELETE ON Niederlassung BEGIN SELECT 1; END"),
                           QStringLiteral("CREATE VIEW v AS SELECT 1")}
            << QStringLiteral("trigger t_ins, view v");
        QTest::newRow("a name with a line break and a tab")
            << QStringList{QStringLiteral("CREATE TABLE \"x\nError: forged\tline\" (a)")}
            << QStringLiteral("table x?Error: forged?line");
        QTest::newRow("a long name is cut")
            << QStringList{QStringLiteral("CREATE TABLE %1 (a)").arg(QString(60, QLatin1Char('n')))}
            << QStringLiteral("table ") + QString(40, QLatin1Char('n')) + QStringLiteral("...");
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
        QVERIFY(EmbeddedDb(path, kPassword, stadatSchema()).create());
        QVERIFY(test::runWithoutRules(path, kPassword, statements));
        QString error;
        QCOMPARE(EmbeddedDb(path, kPassword, stadatSchema()).checkSchema(&error),
                 EmbeddedDb::SchemaFit::HoldsForeignObjects);
        QCOMPARE(error,
                 QStringLiteral("named.mdb: holds what the programs do not make (%1); the file is not used")
                     .arg(listed));
    }
};

QTEST_GUILESS_MAIN(TestDbSchemaCheck)
#include "tst_dbschemacheck.moc"
