/*
 * Feeds one ClientPace a row's looks in order, under a clock that moves only by hand, and then
 * checks two judgements: whether the client counts as reading, and whether it holds the source
 * back. Each row is a short history of one client, and the outcome turns on when its unsent bytes
 * first pass the high-water mark and how much it takes in each window after that.
 */
#include "TestSupport.h"
#include "core/Clock.h"
#include "net/ClientPace.h"

#include <QTest>
#include <vector>

using namespace rufwerk;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// One look at the client: after moving the clock by afterMs, it has unsent bytes waiting and has
// taken `taken` bytes in all.
struct Look {
    // Added to the clock rather than an absolute time: looks of 0, 10 and 990 fall at 0, 10 and
    // 1000 ms.
    qint64 afterMs = 0;
    qint64 unsent = 0;
    qint64 taken = 0;
};
using Looks = std::vector<Look>;

} // namespace

// Lets QTest carry a Looks vector in a data column.
Q_DECLARE_METATYPE(Looks)

class TestClientPace final : public QObject {
    Q_OBJECT
private slots:
    void judgement_data();
    void judgement();
};

// Limits of every row: high water 1 MiB, floor 1 MiB/s, window 1 s.
void TestClientPace::judgement_data()
{
    QTest::addColumn<Looks>("looks");
    QTest::addColumn<bool>("reading");
    QTest::addColumn<bool>("holds");

    QTest::newRow("caught up: holds nothing however long it takes nothing")
        << Looks{{0, 0, 0}, {60000, MiB, 0}} << true << false;
    QTest::newRow("behind when first seen: a window of grace")
        << Looks{{0, 3 * MiB, 0}, {1000, 3 * MiB, 0}} << true << true;
    QTest::newRow("stops reading: holds to the end of the window")
        << Looks{{0, 0, 0}, {10, 2 * MiB, 0}, {990, 2 * MiB, 0}} << true << true;
    // One millisecond more than the row above: the last look falls at 1001 ms, past a 1000 ms
    // window in which nothing was taken.
    QTest::newRow("stops reading: released just past the window")
        << Looks{{0, 0, 0}, {10, 2 * MiB, 0}, {991, 2 * MiB, 0}} << false << false;
    // The looks fall at 1000, 1990, 2980 and 3980 ms. Taking 1 MiB in each stretch of under a
    // second keeps it at the floor, and the last look, 1000 ms after the last take, is still
    // within the window.
    QTest::newRow("behind but at the floor: holds on, window after window") << Looks{{0, 0, 0},
                                                                                     {10, 2 * MiB, 0},
                                                                                     {990, 2 * MiB, MiB},
                                                                                     {990, 2 * MiB, 2 * MiB},
                                                                                     {990, 2 * MiB, 3 * MiB},
                                                                                     {1000, 2 * MiB, 3 * MiB}}
                                                                            << true << true;
    // By 1011 ms it has taken one byte less than the floor's 1 MiB, so it is released.
    QTest::newRow("behind and below the floor: released after a window")
        << Looks{{0, 0, 0}, {10, 2 * MiB, 0}, {500, 2 * MiB, MiB / 2}, {501, 2 * MiB, MiB - 1}} << false
        << false;
    QTest::newRow("took a floor's worth long ago, nothing since: released")
        << Looks{{0, 0, 0}, {10, 2 * MiB, 0}, {500, 2 * MiB, MiB}, {1001, 2 * MiB, MiB}} << false << false;
    // Released by 2010 ms, then 1 MiB taken in the next 300 ms brings its hold back.
    QTest::newRow("released, then reads again: holds again")
        << Looks{{0, 0, 0}, {10, 2 * MiB, 0}, {2000, 2 * MiB, 0}, {300, 2 * MiB, MiB}} << true << true;
    QTest::newRow("released, catches up: counts as reading, holds nothing")
        << Looks{{0, 0, 0}, {10, 2 * MiB, 0}, {2000, 2 * MiB, 0}, {300, 0, 2 * MiB}} << true << false;
    // Unsent bytes equal to the 1 MiB mark do not count as behind, even after 5 s; only more than
    // the mark does.
    QTest::newRow("exactly at the high-water mark is not behind")
        << Looks{{0, 0, 0}, {5000, MiB, 0}} << true << false;
}

void TestClientPace::judgement()
{
    QFETCH(Looks, looks);
    QFETCH(bool, reading);
    QFETCH(bool, holds);

    ManualClock clock(test::at(2011, 3, 5, 10, 0));
    ClientPace pace(PaceLimits{MiB, MiB, 1000});
    for (const Look& look : looks) {
        clock.advanceMs(look.afterMs);
        pace.observe(clock.steadyMs(), look.unsent, look.taken);
    }
    QCOMPARE(pace.isReading(), reading);
    QCOMPARE(pace.holdsSource(), holds);
}

QTEST_GUILESS_MAIN(TestClientPace)
#include "tst_clientpace.moc"
