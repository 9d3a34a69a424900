// Table Carrier of real "Carrier1.mdb" files: what a load lists, what is stored, and that the
// close-time rewrite is all or nothing.
#include "CarrierFixture.h"
#include "carrier/CarrierGrid.h"

#include <QFile>
#include <QTest>

using namespace rufwerk;
using test::CarrierFixture;

namespace {

// Reads a whole file for before/after comparisons; a file that cannot be opened gives an empty
// array, so a missing file compares equal to a missing file and to an empty one.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Collects column 1 of each grid row, the carrier name, in display order, so one comparison checks
// both which rows are listed and how they are sorted.
QStringList names(const CarrierGrid& grid)
{
    QStringList result;
    for (const CarrierGridRow& row : grid.rows)
        result << row[1];
    return result;
}

} // namespace

class TestCarrierTable final : public QObject {
    Q_OBJECT

private slots:
    // Five rows are seeded, one free, so the row total counts all five while only four names are
    // listed, sorted on the Vorwahl prefix: "01" first, then the three "0100" rows, then "0190".
    void loadListsNamedRowsSortedOnPrefix()
    {
        CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seed({{"Beta", "0190", "1", "2", "60", "1"},
                        {"", "0100", "9", "9", "9", "1"}, // free: not listed, still counted
                        {"alpha", "0100", "3", "", "30", "0"},
                        {"Gamma", "0100", "1", "1", "1", " 1"},
                        {"Delta", "01", "", "", "", ""}}));
        // Loads through CarrierTable, then builds the grid separately, so the filtering and
        // sorting checked below belong to BuildCarrierGrid.
        CarrierTableContent content;
        QString error;
        QVERIFY2(f.table().load(&content, &error), qPrintable(error));
        const CarrierGrid grid = BuildCarrierGrid(content);
        QCOMPARE(grid.rowTotal, 5);
        // Equal prefixes keep table order.
        QCOMPARE(names(grid), (QStringList{"Delta", "alpha", "Gamma", "Beta"}));
        // Column 0 holds the row number: alpha is the third table row, because the free row before
        // it still takes its number.
        QCOMPARE(grid.rows[1][0], QStringLiteral("3"));
        QCOMPARE(grid.rows[1][4], QString()); // empty Preis2 stays empty
        // Gamma's zone " 1" has a leading blank and still marks the row, while Delta's empty zone
        // leaves the cell empty.
        QCOMPARE(grid.rows[2][6], QStringLiteral("x"));
        QCOMPARE(grid.rows[3][6], QStringLiteral("x"));
        QCOMPARE(grid.rows[0][6], QString());
    }

    // Only a value that reads as the number one gives "x"; blanks and a decimal part are
    // tolerated, while zero, empty, other numbers and words give an empty cell.
    void zoneCell_data()
    {
        QTest::addColumn<QByteArray>("zone1");
        QTest::addColumn<QString>("cell");
        QTest::newRow("one is IP only") << QByteArray("1") << QStringLiteral("x");
        QTest::newRow("one with blanks and decimals") << QByteArray(" 1.0") << QStringLiteral("x");
        QTest::newRow("zero") << QByteArray("0") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("another number") << QByteArray("2") << QString();
        QTest::newRow("text") << QByteArray("ja") << QString();
    }
    void zoneCell()
    {
        QFETCH(QByteArray, zone1);
        QFETCH(QString, cell);
        QCOMPARE(rufwerk::zoneCell(zone1), cell);
    }

    // Texts with quotes, SQL wildcards and statement syntax, a long value, bytes above 127, an
    // empty value and surrounding blanks; each must come back exactly as written.
    void fieldsAreStoredExactly_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("quotes") << QByteArray("O'Neil \"Tel\"");
        QTest::newRow("percent and underscore") << QByteArray("100%_a");
        QTest::newRow("1024 characters") << QByteArray(1024, 'k');
        QTest::newRow("bytes above 127") << QByteArray("M\xfc\x6cler \x80 \xff");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blanks kept") << QByteArray("  a  ");
        QTest::newRow("statement text") << QByteArray("x'); DROP TABLE Carrier; --");
    }
    void fieldsAreStoredExactly()
    {
        QFETCH(QByteArray, text);
        CarrierFixture f;
        QVERIFY(f.ready());
        QString error;
        // The same text goes into several columns, so no column may trim, truncate or re-encode
        // it.
        const CarrierValues added{"N", text, text, text, text, "0"};
        QVERIFY2(f.table().add(added, &error), qPrintable(error));
        // Row number 1 is the row just added to the empty table; the update then moves the text
        // into other columns and leaves Preis2 empty.
        QVERIFY2(f.table().update(1, {text, "V", text, "", text, "1"}, &error), qPrintable(error));
        const auto rows = f.rows();
        QCOMPARE(rows.size(), 1);
        // mid(1) drops the lfdnr so only the six stored fields are compared.
        QCOMPARE(rows[0].mid(1), (QList<QByteArray>{text, "V", text, "", text, "1"}));
    }

    // Two listed and two free rows, rewritten with two rows and a total of four: the rows are
    // numbered 1 and 2 in the order given, and rows 3 and 4 are blanked in all six fields,
    // including the zone.
    void rewriteWritesDisplayOrderAndFreesTheRest()
    {
        CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seedCount(2, 2));
        QString error;
        QVERIFY2(f.table().rewrite({{"B", "2", "", "", "", "0"}, {"A", "1", "5", "6", "7", "1"}}, 4, &error),
                 qPrintable(error));
        const auto rows = f.rows();
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0], (QList<QByteArray>{"1", "B", "2", "", "", "", "0"}));
        QCOMPARE(rows[1], (QList<QByteArray>{"2", "A", "1", "5", "6", "7", "1"}));
        QCOMPARE(rows[2], (QList<QByteArray>{"3", "", "", "", "", "", ""}));
        QCOMPARE(rows[3], (QList<QByteArray>{"4", "", "", "", "", "", ""}));
    }

    // Each case breaks the file or the table after the list was loaded; the rewrite must leave
    // the file exactly as it was.
    void failedRewriteLeavesTheFileAsItWas_data()
    {
        // rowTotal is the count the rewrite is told the table holds; each case makes that count
        // disagree with the rows actually present.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<qint64>("rowTotal");
        QTest::newRow("a row number in the middle is missing")
            << QStringLiteral("DELETE FROM Carrier WHERE lfdnr = 3") << qint64(5);
        QTest::newRow("the last row number is missing")
            << QStringLiteral("DELETE FROM Carrier WHERE lfdnr = 5") << qint64(5);
        // No damage here; the table is intact with five rows, but the rewrite is told there are
        // six.
        QTest::newRow("more rows than the table holds") << QString() << qint64(6);
    }
    void failedRewriteLeavesTheFileAsItWas()
    {
        QFETCH(QString, damage);
        QFETCH(qint64, rowTotal);
        CarrierFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.seedCount(5));
        if (!damage.isEmpty())
            QVERIFY(f.db().execute(damage));
        // Taken after the damage, so the comparison covers only what the failed rewrite might have
        // done.
        const QByteArray before = fileBytes(f.dbPath());
        QString error;
        QVERIFY(
            !f.table().rewrite({{"Z", "9", "", "", "", "0"}, {"Y", "8", "", "", "", "0"}}, rowTotal, &error));
        // A failed rewrite must also say why, not just return false.
        QVERIFY(!error.isEmpty());
        QCOMPARE(fileBytes(f.dbPath()), before);
    }

    void unusableFileIsReportedAndNotCreated_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("missing file") << false << CarrierFixture::password();
        QTest::newRow("wrong password") << true << QByteArray("nope");
    }
    // With a missing file or a wrong password, load, add and rewrite must all fail with a message,
    // and the file must be neither created nor changed.
    void unusableFileIsReportedAndNotCreated()
    {
        QFETCH(bool, present);
        QFETCH(QByteArray, password);
        CarrierFixture f;
        QVERIFY(f.ready());
        if (!present)
            QVERIFY(QFile::remove(f.dbPath()));
        const QByteArray before = fileBytes(f.dbPath());
        const CarrierTable table(f.dbPath(), password);
        CarrierTableContent content;
        QString loadError, addError, rewriteError;
        QVERIFY(!table.load(&content, &loadError));
        QVERIFY(!table.add({"N", "", "", "", "", "0"}, &addError));
        // Even an empty rewrite with total 0 must fail, because the file itself cannot be used.
        QVERIFY(!table.rewrite({}, 0, &rewriteError));
        // The load message names the file, so a user can tell which file is at fault.
        QVERIFY(loadError.contains(QStringLiteral("Carrier1.mdb")));
        QVERIFY(!addError.isEmpty() && !rewriteError.isEmpty());
        QCOMPARE(QFile::exists(f.dbPath()), present);
        QCOMPARE(fileBytes(f.dbPath()), before);
    }

    // A width text is accepted only as exactly seven comma-separated values, with blanks allowed
    // around them; too few values, garbage, a negative value, an oversized value and empty text
    // are refused.
    void columnWidthsText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("seven widths") << QByteArray("1,140,210,105,105,70,66") << true;
        QTest::newRow("blanks around numbers") << QByteArray(" 1, 2 ,3,4,5,6,7") << true;
        QTest::newRow("six widths") << QByteArray("1,2,3,4,5,6") << false;
        QTest::newRow("garbled") << QByteArray("\xff\x01junk") << false;
        QTest::newRow("negative") << QByteArray("1,2,3,-4,5,6,7") << false;
        QTest::newRow("huge") << QByteArray("1,2,3,4,5,6,99999999") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void columnWidthsText()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        const auto widths = parseColumnWidths(text);
        QCOMPARE(widths.has_value(), accepted);
        // Formatting the parsed widths and parsing them again must give the same seven widths
        // back.
        if (accepted)
            QCOMPARE(parseColumnWidths(formatColumnWidths(*widths)), widths);
    }
};

// No GUI application is needed: these tests use only the table and the grid building.
QTEST_GUILESS_MAIN(TestCarrierTable)
#include "tst_carriertable.moc"
