/*
 * Checks the helpers that turn text from the telephone system into record lines. SplitEscaped cuts
 * text at the earliest of several delimiters unless a backslash comes first. QueueReceivedText
 * splits a received block, treats the column header as a line break, puts the date stamp and link
 * letter on each kept piece and pushes it onto a RecordQueueX. InsertLinkLetter and BuildDateStamp
 * are also tested on their own. A ManualClock fixes the date so every expected line can be written
 * out in full.
 */
#include "TestSupport.h"
#include "core/Clock.h"
#include "records/RecordLines.h"
#include "records/RecordQueue.h"

#include <QTest>

using namespace rufwerk;

namespace {

// Print lines in the telephone system's columns: code, blank, type, fields.
const QByteArray kIvin = "01 IVIN 10:15 001      00:01:23 123        0301234567          00:05";
// Outgoing counterpart of kIvin; with a letter other than blank it gets the letter in the same
// column.
const QByteArray kIvot = "02 IVOT 10:17 002      00:00:40 124        089765432           00:00";
// Same as kIvot except for the type IVOW, which InsertLinkLetter does not accept, so it is queued
// as an empty entry.
const QByteArray kIvow = "02 IVOW 10:17 002      00:00:40 124        089765432           00:00";
// The stamp BuildDateStamp makes for 5 March 2011 (dd.MM.yy), followed by the '*' that joins it to
// the print line; nine bytes long.
const QByteArray kStamp = "05.03.11*";

// Builds the queued form of a print line as QueueReceivedText should produce it for a link other
// than the main one.
QByteArray lettered(const QByteArray& printLine, char letter)
{
    QByteArray line = kStamp + printLine;
    // The stamp takes indexes 0-8 and the code "01" takes 9-10, so index 11 is the blank before
    // the type: "05.03.11*01 IVIN" becomes "05.03.11*01CIVIN" for 'C'.
    line[11] = letter;
    return line;
}

} // namespace

class TestRecordLines final : public QObject {
    Q_OBJECT
private slots:
    void splitEscaped_data();
    void splitEscaped();
    void queueReceivedText_data();
    void queueReceivedText();
    void insertLinkLetter_data();
    void insertLinkLetter();
    void buildDateStamp_data();
    void buildDateStamp();
    void headerIs75Characters();
};

void TestRecordLines::splitEscaped_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("pieces");

    QTest::newRow("CR LF cuts into two") << QByteArray("a\r\nb") << QList<QByteArray>{"a", "b"};
    // Splitting never returns an empty list; an empty input still yields one piece.
    QTest::newRow("empty text gives one empty piece") << QByteArray() << QList<QByteArray>{""};
    // Only the start of the whole text is stripped; a last piece that follows a delimiter keeps
    // its leading blanks, as a later row shows.
    QTest::newRow("leading blanks of the text go") << QByteArray("   a") << QList<QByteArray>{"a"};
    QTest::newRow("two delimiters in a row give an empty piece")
        << QByteArray("a--b") << QList<QByteArray>{"a", "", "b"};
    QTest::newRow("delimiter at start and end give empty pieces")
        << QByteArray("-a+") << QList<QByteArray>{"", "a", ""};
    QTest::newRow("backslash protects a minus") << QByteArray("a\\-b") << QList<QByteArray>{"a\\-b"};
    QTest::newRow("backslash protects a plus") << QByteArray("a\\+b-c") << QList<QByteArray>{"a\\+b", "c"};
    QTest::newRow("backslash protects CR LF") << QByteArray("a\\\r\nb") << QList<QByteArray>{"a\\\r\nb"};
    // Trailing blanks go from every piece that ends at a delimiter, but the piece after the last
    // delimiter is returned as is: "  b  " keeps both sides.
    QTest::newRow("pieces before a delimiter are trimmed, the last is not")
        << QByteArray(" a  -  b  ") << QList<QByteArray>{"a", "  b  "};
    // At each point the nearest delimiter of any kind cuts, so the order in the delimiter list
    // does not matter here.
    QTest::newRow("earliest delimiter wins")
        << QByteArray("a+b\r\nc-d") << QList<QByteArray>{"a", "b", "c", "d"};
    // Only the two-byte pair CR LF is a delimiter.
    QTest::newRow("lone CR and lone LF do not cut") << QByteArray("a\rb\nc") << QList<QByteArray>{"a\rb\nc"};
    // Trimming removes spaces only; tabs stay in the piece.
    QTest::newRow("tabs are not blanks") << QByteArray("\ta\t-b") << QList<QByteArray>{"\ta\t", "b"};
    // The length argument is needed, since the const char* constructor would stop at the NUL and
    // give "a".
    QTest::newRow("NUL bytes pass") << QByteArray("a\0b-c", 5)
                                    << QList<QByteArray>{QByteArray("a\0b", 3), "c"};
}

