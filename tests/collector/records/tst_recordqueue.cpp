/*
 * Checks FIFOStack, a fixed-size ring of byte arrays, and RecordQueueX, the record queue built on
 * it. Scripts of pushes and pops are run against FIFOStack; after each step the count, the State
 * value (0 empty, 1 partly filled, 2 full) and the Head/Tail relation are checked. A long run
 * against a plain list checks order and overflow as the ring wraps many times. The RecordQueueX
 * tests cover its 11000-line capacity, the empty text returned when nothing is queued, the need to
 * call InitRecordQueue first, and snapshot.
 */
#include "records/FIFOStack.h"
#include "records/RecordQueue.h"

#include <QTest>

using namespace rufwerk;

// Lets FifoError be stored in a QVariant, which QTest data columns and comparisons may need.
Q_DECLARE_METATYPE(FifoError)

namespace {

// One step of a script run against a FIFOStack: push a text, or pop and expect a text or nothing.
struct Step {
    // Whether this step pushes text or pops and checks the result.
    enum Kind { Push, Pop } kind;
    QByteArray text;         // pushed, or expected from a pop
    bool expectValue = true; // pop: false means the no-value marker
    // What a Push step must return: None when stored, Overflow when the ring is full.
    FifoError pushResult = FifoError::None;
    // The Count expected after the step; script() also derives the expected State and Head/Tail
    // relation from it.
    qint16 countAfter = 0;
};

// Fields are set in declaration order: kind, text, expectValue, pushResult, countAfter.
Step push(const char* text, qint16 countAfter, FifoError result = FifoError::None)
{
    return {Step::Push, QByteArray(text), true, result, countAfter};
}
Step pop(const char* text, qint16 countAfter)
{
    return {Step::Pop, QByteArray(text), true, FifoError::None, countAfter};
}
Step popNothing(qint16 countAfter)
{
    // A pop that must find the ring empty and return no value at all.
    return {Step::Pop, {}, false, FifoError::None, countAfter};
}

} // namespace

// Required before QList<Step> can be a QTest data column.
Q_DECLARE_METATYPE(QList<Step>)

class TestRecordQueue final : public QObject {
    Q_OBJECT
private slots:
    void script_data();
    void script();
    void sizeRefused_data();
    void sizeRefused();
    void resizeEmpties();
    void stateAndCountAcrossWrap();
    void pushRecordLineDropsBeyondCapacity();
    void popRecordLineOnEmptyGivesEmptyText();
    void beforeInitNothingHappens();
    void emptyTextIsAnItem();
    void snapshotKeepsOrderAndItems();
};

void TestRecordQueue::script_data()
{
    QTest::addColumn<qint16>("size");
    QTest::addColumn<QList<Step>>("steps");

    // A refused push leaves the count at 3 and the stored items untouched, so the pops still
    // return a, b and c in order.
    QTest::newRow("size 3: fourth push overflows and keeps a b c")
        << qint16(3)
        << QList<Step>{push("a", 1), push("b", 2), push("c", 3), push("d", 3, FifoError::Overflow),
                       pop("a", 2),  pop("b", 1),  pop("c", 0),  popNothing(0)};
    // With size 3 the write position passes the end of the ring more than once; items must still
    // come out in push order, 1 to 6.
    QTest::newRow("alternating across the end of the ring keeps order")
        << qint16(3) << QList<Step>{push("1", 1), push("2", 2), pop("1", 1),  push("3", 2), push("4", 3),
                                    pop("2", 2),  push("5", 3), pop("3", 2),  pop("4", 1),  push("6", 2),
                                    pop("5", 1),  pop("6", 0),  popNothing(0)};
    // The smallest ring: one push already makes it full, State 2.
    QTest::newRow("size 1 is full after one push")
        << qint16(1)
        << QList<Step>{push("x", 1), push("y", 1, FifoError::Overflow), pop("x", 0), popNothing(0)};
    // An empty text is a stored item and pops as an empty value, while a pop on an empty ring
    // gives no value.
    QTest::newRow("empty text is stored and told apart from nothing")
        << qint16(2) << QList<Step>{push("", 1), pop("", 0), popNothing(0)};
    // Explicit lengths keep the NUL; CR, LF and NUL all come back byte for byte.
    QTest::newRow("bytes CR LF NUL kept")
        << qint16(2)
        << QList<Step>{{Step::Push, QByteArray("a\r\n\0b", 5), true, FifoError::None, 1},
                       {Step::Pop, QByteArray("a\r\n\0b", 5), true, FifoError::None, 0}};
}

