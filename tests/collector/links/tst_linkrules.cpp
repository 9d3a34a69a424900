/*
 * Unit-tests the text rules the links apply: which host texts count as configured, how a port text
 * becomes a port number, the adaptation that blanks characters 66 to 70 when character 68 is a
 * dot, and the LineAssembler that gathers arrivals into whole lines. The assembler tests push
 * arrivals through run, which collects each non-empty feed result and, if asked, the flush at the
 * end. Several tests hand the same bytes to two assemblers in different ways (whole versus byte by
 * byte, feed versus skip) and expect equal output and equal held text, so how the input is split
 * must never change the result.
 */
#include "links/LineAssembler.h"
#include "links/LinkRules.h"

#include <QTest>
#include <optional>

using namespace rufwerk;

// Lets QTest data columns carry an optional port; the empty optional is the expected result for a
// text that is not applied.
Q_DECLARE_METATYPE(std::optional<qint32>)

namespace {

// Every text the assembler hands on, one after another, as the record cutting would get them.
QList<QByteArray> run(LineAssembler& assembler, const QList<QByteArray>& arrivals, bool flushAtEnd)
{
    QList<QByteArray> out;
    for (const QByteArray& arrival : arrivals) {
        // feed returns only what is ready to hand on; an empty result means the arrival is held,
        // so it is not counted as a piece.
        const QByteArray now = assembler.feed(arrival);
        if (!now.isEmpty())
            out << now;
    }
    if (flushAtEnd) {
        // flush stands for the end of the wait for a line end: whatever is still held goes out
        // without one.
        const QByteArray rest = assembler.flush();
        if (!rest.isEmpty())
            out << rest;
    }
    return out;
}

// A complete incoming-call line whose 68th character is not a dot, so the adaptation leaves it
// alone.
const QByteArray kLine1 = "01 IVIN 10:15  001       00:01:23  21        0301234567          0:05";
// An outgoing call whose "Ruf/Sum." field ends at column 70 with "12.34": the dot is character 68.
const QByteArray kLine2 =
    QByteArray("02 IVOT 10:16  002       00:00:42  22        0891234567").leftJustified(65, ' ') +
    "12.34  4711";

} // namespace