void TestRecordLines::splitEscaped()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<QByteArray>, pieces);
    // The same three delimiters as in the queue tests below, where a minus or plus inside a print
    // line also cuts it.
    QCOMPARE(SplitEscaped(text, {"\r\n", "-", "+"}), pieces);
}

void TestRecordLines::queueReceivedText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<char>("letter");
    QTest::addColumn<QList<QByteArray>>("queued");

    // The 75-character column header, which QueueReceivedText handles as a line break rather than
    // as text.
    const QByteArray header(kPrintHeader);

    // The trailing CR LF leaves an empty last piece, and empty pieces are not queued, so two
    // entries result.
    QTest::newRow("two lines from link 3 both get C, empty last piece dropped")
        << kIvin + "\r\n" + kIvot + "\r\n"
        << 'C' << QList<QByteArray>{lettered(kIvin, 'C'), lettered(kIvot, 'C')};
    // A blank letter leaves the stamped line unchanged, so the expected entry is just stamp plus
    // line.
    QTest::newRow("column header becomes a line break")
        << header + "\r\n" + kIvin << ' ' << QList<QByteArray>{kStamp + kIvin};
    // The header needs no CR LF around it to act as a cut.
    QTest::newRow("header glued to the line still cuts")
        << header + kIvin << 'B' << QList<QByteArray>{lettered(kIvin, 'B')};
    // Header matching is case-sensitive: the lower-case header is a piece of its own, has no known
    // type and is queued as an empty entry.
    QTest::newRow("header in other letter case is text")
        << header.toLower() + "\r\n" + kIvin << ' ' << QList<QByteArray>{QByteArray(), kStamp + kIvin};
    QTest::newRow("leading CR LF") << "\r\n" + kIvin << 'J' << QList<QByteArray>{lettered(kIvin, 'J')};
    // Pieces whose type InsertLinkLetter rejects are still queued, as empty entries, so the queue
    // count includes them.
    QTest::newRow("unknown type queues an empty entry") << kIvow + "\r\n"
                                                        << 'B' << QList<QByteArray>{QByteArray()};
    // Type matching is case-sensitive as well.
    QTest::newRow("lower-case type queues an empty entry")
        << QByteArray(kIvin).replace("IVIN", "ivin") + "\r\n"
        << ' ' << QList<QByteArray>{QByteArray()};
    // The minus cuts: the first piece loses its trailing blank, and the second piece, "0301234567
    // 00:05", has no type and becomes an empty entry.
    QTest::newRow("minus inside the fields cuts the line")
        << QByteArray("01 IVIN 10:15 001 -0301234567 00:05") << 'C'
        << QList<QByteArray>{"05.03.11*01CIVIN 10:15 001", QByteArray()};
    // The piece after the plus is "12345", five bytes, below the length limit shown in the next
    // two rows, so it is not queued.
    QTest::newRow("short tail after a plus is dropped")
        << QByteArray("01 IVIN 10:15 001 +12345") << ' ' << QList<QByteArray>{"05.03.11*01 IVIN 10:15 001"};
    // The escaped minus stays in the line, backslash included.
    QTest::newRow("backslash before the minus keeps one line")
        << QByteArray("01 IVIN 10:15 001 \\-0301234567 00:05") << 'C'
        << QList<QByteArray>{"05.03.11*01CIVIN 10:15 001 \\-0301234567 00:05"};
    // After trimming this piece is 8 bytes, and pieces of up to 8 bytes are dropped without a
    // trace.
    QTest::newRow("piece of 8 after trimming is dropped")
        << QByteArray("  12345678  \r\n") << ' ' << QList<QByteArray>{};
    // Nine bytes is enough to be queued, but with no type in place the entry is empty.
    QTest::newRow("piece of 9 is queued (as an empty entry)")
        << QByteArray("123456789\r\n") << ' ' << QList<QByteArray>{QByteArray()};
    // The leading blanks are stripped, so IVIN starts at index 0 instead of 3 and is no longer in
    // the type column.
    QTest::newRow("blanks at the start of the text shift the columns")
        << QByteArray("   IVIN 10:15 001 0301234567") << 'C' << QList<QByteArray>{QByteArray()};
    // Here the blanks survive because the line is the last piece, so IVIN stays at index 3 and
    // index 11 of the stamped line takes the letter.
    QTest::newRow("last line after a delimiter keeps its blanks")
        << QByteArray("123456789\r\n   IVIN 10:15 001 0301234567") << 'C'
        << QList<QByteArray>{QByteArray(), "05.03.11*  CIVIN 10:15 001 0301234567"};
    // Both pieces between and after the CR LF pairs are empty, so the queue stays empty.
    QTest::newRow("nothing but line breaks queues nothing")
        << QByteArray("\r\n\r\n") << ' ' << QList<QByteArray>{};
}