void TestRecordQueue::script()
{
    QFETCH(qint16, size);
    QFETCH(QList<Step>, steps);
    FIFOStack stack;
    // Each script starts from an empty ring of the chosen size.
    QCOMPARE(stack.setSize(size), FifoError::None);
    int index = 0;
    for (const Step& step : steps) {
        // Step label shown in the failure message so a broken step can be found.
        const QByteArray where = "step " + QByteArray::number(index++);
        if (step.kind == Step::Push) {
            QVERIFY2(stack.Push(step.text) == step.pushResult, where.constData());
        } else {
            const std::optional<QByteArray> item = stack.Pop();
            QVERIFY2(item.has_value() == step.expectValue, where.constData());
            if (step.expectValue)
                QCOMPARE(*item, step.text);
        }
        QVERIFY2(stack.Count() == step.countAfter, where.constData());
        // For size 3, counts 0, 1, 2 and 3 give States 0, 1, 1 and 2.
        const qint32 expectedState = step.countAfter == 0 ? 0 : (step.countAfter == size ? 2 : 1);
        QVERIFY2(stack.State() == expectedState, where.constData());
        // Head and Tail meet both when the ring is empty and when it is full, so only State tells
        // those two cases apart.
        QVERIFY2((stack.Head() == stack.Tail()) == (expectedState != 1), where.constData());
    }
}

void TestRecordQueue::sizeRefused_data()
{
    QTest::addColumn<qint16>("newSize");
    // Sizes of zero or below are refused with InvalidArgument.
    QTest::newRow("zero") << qint16(0);
    QTest::newRow("minus one") << qint16(-1);
    QTest::newRow("most negative") << qint16(-32768);
}

void TestRecordQueue::sizeRefused()
{
    QFETCH(qint16, newSize);
    FIFOStack stack;
    QCOMPARE(stack.setSize(3), FifoError::None);
    QCOMPARE(stack.Push("a"), FifoError::None);
    // A refused size keeps the old size and contents: the pushed "a" is still there.
    QCOMPARE(stack.setSize(newSize), FifoError::InvalidArgument);
    QCOMPARE(stack.Size(), qint16(3));
    QCOMPARE(stack.Count(), qint16(1));
    QCOMPARE(stack.Pop(), std::optional<QByteArray>("a"));
}

void TestRecordQueue::resizeEmpties()
{
    FIFOStack stack;
    // A new FIFOStack starts with room for 100 items.
    QCOMPARE(stack.Size(), qint16(100));
    QCOMPARE(stack.Push("a"), FifoError::None);
    QCOMPARE(stack.Push("b"), FifoError::None);
    // An accepted size change discards all items.
    QCOMPARE(stack.setSize(5), FifoError::None);
    QCOMPARE(stack.Count(), qint16(0));
    QCOMPARE(stack.State(), 0);
    // After a resize both indexes go back to 1.
    QCOMPARE(stack.Head(), qint16(1));
    QCOMPARE(stack.Tail(), qint16(1));
    QCOMPARE(stack.Pop(), std::nullopt);
}