// Each data row below states one rule; the test slot applies the function once and compares.
class TestLinkRules final : public QObject {
    Q_OBJECT

private slots:
    void configuredHost_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("configured");
        QTest::newRow("dotted address") << QByteArray("192.168.0.5") << true;
        QTest::newRow("loopback address") << QByteArray("127.0.0.1") << true;
        QTest::newRow("blanks before the address") << QByteArray("  10.0.0.7") << true;
        QTest::newRow("deleted row 0.0.0.0") << QByteArray("0.0.0.0") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("host name reads as 0") << QByteArray("pbx.example") << false;
        QTest::newRow("leading zero then digits still counts") << QByteArray("010.1.1.1") << true;
        QTest::newRow("0.5 is not 0") << QByteArray("0.5.0.0") << true;
    }
    void configuredHost()
    {
        QFETCH(QByteArray, host);
        QFETCH(bool, configured);
        QCOMPARE(isConfiguredHost(host), configured);
    }

    // Accepted are whole numbers from 0 to 65535 with blanks around them; every other text gives
    // the empty optional. 4294967297 is 2^32 + 1, which would become 1 if cut to 32 bits, so it
    // checks the range test is made before any narrowing.
    void portText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::optional<qint32>>("port");
        QTest::newRow("plain port") << QByteArray("9100") << std::optional<qint32>(9100);
        QTest::newRow("blanks around") << QByteArray(" 9100 ") << std::optional<qint32>(9100);
        QTest::newRow("zero is a number (attempt fails later)")
            << QByteArray("0") << std::optional<qint32>(0);
        QTest::newRow("highest port") << QByteArray("65535") << std::optional<qint32>(65535);
        QTest::newRow("empty is not applied") << QByteArray() << std::optional<qint32>();
        QTest::newRow("letters are not applied") << QByteArray("abc") << std::optional<qint32>();
        QTest::newRow("trailing letters are not applied") << QByteArray("9100x") << std::optional<qint32>();
        QTest::newRow("fraction is no whole number") << QByteArray("9100.5") << std::optional<qint32>();
        QTest::newRow("negative is not applied") << QByteArray("-1") << std::optional<qint32>();
        QTest::newRow("beyond the port range") << QByteArray("65536") << std::optional<qint32>();
        QTest::newRow("huge number does not wrap") << QByteArray("4294967297") << std::optional<qint32>();
    }
    void portText()
    {
        QFETCH(QByteArray, text);
        QFETCH(std::optional<qint32>, port);
        QCOMPARE(portFromText(text), port);
    }

    void pelvanto_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QByteArray>("expected");

        // Index 67 is character 68; replace(65, 5, ...) then blanks characters 66 to 70.
        QByteArray dot80 = QByteArray(80, 'x');
        dot80[67] = '.';
        QByteArray dot80Adapted = dot80;
        dot80Adapted.replace(65, 5, "     ");
        QTest::newRow("80 characters, dot at 68: 66 to 70 blanked") << dot80 << true << dot80Adapted;
        QTest::newRow("adaptation off: unchanged") << dot80 << false << dot80;

        QByteArray noDot = QByteArray(80, 'x');
        QTest::newRow("other character at 68: unchanged") << noDot << true << noDot;
        // Sixty-seven dots: there is no character 68 at all, so nothing is blanked although the
        // chunk is full of dots.
        QTest::newRow("shorter than 68: unchanged") << QByteArray(67, '.') << true << QByteArray(67, '.');

        QByteArray dot69 = QByteArray(69, 'x');
        dot69[67] = '.';
        QByteArray dot69Adapted = dot69;
        // A 69-character chunk only has characters 66 to 69, so four blanks and not five; the
        // chunk never grows.
        dot69Adapted.replace(65, 4, "    ");
        QTest::newRow("69 characters: 66 to 69 blanked, length kept") << dot69 << true << dot69Adapted;

        QByteArray dot68 = QByteArray(68, 'y');
        dot68[67] = '.';
        QTest::newRow("68 characters: 66 to 68 blanked") << dot68 << true << QByteArray(65, 'y') + "   ";

        // Only the chunk's own 68th character counts: the second line of the chunk is not touched.
        const QByteArray twoLines = kLine1 + "\r\n" + kLine2 + "\r\n";
        QTest::newRow("dot only in the second line: unchanged") << twoLines << true << twoLines;
    }
    void pelvanto()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(bool, on);
        QFETCH(QByteArray, expected);
        const QByteArray adapted = PelvantoAdapt(chunk, on);
        QCOMPARE(adapted, expected);
        // Whatever is blanked, the adapted chunk keeps the length of the original.
        QCOMPARE(adapted.size(), chunk.size());
    }

    void assembler_data()
    {
        QTest::addColumn<QList<QByteArray>>("arrivals");
        QTest::addColumn<bool>("flushAtEnd");
        QTest::addColumn<QList<QByteArray>>("handedOn");

        const QByteArray l1 = kLine1 + "\r\n";
        const QByteArray l2 = kLine2 + "\r\n";
        // An arrival that ends with a line end is passed on as one piece even when it holds two
        // lines; it is not split per line.
        QTest::newRow("arrival ending with a line end passes as received")
            << QList<QByteArray>{l1 + l2} << false << QList<QByteArray>{l1 + l2};
        QTest::newRow("line split in two arrivals is handed on whole")
            << QList<QByteArray>{kLine1.left(30), kLine1.mid(30) + "\r\n"} << false << QList<QByteArray>{l1};
        // A CR at the end of an arrival is not yet a line end, so the first line is held until the
        // LF comes and then goes out together with the second line.
        QTest::newRow("CR and LF in different arrivals")
            << QList<QByteArray>{kLine1 + "\r", "\n" + l2} << false << QList<QByteArray>{l1 + l2};
        QTest::newRow("whole line then part: part waits for the next arrival")
            << QList<QByteArray>{l1 + kLine2.left(10), kLine2.mid(10) + "\r\n"} << false
            << QList<QByteArray>{l1, l2};
        QTest::newRow("last line without line end is handed on when the wait is over")
            << QList<QByteArray>{l1 + kLine2} << true << QList<QByteArray>{l1, kLine2};
        // The first arrival has no line end and is held; the CR LF at the start of the next one
        // completes it, and kLine2 stays held until the flush.
        QTest::newRow("system that ends lines at the start of the next one")
            << QList<QByteArray>{kLine1, "\r\n" + kLine2} << true << QList<QByteArray>{l1, kLine2};
        // A backslash right before CR LF protects it, so "abc\\\r\ndef" stays held whole until
        // "ghi\r\n" brings a real line end.
        QTest::newRow("CR LF behind a backslash does not end a line")
            << QList<QByteArray>{"abc\\\r\ndef", "ghi\r\n"} << false
            << QList<QByteArray>{"abc\\\r\ndefghi\r\n"};
        QTest::newRow("column header without line end is held with its line")
            << QList<QByteArray>{QByteArray("E/A   Zeit  Leitung"), QByteArray("     Dauer\r\n")} << false
            << QList<QByteArray>{"E/A   Zeit  Leitung     Dauer\r\n"};
        QTest::newRow("nothing held: flush hands on nothing")
            << QList<QByteArray>{l1} << true << QList<QByteArray>{l1};
    }
    void assembler()
    {
        QFETCH(QList<QByteArray>, arrivals);
        QFETCH(bool, flushAtEnd);
        QFETCH(QList<QByteArray>, handedOn);
        LineAssembler assembler;
        QCOMPARE(run(assembler, arrivals, flushAtEnd), handedOn);
    }

    // Wherever the network cuts two lines, the text handed on is the same as if they came in one piece.
    void assemblerSplitAtEveryPosition()
    {
        const QByteArray text = kLine1 + "\r\n" + kLine2 + "\r\n";
        // Every first cut from 0 to the full length is tried; the second cut steps by 7 to keep
        // the number of runs down while still crossing both line ends.
        for (qsizetype cut = 0; cut <= text.size(); ++cut) {
            for (qsizetype cut2 = cut; cut2 <= text.size(); cut2 += 7) {
                LineAssembler assembler;
                const QList<QByteArray> out =
                    run(assembler, {text.left(cut), text.mid(cut, cut2 - cut), text.mid(cut2)}, false);
                // The pieces joined must give the text back unchanged, and every piece must end
                // with CR LF, so no line is ever split across two pieces.
                QVERIFY2(out.join() == text,
                         qPrintable(QStringLiteral("cut at %1 and %2").arg(cut).arg(cut2)));
                for (const QByteArray& piece : out)
                    QVERIFY2(piece.endsWith("\r\n"),
                             qPrintable(QStringLiteral("broken line at %1").arg(cut)));
                // The text ends with a line end, so nothing may stay held after any split.
                QVERIFY(assembler.held().isEmpty());
            }
        }
    }

    // Only the new bytes of an arrival are searched for a line end: a text trickling in one byte at
    // a time is cut where the same text in one arrival is, protected line ends included.
    void assemblerOneByteAtATime_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("two lines and a part") << kLine1 + "\r\n" + kLine2 + "\r\n" + kLine1.left(9);
        QTest::newRow("protected line ends, an empty line and a backslash alone")
            << QByteArray("a\\\r\nb\r\n\\\r\n\r\n\\x\r\n\\");
    }
    void assemblerOneByteAtATime()
    {
        QFETCH(QByteArray, text);
        LineAssembler whole;
        LineAssembler trickled;
        QByteArray handedOn;
        // One byte per arrival: a protected line end has its backslash and CR in earlier arrivals,
        // which the assembler must remember.
        for (const char byte : text)
            handedOn += trickled.feed(QByteArray(1, byte));
        QCOMPARE(handedOn, whole.feed(text));
        // Equal output alone is not enough: both must also hold the same unfinished tail.
        QCOMPARE(trickled.held(), whole.held());
    }

    // While the record queue refuses lines the assembler only skips them: wherever that stops, the
    // next lines are cut exactly as if every arrival had been fed.
    void skippingKeepsWhatFeedingKeeps_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("two lines") << kLine1 + "\r\n" + kLine2 + "\r\n";
        QTest::newRow("protected line end and a line without end")
            << QByteArray("abc\\\r\ndef\r\n") + kLine1 + "\r\n" + kLine2;
        // A run longer than kMaxHeld checks that skip gives up held bytes at the bound exactly as
        // feed does.
        QTest::newRow("run without line end beyond the bound")
            << QByteArray(LineAssembler::kMaxHeld + 10, 'x') + "\r\n" + kLine1 + "\r\n";
    }
    void skippingKeepsWhatFeedingKeeps()
    {
        QFETCH(QByteArray, text);
        // The long row is cut every 997 bytes to keep the runs few; short rows are cut at every
        // byte.
        const qsizetype step = text.size() > 1000 ? 997 : 1;
        for (qsizetype cut = 0; cut <= text.size(); cut += step) {
            LineAssembler fed;
            LineAssembler skipped;
            // The first cut bytes are split into two halves so that skip, like feed, sees two
            // calls; a cut at 7 gives pieces of 3 and 4 bytes.
            const QByteArray first = text.left(cut / 2);
            const QByteArray second = text.mid(cut / 2, cut - cut / 2);
            (void)fed.feed(first);
            skipped.skip(first);
            (void)fed.feed(second);
            skipped.skip(second);
            // After skipping, the held text must match what feeding kept, or the next line would
            // be cut at another place.
            QVERIFY2(fed.held() == skipped.held(), qPrintable(QStringLiteral("cut at %1").arg(cut)));
            // From here on both assemblers get identical input, so their output and their flush
            // must agree.
            QCOMPARE(skipped.feed(text.mid(cut)), fed.feed(text.mid(cut)));
            QCOMPARE(skipped.flush(), fed.flush());
        }
    }

    void assemblerHoldsNoMoreThanTheBound_data()
    {
        QTest::addColumn<qsizetype>("chunk");
        QTest::newRow("1 MiB in one arrival") << qsizetype(1024 * 1024);
        QTest::newRow("1 MiB in 1500-byte arrivals") << qsizetype(1500);
    }
    void assemblerHoldsNoMoreThanTheBound()
    {
        QFETCH(qsizetype, chunk);
        const QByteArray junk(1024 * 1024, '\0');
        LineAssembler assembler;
        qsizetype handedOn = 0;
        for (qsizetype at = 0; at < junk.size(); at += chunk) {
            handedOn += assembler.feed(junk.mid(at, chunk)).size();
            // A megabyte with no line end must never make the held text grow past kMaxHeld,
            // whatever the arrival size.
            QVERIFY(assembler.held().size() <= LineAssembler::kMaxHeld);
        }
        // Nothing is dropped: every byte is either handed on or still held.
        QCOMPARE(handedOn + assembler.held().size(), junk.size());
        // The next good line after the junk is handed on with a line end of its own.
        const QByteArray after = assembler.feed("\r\n" + kLine1 + "\r\n");
        QVERIFY(after.endsWith("\r\n" + kLine1 + "\r\n"));
        QVERIFY(assembler.held().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLinkRules)
#include "tst_linkrules.moc"
