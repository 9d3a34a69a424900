/*
 * Checks CollectComInput, which collects serial arrivals in a caller-owned buffer until a CR LF
 * has come and then says where the finished line goes. The list of ComStep values it returns
 * depends on the com mode and on whether the forward buffer is on: queue the line as received or
 * converted, send it to port 5000, add it as a forward-buffer row, or do nothing. The buffer is
 * emptied once a line is complete and kept under kComLineBufferLimit while no line end arrives.
 * The toString overload lets QCOMPARE print ComStep lists when they differ.
 */
#include "serial/ComArrival.h"
#include "serial/SiemensLines.h"

#include <QTest>

using namespace rufwerk;

namespace {

const QByteArray kIncoming = "01 PIN 10:15 ab   cd 012 00:01:23 220        0301234567\r\n";
// The form mode 1 sends to port 5000 for an incoming PIN line: the text between the time and the
// duration is laid out differently from kIncoming.
const QByteArray kIncomingMoved = "01 PIN 10:15 a 012       00:01:23 220        0301234567\r\n";
// An outgoing POT line, which mode 1 sends to port 5000 without change.
const QByteArray kOutgoing = "01 POT 10:15 ab   cd 012 00:01:23 220        0301234567\r\n";

QByteArray siemensIncoming()
{
    // An 80-column Siemens line, with fields placed at fixed 0-based offsets.
    QByteArray line(80, ' ');
    line.replace(8, 5, "10:15");
    line.replace(17, 3, "005");
    line.replace(21, 4, "2201");
    line.replace(30, 8, "00:01:23");
    line.replace(38, 10, "0301234567");
    // Index 75 holds the direction; the serial-link tests show that direction 1 is queued and
    // direction 3 is not.
    line.replace(75, 1, "1");
    return line + "\r\n";
}

} // namespace

namespace rufwerk {
// QTest finds this overload through the ComStep namespace and uses it to print a step as "target
// number: text".
char* toString(const ComStep& step)
{
    return QTest::toString(QByteArray::number(int(step.target)) + ": " + step.text);
}
} // namespace rufwerk

// Required before QList<ComStep> can be a QTest data column.
Q_DECLARE_METATYPE(QList<rufwerk::ComStep>)

class TestComArrival final : public QObject {
    Q_OBJECT
private slots:
    void completedLine_data();
    void completedLine();
    void waitsForCrLf();
    void textWithoutLineEndIsBounded();
};

void TestComArrival::completedLine_data()
{
    QTest::addColumn<QByteArray>("comMode");
    QTest::addColumn<bool>("bufferOn");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<ComStep>>("steps");

    const QByteArray siemens = siemensIncoming();
    // The queue gets the line as received, CR LF included; the moved form goes to port 5000.
    QTest::newRow("mode 1: queue as received, port 5000 the moved line")
        << QByteArray("1") << false << kIncoming
        << QList<ComStep>{{ComTarget::Queue, kIncoming}, {ComTarget::PbxForward, kIncomingMoved}};
    // With the buffer on, the port 5000 text is also added as a row, after it has been sent.
    QTest::newRow("mode 1 with buffer: the moved line is also the buffer row")
        << QByteArray("1") << true << kIncoming
        << QList<ComStep>{{ComTarget::Queue, kIncoming},
                          {ComTarget::PbxForward, kIncomingMoved},
                          {ComTarget::ForwardBuffer, kIncomingMoved}};
    QTest::newRow("mode 1: outgoing line unchanged on port 5000")
        << QByteArray("1") << false << kOutgoing
        << QList<ComStep>{{ComTarget::Queue, kOutgoing}, {ComTarget::PbxForward, kOutgoing}};
    // The mode text is read as a number, so blanks and a zero fraction still select mode 1.
    QTest::newRow("mode read as number: ' 1.0' is the own layout")
        << QByteArray(" 1.0") << false << kOutgoing
        << QList<ComStep>{{ComTarget::Queue, kOutgoing}, {ComTarget::PbxForward, kOutgoing}};
    // Mode 49 queues the ConvertSiemensLine form but sends the original text to port 5000.
    QTest::newRow("mode 49: converted line queued, Siemens text on port 5000")
        << QByteArray("49") << false << siemens
        << QList<ComStep>{{ComTarget::Queue, ConvertSiemensLine(siemens)}, {ComTarget::PbxForward, siemens}};
    // In mode 49 the buffer row comes before the send; QCOMPARE checks the order of steps too.
    QTest::newRow("mode 49 with buffer: the Siemens text is the buffer row")
        << QByteArray("49") << true << siemens
        << QList<ComStep>{{ComTarget::Queue, ConvertSiemensLine(siemens)},
                          {ComTarget::ForwardBuffer, siemens},
                          {ComTarget::PbxForward, siemens}};
    // The line is still completed, and the buffer emptied, but no steps result.
    QTest::newRow("mode 2: read and discarded") << QByteArray("2") << true << kIncoming << QList<ComStep>{};
    // Bytes after the first CR LF in the same arrival are not split off; they go along with the
    // line.
    QTest::newRow("text after the first CR LF goes along with the line")
        << QByteArray("1") << false << kOutgoing + "01 POT"
        << QList<ComStep>{{ComTarget::Queue, kOutgoing + "01 POT"},
                          {ComTarget::PbxForward, kOutgoing + "01 POT"}};
}

