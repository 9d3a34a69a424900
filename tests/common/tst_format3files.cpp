// Files written by the programs before (SQLCipher 3 format, the old engine) open unchanged with
// the engine linked today and their built-in passwords, and a file written today still opens in
// the old engine: the format is kept, never converted.
#include "DbSchemas.h"
#include "EmbeddedDb.h"
#include "HiddenValues.h"
#include "SqlCipherShell.h"
#include "TestSupport.h"

#include <QFile>
#include <QTest>

using namespace rufwerk;

namespace {

using Rows = QList<QList<QByteArray>>;

struct Fixture {
    QString name;
    QByteArray password;
    const DbSchema* schema;
    QString table;
    Rows rows; // every column but the key, in table order
};

QList<Fixture> fixtures()
{
    const HiddenValues hidden = HiddenValues::build();
    return {
        {QStringLiteral("stadat.mdb"),
         hidden.StadatDbPassword,
         &stadatSchema(),
         QStringLiteral("Niederlassung"),
         {{"Z\xfcrich", "10.1.1.1", "9100", "1"}, {"Bern", "10.1.1.2", "9101", "0"}}},
        {QStringLiteral("Carrier1.mdb"),
         hidden.CarrierDbPassword,
         &carrierSchema(),
         QStringLiteral("Carrier"),
         {{"Fernnetz", "0049", "0,12", "0,06", "60", "D"}}},
        {QStringLiteral("mdb.bin"), hidden.MonthFileDbPassword, &monthFileSchema(), QStringLiteral("tk"), {}},
        {QStringLiteral("122026tk.mdb"),
         hidden.MonthFileDbPassword,
         &monthFileSchema(),
         QStringLiteral("tk"),
         {{"17.12.26", "08:15:02", "00:01:23", "201", "0301234567", "1", "2", "M\xfcller"}}},
    };
}

// How many leading columns are the key the database gives (none in table tk).
qsizetype keyColumns(const DbTable& table)
{
    const QString first = table.columns.value(0);
    return first == QLatin1String("id") || first == QLatin1String("lfdnr") ? 1 : 0;
}

Rows plainRows(const DbTable& table)
{
    Rows rows;
    for (const QList<QByteArray>& row : table.rows)
        rows << row.mid(keyColumns(table));
    return rows;
}

void addFixtureRows()
{
    QTest::addColumn<int>("index");
    const QList<Fixture> all = fixtures();
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(qPrintable(all[i].name)) << i;
}

} // namespace

class TestFormat3Files final : public QObject {
    Q_OBJECT

private:
    test::ProgramFolder m_folder;

    // A copy of the checked-in file: the tests never touch the original.
    [[nodiscard]] QString copied(const Fixture& fixture) const
    {
        const QString path = m_folder.file(fixture.name);
        QFile::remove(path);
        return QFile::copy(QStringLiteral(RUFWERK_FORMAT3_FIXTURES "/") + fixture.name, path) ? path
                                                                                              : QString();
    }

private slots:
    // Each file fits its schema and shows its rows, and reading it changes no byte of it.
    void opensUnchangedWithItsPassword_data() { addFixtureRows(); }
    void opensUnchangedWithItsPassword()
    {
        QFETCH(int, index);
        const Fixture fixture = fixtures().at(index);
        const QString path = copied(fixture);
        QVERIFY(!path.isEmpty());
        const QByteArray before = m_folder.read(fixture.name);
        const EmbeddedDb db(path, fixture.password, *fixture.schema);
        QString error;
        QCOMPARE(db.checkSchema(&error), EmbeddedDb::SchemaFit::Fits);
        DbTable table;
        QVERIFY2(db.readTable(fixture.table, &table, &error), qPrintable(error));
        QCOMPARE(plainRows(table), fixture.rows);
        QCOMPARE(m_folder.read(fixture.name), before);
    }

    // After a row written with today's engine the old engine still opens the file with the same
    // password and shows the old rows and the new one.
    void writtenFileOpensInTheOldEngine_data() { addFixtureRows(); }
    void writtenFileOpensInTheOldEngine()
    {
        QFETCH(int, index);
        const Fixture fixture = fixtures().at(index);
        QVERIFY2(QFile::exists(test::kOldEngineShell),
                 "Debian's sqlcipher shell is missing: run scripts/setup");
        const QString path = copied(fixture);
        QVERIFY(!path.isEmpty());
        const EmbeddedDb db(path, fixture.password, *fixture.schema);
        DbTable table;
        QVERIFY(db.readTable(fixture.table, &table));
        const QStringList columns = table.columns.mid(keyColumns(table));
        QList<QByteArray> added;
        for (qsizetype c = 0; c < columns.size(); ++c)
            added << "neu " + QByteArray::number(c) + " \xe4";
        QString error;
        QVERIFY2(db.appendRow(fixture.table, columns, added, &error), qPrintable(error));

        const test::ShellResult shown =
            test::runSqlCipher(path, fixture.password,
                               ".separator \"\\t\"\nSELECT " + columns.join(QLatin1Char(',')).toUtf8() +
                                   " FROM " + fixture.table.toUtf8() + " ORDER BY rowid;",
                               test::kOldEngineShell);
        QVERIFY2(shown.ok, shown.errors.constData());
        QByteArray expected;
        for (const QList<QByteArray>& row : fixture.rows + Rows{added}) {
            QByteArrayList utf8;
            for (const QByteArray& value : row)
                utf8 << QString::fromLatin1(value).toUtf8();
            expected += utf8.join('\t') + '\n';
        }
        QCOMPARE(shown.output, expected);
    }
};

QTEST_GUILESS_MAIN(TestFormat3Files)
#include "tst_format3files.moc"
