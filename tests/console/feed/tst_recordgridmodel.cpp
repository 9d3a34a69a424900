#include "feed/RecordGridModel.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace rufwerk;

namespace {

RecordRow row(int n)
{
    return {QStringLiteral("line %1").arg(n), QStringLiteral("10:%1").arg(n % 60, 2, 10, QLatin1Char('0')),
            QStringLiteral("SMDR_%1").arg(n % 10 + 1)};
}

std::vector<RecordRow> rows(int from, int to)
{
    std::vector<RecordRow> out;
    for (int n = from; n <= to; ++n)
        out.push_back(row(n));
    return out;
}

} // namespace

class TestRecordGridModel final : public QObject {
    Q_OBJECT

private slots:
    // Rows come one at a time, in batches, or as a batch larger than the grid; afterwards the grid
    // shows the newest 4999 (or fewer) with the newest on top, and every signal the view gets is
    // consistent (the model tester fails the test otherwise).
    void newestOnTopAtMostMaxRows_data()
    {
        QTest::addColumn<QList<int>>("batchSizes");
        QTest::addColumn<int>("expectedRows");
        // The grid's limit as the users know it, not the model's own constant: a wrong constant
        // must fail here.
        const int max = 4999;
        QTest::newRow("first record") << QList<int>{1} << 1;
        QTest::newRow("5000th record removes the oldest, leaving 4999") << QList<int>{max - 1, 1, 1} << max;
        QTest::newRow("batches that pass the limit") << QList<int>{3000, 1500, 700, 1} << max;
        QTest::newRow("one batch larger than the grid keeps its newest rows") << QList<int>{12345} << max;
        QTest::newRow("full grid, then a batch of exactly the grid") << QList<int>{max, max} << max;
    }
    void newestOnTopAtMostMaxRows()
    {
        QFETCH(QList<int>, batchSizes);
        QFETCH(int, expectedRows);
        RecordGridModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        int last = 0;
        for (const int size : batchSizes) {
            model.addRows(rows(last + 1, last + size));
            last += size;
        }
        QCOMPARE(model.rowCount(), expectedRows);
        QCOMPARE(model.index(0, 0).data().toString(), row(last).data);
        QCOMPARE(model.index(0, 2).data().toString(), row(last).type);
        QCOMPARE(model.index(expectedRows - 1, 0).data().toString(), row(last - expectedRows + 1).data);
        QVERIFY(!model.index(expectedRows, 0).isValid());
    }

    void findRowByPrefixInTheColumn_data()
    {
        QTest::addColumn<QString>("searchText");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("expectedRow");
        // rows from the top: line 12 (SMDR_3), line 11 (SMDR_2), line 10 (SMDR_1)
        QTest::newRow("prefix of the record column") << QStringLiteral("line 11") << 0 << 1;
        QTest::newRow("prefix matches the newest first") << QStringLiteral("line 1") << 0 << 0;
        QTest::newRow("letter case not counted") << QStringLiteral("smdr_1") << 2 << 2;
        QTest::newRow("only the given column") << QStringLiteral("SMDR") << 0 << -1;
        QTest::newRow("a text inside the cell is no prefix") << QStringLiteral("11") << 0 << -1;
        QTest::newRow("empty search text finds nothing") << QString() << 0 << -1;
        QTest::newRow("column outside the grid") << QStringLiteral("line") << 3 << -1;
    }
    void findRowByPrefixInTheColumn()
    {
        QFETCH(QString, searchText);
        QFETCH(int, column);
        QFETCH(int, expectedRow);
        RecordGridModel model;
        model.addRows(rows(10, 12));
        QCOMPARE(model.findRow(searchText, column), expectedRow);
    }

    void captionsAreKept()
    {
        RecordGridModel model;
        const QStringList captions{QStringLiteral("TK Anlagen Daten"), QStringLiteral("Uhrzeit"),
                                   QStringLiteral("Typ")};
        for (int c = 0; c < 3; ++c)
            QVERIFY(model.setHeaderData(c, Qt::Horizontal, captions.at(c)));
        model.addRows(rows(1, 2));
        for (int c = 0; c < 3; ++c)
            QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), captions.at(c));
    }
};

QTEST_GUILESS_MAIN(TestRecordGridModel)
#include "tst_recordgridmodel.moc"
