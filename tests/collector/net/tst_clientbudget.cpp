/*
 * Checks that clientBoundFor turns an open-file limit into a client bound, and that a ClientBudget
 * refuses a take once every place is in use.
 */
#include "net/ClientBudget.h"

#include <QTest>

using namespace rufwerk;

class TestClientBudget final : public QObject {
    Q_OBJECT
private slots:
    // The bound leaves the reserve free whatever the limit, and at least half of the rest.
    void boundKeepsHandlesInReserve_data()
    {
        QTest::addColumn<quint64>("openFiles");
        QTest::addColumn<int>("bound");
        QTest::newRow("the unit's 65,536 handles: the cap, most handles stay free") << quint64(65536) << 2048;
        // The rows fit a reserve of 512: 1,024 less 512 leaves 512, and half of that is the bound
        // of 256.
        QTest::newRow("the usual soft limit of 1,024: a quarter") << quint64(1024) << 256;
        QTest::newRow("no more handles than the reserve: no client") << quint64(512) << 0;
        QTest::newRow("fewer handles than the reserve: no client, no overflow") << quint64(100) << 0;
        // All bits set stands for no limit; the bound still stops at the cap of 2048.
        QTest::newRow("no limit at all: the cap") << ~quint64{0} << 2048;
    }
    void boundKeepsHandlesInReserve()
    {
        QFETCH(quint64, openFiles);
        QFETCH(int, bound);
        QCOMPARE(clientBoundFor(openFiles), bound);
    }

    void aPlaceGivenBackTakesTheNextClient()
    {
        ClientBudget budget(2);
        QVERIFY(budget.take());
        QVERIFY(budget.take());
        QVERIFY(!budget.take());
        // The refused third take leaves the count at 2.
        QCOMPARE(budget.inUse(), 2);
        budget.giveBack();
        QVERIFY(budget.take());
        QVERIFY(!budget.take());
    }
};

QTEST_GUILESS_MAIN(TestClientBudget)
#include "tst_clientbudget.moc"