void TestRecordQueue::stateAndCountAcrossWrap()
{
    // Many rounds through a small ring: the count must follow a plain model at every step.
    FIFOStack stack;
    QCOMPARE(stack.setSize(7), FifoError::None);
    QList<QByteArray> model;
    int next = 0;
    for (int round = 0; round < 500; ++round) {
        // As 7919 mod 5 is 4, the residues run 0, 4, 3, 2, 1, so rounds go push, pop, pop, push,
        // push: a net gain of one per five rounds, which fills the ring of 7 and then keeps
        // hitting overflow.
        const bool doPush = (round * 7919) % 5 < 3; // a fixed, uneven pattern
        if (doPush) {
            const QByteArray item = QByteArray::number(next++);
            const FifoError result = stack.Push(item);
            // The model is full exactly when the ring of 7 is, so that push must be refused and
            // the model is left as is.
            if (model.size() == 7) {
                QCOMPARE(result, FifoError::Overflow);
            } else {
                QCOMPARE(result, FifoError::None);
                model.append(item);
            }
        } else {
            const std::optional<QByteArray> item = stack.Pop();
            if (model.isEmpty())
                QCOMPARE(item, std::nullopt);
            else
                QCOMPARE(item, std::optional<QByteArray>(model.takeFirst()));
        }
        // The count after every round must match the model's size.
        QCOMPARE(stack.Count(), qint16(model.size()));
    }
}

void TestRecordQueue::pushRecordLineDropsBeyondCapacity()
{
    RecordQueueX queue;
    queue.InitRecordQueue();
    // One more line than the queue holds; PushRecordLine gives no result, so the extra line is
    // lost without notice.
    for (int i = 0; i < 11001; ++i)
        queue.PushRecordLine(QByteArray::number(i));
    QCOMPARE(queue.RecordQueueCount(), 11000);
    // The oldest line comes out first.
    QCOMPARE(queue.PopRecordLine(), QByteArray("0"));
    QCOMPARE(queue.RecordQueueCount(), 10999);
    QByteArray last;
    while (queue.RecordQueueCount() > 0)
        last = queue.PopRecordLine();
    // The last line kept is the 11000th; the 11001st never entered the queue.
    QCOMPARE(last, QByteArray("10999")); // the 11001st line was dropped
}

void TestRecordQueue::popRecordLineOnEmptyGivesEmptyText()
{
    RecordQueueX queue;
    queue.InitRecordQueue();
    queue.PushRecordLine("x");
    QCOMPARE(queue.PopRecordLine(), QByteArray("x"));
    // An empty queue gives an empty text, which looks the same as a queued empty line, so callers
    // check RecordQueueCount first.
    QCOMPARE(queue.PopRecordLine(), QByteArray());
    QCOMPARE(queue.RecordQueueCount(), 0);
}

void TestRecordQueue::beforeInitNothingHappens()
{
    RecordQueueX queue;
    // A push before InitRecordQueue is lost.
    queue.PushRecordLine("lost");
    QCOMPARE(queue.RecordQueueCount(), 0);
    QCOMPARE(queue.PopRecordLine(), QByteArray());
    queue.InitRecordQueue();
    // Initialising afterwards starts with an empty queue, so the earlier push does not reappear.
    QCOMPARE(queue.PopRecordLine(), QByteArray());
}

void TestRecordQueue::emptyTextIsAnItem()
{
    RecordQueueX queue;
    queue.InitRecordQueue();
    queue.PushRecordLine("a");
    // An empty line is counted like any other.
    queue.PushRecordLine(QByteArray());
    QCOMPARE(queue.RecordQueueCount(), 2);
    QCOMPARE(queue.PopRecordLine(), QByteArray("a"));
    QCOMPARE(queue.RecordQueueCount(), 1);
    QCOMPARE(queue.PopRecordLine(), QByteArray());
    QCOMPARE(queue.RecordQueueCount(), 0);
}

void TestRecordQueue::snapshotKeepsOrderAndItems()
{
    RecordQueueX queue;
    queue.InitRecordQueue();
    queue.PushRecordLine("one");
    queue.PushRecordLine("");
    queue.PushRecordLine("three");
    (void)queue.PopRecordLine();
    queue.PushRecordLine("four");
    // The snapshot lists items oldest first, empty ones included.
    QCOMPARE(queue.snapshot(), (QList<QByteArray>{"", "three", "four"}));
    // Taking a snapshot leaves the items in the queue.
    QCOMPARE(queue.RecordQueueCount(), 3);
    QCOMPARE(queue.PopRecordLine(), QByteArray());
}

QTEST_GUILESS_MAIN(TestRecordQueue)
#include "tst_recordqueue.moc"