void TestRecordLines::queueReceivedText()
{
    QFETCH(QByteArray, text);
    QFETCH(char, letter);
    QFETCH(QList<QByteArray>, queued);

    // One second before midnight still stamps 5 March, matching kStamp.
    ManualClock clock(test::at(2011, 3, 5, 23, 59, 59));
    RecordQueueX queue;
    // A RecordQueueX ignores pushes until InitRecordQueue has run.
    queue.InitRecordQueue();
    QueueReceivedText(text, letter, queue, clock);
    // The count is checked apart from the snapshot because empty entries cannot be told from a
    // missing one by content.
    QCOMPARE(queue.RecordQueueCount(), queued.size());
    QCOMPARE(queue.snapshot(), queued);
}

void TestRecordLines::insertLinkLetter_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<char>("letter");
    QTest::addColumn<QByteArray>("expected");

    // Four-letter types and three-letter types with their trailing blank; each is matched as a
    // four-byte string.
    for (const char* type : {"IVIN", "PIN ", "ITRS", "IVOT", "POT ", "ALB "}) {
        // Stamp plus "01 " puts the type at index 12 and the blank to be replaced at index 11.
        const QByteArray line = "05.03.11*01 " + QByteArray(type) + " 10:15";
        QTest::addRow("type '%s' takes the letter", type)
            << line << 'D' << QByteArray(line).replace(11, 1, "D");
    }
    // The main link uses a blank letter, so the line comes back unchanged.
    QTest::newRow("main link keeps the blank")
        << QByteArray("05.03.11*01 IVIN x") << ' ' << QByteArray("05.03.11*01 IVIN x");
    // Every occurrence of a blank followed by a known type gets the letter, not only the one at
    // index 11.
    QTest::newRow("every blank-type occurrence is marked")
        << QByteArray("05.03.11*01 IVIN x IVIN") << 'E' << QByteArray("05.03.11*01EIVIN xEIVIN");
    // An empty result means the line has no accepted type.
    QTest::newRow("PIN without its trailing blank is no type")
        << QByteArray("05.03.11*01 PINX x") << 'B' << QByteArray();
    // The type is cut short, so nothing matches and the result is empty.
    QTest::newRow("short line") << QByteArray("05.03.11*01 IVI") << 'B' << QByteArray();
    QTest::newRow("empty line") << QByteArray() << 'B' << QByteArray();
}

void TestRecordLines::insertLinkLetter()
{
    QFETCH(QByteArray, line);
    QFETCH(char, letter);
    QFETCH(QByteArray, expected);
    QCOMPARE(InsertLinkLetter(line, letter), expected);
}

void TestRecordLines::buildDateStamp_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QByteArray>("stamp");
    // Day, month and two-digit year, each zero-filled, joined by dots.
    QTest::newRow("day and month zero-filled") << test::at(2011, 3, 5) << QByteArray("05.03.11");
    // The stamp depends on the date only; the time of day plays no part.
    QTest::newRow("last second of a year") << test::at(1999, 12, 31, 23, 59, 59) << QByteArray("31.12.99");
    // The year shows as its last two digits, so 2000 gives "00".
    QTest::newRow("year 2000") << test::at(2000, 1, 9) << QByteArray("09.01.00");
}

void TestRecordLines::buildDateStamp()
{
    QFETCH(QDateTime, now);
    QFETCH(QByteArray, stamp);
    ManualClock clock(now);
    QCOMPARE(BuildDateStamp(clock), stamp);
}

void TestRecordLines::headerIs75Characters()
{
    // qstrlen counts up to the first NUL and returns an unsigned value, hence the 75u.
    QCOMPARE(qstrlen(kPrintHeader), 75u);
}

QTEST_GUILESS_MAIN(TestRecordLines)
#include "tst_recordlines.moc"