void TestComArrival::completedLine()
{
    QFETCH(QByteArray, comMode);
    QFETCH(bool, bufferOn);
    QFETCH(QByteArray, text);
    QFETCH(QList<ComStep>, steps);
    QByteArray buffer;
    const ComArrivalResult result = CollectComInput(buffer, text, comMode, bufferOn);
    QVERIFY(result.lineCompleted);
    QCOMPARE(result.steps, steps);
    // Whatever was collected has been handed on, so the next line starts from an empty buffer.
    QVERIFY(buffer.isEmpty());
}

void TestComArrival::waitsForCrLf()
{
    // A CR and an LF in separate arrivals still make the line end; a lone CR does not.
    QByteArray buffer;
    // kOutgoing without its CR LF.
    const QByteArray withoutEnd = kOutgoing.chopped(2);
    QVERIFY(CollectComInput(buffer, withoutEnd.left(40), "1", false).steps.isEmpty());
    // A CR at the end of an arrival is held; the buffer now lacks only the LF.
    QVERIFY(CollectComInput(buffer, withoutEnd.mid(40) + '\r', "1", false).steps.isEmpty());
    QCOMPARE(buffer, kOutgoing.chopped(1));
    // The LF on its own completes the line, and the steps carry the whole text, CR LF included.
    const ComArrivalResult done = CollectComInput(buffer, "\n", "1", false);
    QCOMPARE(done.steps.size(), 2);
    QCOMPARE(done.steps.at(0).text, kOutgoing);
}

void TestComArrival::textWithoutLineEndIsBounded()
{
    QByteArray buffer;
    const QByteArray noise(4096, 'x');
    qsizetype dropped = 0;
    for (int i = 0; i < 40; ++i) {
        const ComArrivalResult r = CollectComInput(buffer, noise, "1", false);
        QVERIFY(r.steps.isEmpty());
        // The buffer never grows past the limit, however much text without a line end arrives.
        QVERIFY(buffer.size() <= kComLineBufferLimit);
        dropped += r.droppedBytes;
    }
    // For 40 arrivals of 4096 bytes, bytes held plus bytes reported as dropped come to exactly
    // 163840.
    QCOMPARE(dropped + buffer.size(), 40 * noise.size()); // every byte is either held or counted as dropped
    QVERIFY(dropped > 0);

    // The next line end hands on what is held then, and a clean line after it is intact.
    QVERIFY(CollectComInput(buffer, "\r\n", "1", false).lineCompleted);
    const ComArrivalResult clean = CollectComInput(buffer, kOutgoing, "1", false);
    // In mode 1 the second step is the port 5000 send; value() gives an empty step instead of
    // failing if there are fewer steps.
    QCOMPARE(clean.steps.value(1).text, kOutgoing);
}

QTEST_GUILESS_MAIN(TestComArrival)
#include "tst_ComArrival.moc"
