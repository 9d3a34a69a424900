/*
 * Tests the two rewriters for exchange print lines. ConvertSiemensLine takes a line with fields at
 * fixed columns ending in CR LF and rebuilds it as an 83-byte line in another column layout, or as
 * 83 blanks when it cannot. MoveIncomingLineNumber shifts the line number of incoming lines from
 * columns 22-24 to 16-18. Inputs and expectations both come from placed(), which writes fields at
 * 1-based columns into blanks, so each row lists only the columns it cares about.
 */
#include "serial/SiemensLines.h"

#include <QTest>
#include <utility>

using namespace rufwerk;

namespace {

using Fields = QList<std::pair<int, QByteArray>>;

// A text of `length` blanks with each field written from its column (counted from 1).
QByteArray placed(int length, const Fields& fields)
{
    // Columns are 1-based, hence column - 1; left() trims anything a field pushed past length.
    QByteArray text(length, ' ');
    for (const auto& [column, value] : fields)
        text.replace(column - 1, value.size(), value);
    return text.left(length);
}

// Field values for an answered incoming call; each row copies them and changes only the field
// under test.
struct Siemens {
    QByteArray time = "10:15";
    QByteArray line = "005";
    QByteArray extension = "2201";
    QByteArray duration = "00:01:23";
    QByteArray number = "004930123456789   ";
    QByteArray charge = " 0,12";
    QByteArray direction = "1";
};

// A Siemens print line with its fields where the exchange prints them, ending in CR LF.
QByteArray siemensLine(const Siemens& s)
{
    return placed(80, {{1, "01.02.24"},
                       {9, s.time},
                       {18, s.line},
                       {22, s.extension},
                       {31, s.duration},
                       {39, s.number},
                       {70, s.charge},
                       {76, s.direction}}) +
           "\r\n";
}

QByteArray converted(const Fields& fields)
{
    // The expected converted line is 83 bytes, with CR LF, when present, at 82-83.
    return placed(83, fields);
}

} // namespace

class TestSiemensLines final : public QObject {
    Q_OBJECT
private slots:
    void convert_data();
    void convert();
    void moveIncomingLineNumber_data();
    void moveIncomingLineNumber();
};

void TestSiemensLines::convert_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    Siemens unanswered;
    unanswered.duration = "00:00:00";
    // Direction 1 becomes IVIN. A duration of 00:00:00 adds NO ANSWER at 72-80, and the four
    // characters from column 64 cover the last of the number's columns 47-64.
    QTest::newRow("incoming unanswered: IVIN, 0:03 over the number's last character, NO ANSWER")
        << siemensLine(unanswered)
        << converted({{1, "99 IVIN"},
                      {10, "10:15"},
                      {16, "005"},
                      {27, "00:00:00"},
                      {36, "220"},
                      {47, "004930123456789   "},
                      {64, "0:03"},
                      {72, "NO ANSWER"},
                      {82, "\r\n"}});

    Siemens answered;
    answered.number = "004930123456789012";
    // The 18-byte number would fill 47-64, but column 64 is overwritten, leaving 17 digits; the
    // input charge at 70 is not carried over for incoming calls.
    QTest::newRow("incoming answered: no NO ANSWER, charge not written, number's 18th character replaced")
        << siemensLine(answered)
        << converted({{1, "99 IVIN"},
                      {10, "10:15"},
                      {16, "005"},
                      {27, "00:01:23"},
                      {36, "220"},
                      {47, "00493012345678901"},
                      {64, "0:03"},
                      {82, "\r\n"}});

    Siemens outgoing;
    outgoing.direction = "2";
    outgoing.charge = "12,50";
    // Direction 2 becomes IVOT; the comma in 12,50 turns into a point and the five characters take
    // 66-70.
    QTest::newRow("outgoing five-character charge ends at column 70 with a point")
        << siemensLine(outgoing)
        << converted({{1, "99 IVOT"},
                      {10, "10:15"},
                      {16, "005"},
                      {27, "00:01:23"},
                      {36, "220"},
                      {47, "004930123456789   "},
                      {66, "12.50"},
                      {82, "\r\n"}});

    Siemens outgoingBlankCharge = outgoing;
    outgoingBlankCharge.charge = "     ";
    outgoingBlankCharge.duration = "00:00:00";
    // A blank charge is written as 0.00 at 67-70, and a zero duration adds nothing for outgoing
    // calls.
    QTest::newRow("outgoing blank charge becomes 0.00 at 67-70, never NO ANSWER")
        << siemensLine(outgoingBlankCharge)
        << converted({{1, "99 IVOT"},
                      {10, "10:15"},
                      {16, "005"},
                      {27, "00:00:00"},
                      {36, "220"},
                      {47, "004930123456789   "},
                      {67, "0.00"},
                      {82, "\r\n"}});

    Siemens otherDirection;
    otherDirection.direction = "3";
    // Direction 3, like a 60-byte line that stops before column 76, yields 83 blanks with no CR
    // LF.
    QTest::newRow("direction 3 gives 83 blanks without a line end")
        << siemensLine(otherDirection) << QByteArray(83, ' ');

    QTest::newRow("line too short to hold a direction gives 83 blanks")
        << siemensLine(Siemens{}).left(60) << QByteArray(83, ' ');

    Siemens lineSeven;
    lineSeven.line = " 7 ";
    // The line field is trimmed and, when numeric, zero-filled to three digits, so blank 7 blank
    // becomes 007.
    QTest::newRow("line number 7 between blanks is zero-filled to 007")
        << siemensLine(lineSeven)
        << converted({{1, "99 IVIN"},
                      {10, "10:15"},
                      {16, "007"},
                      {27, "00:01:23"},
                      {36, "220"},
                      {47, "004930123456789   "},
                      {64, "0:03"},
                      {82, "\r\n"}});

    Siemens lineText;
    lineText.line = "A1 ";
    QTest::newRow("line number that is no number stays as it stands")
        << siemensLine(lineText)
        << converted({{1, "99 IVIN"},
                      {10, "10:15"},
                      {16, "A1 "},
                      {27, "00:01:23"},
                      {36, "220"},
                      {47, "004930123456789   "},
                      {64, "0:03"},
                      {82, "\r\n"}});

    Siemens shortExtension;
    shortExtension.extension = " 42 ";
    // Trimming comes first, so blank 42 blank becomes 42 at 36-37 with column 38 left blank, where
    // 2201 was cut to 220.
    QTest::newRow("extension is trimmed before it is cut to three characters")
        << siemensLine(shortExtension)
        << converted({{1, "99 IVIN"},
                      {10, "10:15"},
                      {16, "005"},
                      {27, "00:01:23"},
                      {36, "42"},
                      {47, "004930123456789   "},
                      {64, "0:03"},
                      {82, "\r\n"}});
}

void TestSiemensLines::convert()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const QByteArray result = ConvertSiemensLine(input);
    QCOMPARE(result.size(), kConvertedLineLength);
    QCOMPARE(result, expected);
}

void TestSiemensLines::moveIncomingLineNumber_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    const auto ownLayout = [](const QByteArray& type) {
        // ownLayout sets markers X at 15 and Y at 25 and filler abcdef at 16-21 around line number
        // 012 at 22-24. networkLayout has 012 at 16-18 and blanks over the rest of 15-25.
        return placed(60, {{1, "01 "},
                           {4, type},
                           {9, "10:15"},
                           {15, "X"},
                           {16, "abcdef"},
                           {22, "012"},
                           {25, "Y"},
                           {27, "00:01:23"},
                           {36, "220"},
                           {47, "0301234567"}}) +
               "\r\n";
    };
    const auto networkLayout = [](const QByteArray& type) {
        return placed(60, {{1, "01 "},
                           {4, type},
                           {9, "10:15"},
                           {16, "012"},
                           {27, "00:01:23"},
                           {36, "220"},
                           {47, "0301234567"}}) +
               "\r\n";
    };

    QTest::newRow("PIN line: 012 moves from 22-24 to 16-18, rest of 15-25 blank")
        << ownLayout("PIN ") << networkLayout("PIN ");
    QTest::newRow("IVIN line is moved the same way") << ownLayout("IVIN") << networkLayout("IVIN");
    QTest::newRow("outgoing IVOT line comes back unchanged") << ownLayout("IVOT") << ownLayout("IVOT");
    QTest::newRow("POT line comes back unchanged") << ownLayout("POT ") << ownLayout("POT ");
    // The type is compared as four characters including the trailing blank, so PINX at 4-7 is left
    // alone.
    QTest::newRow("type is matched with its blank: PINX is not PIN ")
        << ownLayout("PINX") << ownLayout("PINX");

    // This line is 23 bytes: column 15 to the end is blanked, the 01 from 22-23 lands at 16-17,
    // and nothing is added to reach column 25.
    QTest::newRow("incoming line ending inside the field is blanked to its end, never lengthened")
        << QByteArray("01 PIN 10:15 XYabcdef01") << QByteArray("01 PIN 10:15 X 01      ");
}

void TestSiemensLines::moveIncomingLineNumber()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(MoveIncomingLineNumber(input), expected);
}

QTEST_GUILESS_MAIN(TestSiemensLines)
#include "tst_SiemensLines.moc"
