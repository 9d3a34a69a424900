/*
 * Checks record-line parsing and the text forms it produces: day fractions as clock text, numbers
 * in invariant, comma and locale form, signed whole numbers, the fields ParseRecordLine fills for
 * each type and com mode, the lines it refuses, and the in-place layout rewrite of
 * NormaliseLineLayout. Nearly every check is data-driven: a _data slot adds named rows and the
 * slot of the same name fetches one row per run. Lines are built by column with recordLine,
 * typicalLine and networkLine, and the field helper turns a field name into the matching slot of a
 * parsed record.
 */
#include "RecordLineBuilder.h"
#include "TestSupport.h"
#include "pump/RecordParse.h"
#include "pump/TextForms.h"

#include <QLocale>
#include <QtTest>

using namespace rufwerk;
using rufwerk::test::at;
using rufwerk::test::recordLine;
using rufwerk::test::typicalLine;

namespace {

// A field of a parsed record by name: "daten1".."daten8" or "e1".."e50".
QByteArray field(const ParsedRecord& record, const QString& name)
{
    // Names count daten from 1 but the list from 0, so "daten3" reads index 2; elements are read
    // at their own number, so "e16" reads index 16 and index 0 exists but is never named.
    if (name.startsWith(QLatin1String("daten")))
        return record.access.daten.at(name.mid(5).toInt() - 1);
    return record.sql.element.at(name.mid(1).toInt());
}

// A network-layout line: the line number 017 at columns 25 to 27, something else at 28 to 34.
QByteArray networkLine(const QByteArray& type)
{
    // Column 28 gets "AB", then "XYZ987" overwrites from 29, leaving 'A' at 28 and X, Y, Z, 9, 8,
    // 7 at 29 to 34; so columns 31 to 33 hold "Z98".
    return recordLine({{1, "01.12.10*"},
                       {10, "01"},
                       {13, type},
                       {19, "10:30"},
                       {25, "017"},
                       {28, "AB"},
                       {29, "XYZ987"},
                       {36, "00:03:00"},
                       {45, "    4711"},
                       {56, "0301234567"},
                       {73, "0:20"}});
}

} // namespace

class TestRecordParse final : public QObject {
    Q_OBJECT
private slots:
    void timeText_data();
    void timeText();
    void numberText_data();
    void numberText();
    void regionalNumberFollowsTheProcessLocale();
    void signedWholeNumberText_data();
    void signedWholeNumberText();
    void fields_data();
    void fields();
    void notStored_data();
    void notStored();
    void typeSpecificElementsStayEmptyForOtherTypes_data();
    void typeSpecificElementsStayEmptyForOtherTypes();
    void normalisationKeepsTheLineLength_data();
    void normalisationKeepsTheLineLength();
};

// The serial is days; only the fraction counts, rounded to whole seconds. A negative value shows
// the clock time of its size: -0.25 is 6 hours, so "06:00:00". 86399.7 seconds rounds to 86400 and
// wraps to "00:00:00".
void TestRecordParse::timeText_data()
{
    QTest::addColumn<double>("serial");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("midnight") << 0.0 << QByteArray("00:00:00");
    QTest::newRow("noon") << 0.5 << QByteArray("12:00:00");
    QTest::newRow("date part is ignored") << 40513.75 << QByteArray("18:00:00");
    QTest::newRow("negative quarter shows 06:00") << -0.25 << QByteArray("06:00:00");
    QTest::newRow("five minutes before midnight, negative") << -(300.0 / 86400.0) << QByteArray("00:05:00");
    QTest::newRow("rounds to the nearest second") << (3599.6 / 86400.0) << QByteArray("01:00:00");
    QTest::newRow("just before midnight rounds to 00:00:00") << (86399.7 / 86400.0) << QByteArray("00:00:00");
    QTest::newRow("sum of duration and ring") << ((180.0 + 20.0) / 86400.0) << QByteArray("00:03:20");
}

void TestRecordParse::timeText()
{
    QFETCH(double, serial);
    QFETCH(QByteArray, expected);
    QCOMPARE(TimeText(serial), expected);
}

// Up to 15 significant digits. Small values that would need many leading zeros switch to the
// exponent form with a signed two-digit exponent: 300/86400 = 0.003472… becomes
// "3.47222222222222E-03", while 0.05 stays plain.
void TestRecordParse::numberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("date serial of 1 Dec 2010") << 40513.0 << QByteArray("40513");
    QTest::newRow("10:30 as a fraction, zero before the point") << 0.4375 << QByteArray("0.4375");
    QTest::newRow("10:00 keeps 15 significant digits") << (10.0 / 24.0) << QByteArray("0.416666666666667");
    QTest::newRow("a third fills 15 digits in plain form") << (1.0 / 3.0) << QByteArray("0.333333333333333");
    QTest::newRow("short small number stays plain") << 0.05 << QByteArray("0.05");
    QTest::newRow("00:05 needs the exponent form") << (300.0 / 86400.0) << QByteArray("3.47222222222222E-03");
    QTest::newRow("negative start before midnight")
        << -(300.0 / 86400.0) << QByteArray("-3.47222222222222E-03");
    QTest::newRow("zero") << 0.0 << QByteArray("0");
    QTest::newRow("negative zero shows no sign") << -0.0 << QByteArray("0");
    QTest::newRow("fifteen integer digits stay plain") << 999999999999999.0 << QByteArray("999999999999999");
    QTest::newRow("sixteen integer digits take the exponent") << 1e15 << QByteArray("1E+15");
    QTest::newRow("rounding to 15 digits carries") << 0.99999999999999999 << QByteArray("1");
    QTest::newRow("date and time together") << 40513.4375 << QByteArray("40513.4375");
    QTest::newRow("whole negative number") << -5.0 << QByteArray("-5");
}

void TestRecordParse::numberText()
{
    QFETCH(double, value);
    QFETCH(QByteArray, expected);
    QCOMPARE(InvariantNumberText(value), expected);
    // The comma form must differ from the invariant form only in its decimal separator, exponent
    // form included.
    QCOMPARE(NumberText(value, ','), QByteArray(expected).replace('.', ','));
}

void TestRecordParse::regionalNumberFollowsTheProcessLocale()
{
    // The default locale is put back before any QCOMPARE, because a failing QCOMPARE returns from
    // the slot and would otherwise leave German as the default for the slots after it.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QByteArray german = RegionalNumberText(0.4375);
    const QByteArray germanDate = RegionalNumberText(40513.0);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QByteArray english = RegionalNumberText(0.4375);
    QLocale::setDefault(saved);
    QCOMPARE(german, QByteArray("0,4375"));
    QCOMPARE(germanDate, QByteArray("40513")); // no grouping
    QCOMPARE(english, QByteArray("0.4375"));
}

void TestRecordParse::signedWholeNumberText_data()
{
    QTest::addColumn<qint32>("value");
    QTest::addColumn<QByteArray>("expected");
    // A non-negative value gets a leading blank where a negative one has its minus, so both signs
    // take the same width.
    QTest::newRow("positive gets a blank") << 123 << QByteArray(" 123");
    QTest::newRow("zero gets a blank") << 0 << QByteArray(" 0");
    QTest::newRow("negative gets a minus") << -5 << QByteArray("-5");
}

void TestRecordParse::signedWholeNumberText()
{
    QFETCH(qint32, value);
    QFETCH(QByteArray, expected);
    QCOMPARE(SignedWholeNumberText(value), expected);
}

void TestRecordParse::fields_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("comMode");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("expected");

    // Each row parses one line under one com mode and clock time, then checks one named field. At
    // 10:00 on 1 Dec 2010 the date serial is 40513 and the time is 10/24 = 0.416666666666667.
    const QDateTime ten = at(2010, 12, 1, 10, 0, 0);
    const QByteArray ivot = typicalLine("IVOT");
    const QByteArray ivin = typicalLine("IVIN");
    const QByteArray net = networkLine("IVIN");

    // Elements every type gets.
    QTest::newRow("e1 date serial") << ivot << QByteArray("1") << ten << "e1" << QByteArray("40513");
    // e2 comes from the clock time passed in, not from the call time written in the line.
    QTest::newRow("e2 time of day, invariant")
        << ivot << QByteArray("1") << ten << "e2" << QByteArray("0.416666666666667");
    // The call time 10:30 in columns 19 to 23 is 10.5/24 = 0.4375.
    QTest::newRow("e3 call time 10:30") << ivot << QByteArray("1") << ten << "e3" << QByteArray("0.4375");
    QTest::newRow("e4 code") << ivot << QByteArray("1") << ten << "e4" << QByteArray("01");
    QTest::newRow("e5 type") << ivot << QByteArray("1") << ten << "e5" << QByteArray("IVOT");
    QTest::newRow("e7 duration text") << ivot << QByteArray("1") << ten << "e7" << QByteArray("00:03:00");
    QTest::newRow("e9 number trimmed") << ivot << QByteArray("1") << ten << "e9" << QByteArray("0301234567");
    QTest::newRow("e13 account trimmed") << ivot << QByteArray("1") << ten << "e13" << QByteArray("K42");
    QTest::newRow("e33 call time text") << ivot << QByteArray("1") << ten << "e33" << QByteArray("10:30");
    // Elements that no type fills come back as empty arrays, not as blanks.
    QTest::newRow("e20 stays empty") << ivot << QByteArray("1") << ten << "e20" << QByteArray();
    QTest::newRow("daten3 date serial") << ivot << QByteArray("1") << ten << "daten3" << QByteArray("40513");
    QTest::newRow("daten6 empty") << ivot << QByteArray("1") << ten << "daten6" << QByteArray();
    QTest::newRow("daten8 time of day")
        << ivot << QByteArray("1") << ten << "daten8" << QByteArray("0.416666666666667");

    // Start = now - (duration + ring).
    QTest::newRow("10:00 minus 00:03:20 in daten2")
        << ivin << QByteArray("1") << ten << "daten2" << QByteArray("09:56:40/00:03:20/10:00:00");
    // e16 carries the same start/sum/now text as daten2. Duration 00:03:00 plus ring 0:20 is 200
    // seconds, and 10:00:00 minus 200 seconds is 09:56:40.
    QTest::newRow("10:00 minus 00:03:20 in e16")
        << ivin << QByteArray("1") << ten << "e16" << QByteArray("09:56:40/00:03:20/10:00:00");
    // Ring "1:05" is 1 minute and 5 seconds, 65 seconds in all, so the start is 09:58:55.
    QTest::newRow("ring 1:05 counts 65 seconds")
        << typicalLine("IVIN", ' ', "00:00:00", "1:05") << QByteArray("1") << ten << "daten2"
        << QByteArray("09:58:55/00:01:05/10:00:00");
    QTest::newRow("ring ' :05' has 3 characters and counts 0")
        << typicalLine("IVIN", ' ', "00:00:00", " :05") << QByteArray("1") << ten << "daten2"
        << QByteArray("10:00:00/00:00:00/10:00:00");
    // 1 minute plus 75 seconds is 135 seconds, shown as 00:02:15, which gives a start of 09:57:45.
    QTest::newRow("ring seconds above 59 carry")
        << typicalLine("IVIN", ' ', "00:00:00", "1:75") << QByteArray("1") << ten << "daten2"
        << QByteArray("09:57:45/00:02:15/10:00:00");
    // A duration that does not read as a time counts as zero, and so does the empty ring, so the
    // start equals now.
    QTest::newRow("unreadable duration counts 0")
        << typicalLine("IVOT", ' ', "00:7x:00", "") << QByteArray("1") << ten << "daten2"
        << QByteArray("10:00:00/00:00:00/10:00:00");
    // At 00:05 with ten minutes of duration the start falls 5 minutes before midnight, and the
    // negative serial shows as "00:05:00", as in the time-text rows.
    QTest::newRow("start before midnight: time text")
        << typicalLine("IVOT", ' ', "00:10:00", "") << QByteArray("1") << at(2010, 12, 1, 0, 5, 0) << "daten2"
        << QByteArray("00:05:00/00:10:00/00:05:00");
    // daten7 keeps the start as a signed serial relative to today: -300/86400 in exponent form.
    QTest::newRow("start before midnight: daten7 negative")
        << typicalLine("IVOT", ' ', "00:10:00", "") << QByteArray("1") << at(2010, 12, 1, 0, 5, 0) << "daten7"
        << QByteArray("-3.47222222222222E-03");
    // 09:56:40 is 35800 seconds, and 35800/86400 = 0.414351851851852.
    QTest::newRow("start in daten7") << ivin << QByteArray("1") << ten << "daten7"
                                     << QByteArray("0.414351851851852");

    // Extension number.
    QTest::newRow("extension '  0815  ' in daten4")
        << recordLine({{13, "IVOT"}, {45, "  0815  "}}) << QByteArray("1") << ten << "daten4"
        << QByteArray(" 815");
    // e8 keeps the eight raw columns 45 to 52, blanks and leading zero included.
    QTest::newRow("extension '  0815  ' unchanged in e8")
        << recordLine({{13, "IVOT"}, {45, "  0815  "}}) << QByteArray("1") << ten << "e8"
        << QByteArray("  0815  ");
    // 12.5 rounds half to even, to 12, and is written in the signed whole-number form with its
    // leading blank.
    QTest::newRow("extension halves to even") << recordLine({{13, "IVOT"}, {45, "   12.5 "}})
                                              << QByteArray("1") << ten << "daten4" << QByteArray(" 12");
    // The blanks between digits are dropped before the extension is read, so " 1 2 3  " reads as
    // 123.
    QTest::newRow("extension blanks inside are removed")
        << recordLine({{13, "IVOT"}, {45, " 1 2 3  "}}) << QByteArray("1") << ten << "daten4"
        << QByteArray(" 123");
    // An extension with no digits falls back to 0, shown as " 0".
    QTest::newRow("extension without number is 0") << recordLine({{13, "IVOT"}, {45, "  abc   "}})
                                                   << QByteArray("1") << ten << "daten4" << QByteArray(" 0");

    // Layout normalisation.
    QTest::newRow("network layout, com 0: line number in e6")
        << net << QByteArray("0") << ten << "e6" << QByteArray("017");
    // Under com 0, ten columns from 25 are rewritten: six blanks, the line number, a blank. This
    // moves "017" from 25 to 27 over to 31 to 33.
    QTest::newRow("network layout, com 0: daten1 rewritten")
        << net << QByteArray("0") << ten << "daten1"
        << QByteArray(net).replace(24, 10, QByteArray("      017 "));
    QTest::newRow("network layout, com 1: no rewrite") << net << QByteArray("1") << ten << "daten1" << net;
    // Without the rewrite, e6 simply reads columns 31 to 33 of the network line, which hold "Z98".
    QTest::newRow("network layout, com 1: e6 is what stands at 31-33")
        << net << QByteArray("1") << ten << "e6" << QByteArray("Z98");
    // An empty com value is handled like "0": the line is rewritten and e6 finds 017.
    QTest::newRow("empty com counts as network mode")
        << net << QByteArray() << ten << "e6" << QByteArray("017");
    // With com 49, the six columns 29 to 34 of an IVIN line go into daten5 and e15.
    QTest::newRow("Siemens layout com 49: IVIN text in daten5")
        << net << QByteArray("49") << ten << "daten5" << QByteArray("XYZ987");
    QTest::newRow("Siemens layout com 49: IVIN text in e15")
        << net << QByteArray("49") << ten << "e15" << QByteArray("XYZ987");
    QTest::newRow("own serial layout: no IVIN text")
        << net << QByteArray("1") << ten << "daten5" << QByteArray();
    // A "PIN " line gets no IVIN text, even under com 0.
    QTest::newRow("IVIN text only for IVIN")
        << networkLine("PIN ") << QByteArray("0") << ten << "e15" << QByteArray();

    // Type-specific elements.
    QTest::newRow("incoming gets ring text in e10")
        << ivin << QByteArray("1") << ten << "e10" << QByteArray("0:20");
    QTest::newRow("outgoing gets extension in e11")
        << ivot << QByteArray("1") << ten << "e11" << QByteArray("    4711");
    // The charge text is the raw six columns from 74, its comma and trailing blank included.
    QTest::newRow("outgoing gets charge text in e12")
        << recordLine({{13, "POT "}, {74, "12,50 "}}) << QByteArray("1") << ten << "e12"
        << QByteArray("12,50 ");
    QTest::newRow("ALB gets duration in e14")
        << typicalLine("ALB ") << QByteArray("1") << ten << "e14" << QByteArray("00:03:00");

    // A 20-character line.
    const QByteArray shortLine = recordLine({{1, "01.12.10*"}, {10, "01"}, {13, "IVOT"}, {19, "10"}}, 20);
    // A line shorter than 25 columns is left as it is by the rewrite, so daten1 holds it whole.
    QTest::newRow("20 characters: stored whole")
        << shortLine << QByteArray("0") << ten << "daten1" << shortLine;
    // Duration and ring lie beyond column 20; reading them as zero puts the start at now.
    QTest::newRow("20 characters: start = now")
        << shortLine << QByteArray("0") << ten << "daten2" << QByteArray("10:00:00/00:00:00/10:00:00");
    QTest::newRow("20 characters: missing columns are empty")
        << shortLine << QByteArray("0") << ten << "e9" << QByteArray();
    // Only "10" of the call time fits in columns 19 to 20, and it is read as 10:00, i.e. 10/24.
    QTest::newRow("20 characters: call time from what exists")
        << shortLine << QByteArray("0") << ten << "e3" << QByteArray("0.416666666666667");
}

void TestRecordParse::fields()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, comMode);
    QFETCH(QDateTime, now);
    QFETCH(QString, field);
    QFETCH(QByteArray, expected);
    // An empty optional means the line is not stored at all.
    const std::optional<ParsedRecord> parsed = ParseRecordLine(line, comMode, now);
    QVERIFY(parsed);
    QCOMPARE(::field(*parsed, field), expected);
}

void TestRecordParse::notStored_data()
{
    QTest::addColumn<QByteArray>("line");
    // An empty array stands for the queue's empty entry, and it must be refused like a bad line.
    QTest::newRow("the queue's empty entry") << QByteArray();
    QTest::newRow("unknown type IVOW") << typicalLine("IVOW");
    QTest::newRow("type in lower case") << typicalLine("ivin");
    // The type must span four columns, with the blank after a three-letter type; a 15-column line
    // ends right after "PIN".
    QTest::newRow("type without its trailing blank") << recordLine({{13, "PIN"}}, 15);
    QTest::newRow("line ends inside the type") << QByteArray("01.12.10*01 IVI");
}

void TestRecordParse::notStored()
{
    QFETCH(QByteArray, line);
    // A refusal must not depend on the com mode, so each line is tried under "0" and "1".
    QVERIFY(!ParseRecordLine(line, "0", at(2010, 12, 1, 10)));
    QVERIFY(!ParseRecordLine(line, "1", at(2010, 12, 1, 10)));
}

void TestRecordParse::typeSpecificElementsStayEmptyForOtherTypes_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QList<int>>("empty");
    QTest::newRow("IVIN: no outgoing or ALB fields") << QByteArray("IVIN") << QList<int>{11, 12, 14};
    QTest::newRow("ITRS: no IVIN text either") << QByteArray("ITRS") << QList<int>{11, 12, 14, 15};
    QTest::newRow("IVOT: no incoming or ALB fields") << QByteArray("IVOT") << QList<int>{10, 14, 15};
    QTest::newRow("ALB: no incoming or outgoing fields") << QByteArray("ALB ") << QList<int>{10, 11, 12, 15};
}

void TestRecordParse::typeSpecificElementsStayEmptyForOtherTypes()
{
    QFETCH(QByteArray, type);
    QFETCH(QList<int>, empty);
    // Every type is parsed from the same network line under com 0, so only the type decides which
    // elements get filled.
    const std::optional<ParsedRecord> parsed = ParseRecordLine(networkLine(type), "0", at(2010, 12, 1, 10));
    QVERIFY(parsed);
    for (const int element : empty)
        QVERIFY2(parsed->sql.element.at(element).isEmpty(), qPrintable(QString::number(element)));
    // Whatever the type, only elements 1 to 16 and 33 may hold text: 0, 17 to 32 and 34 to 50 must
    // all be empty.
    for (int element = 0; element <= 50; ++element) {
        if ((element >= 17 && element <= 25) || element == 0 || element > 33 ||
            (element > 25 && element < 33))
            QVERIFY2(parsed->sql.element.at(element).isEmpty(), qPrintable(QString::number(element)));
    }
}

void TestRecordParse::normalisationKeepsTheLineLength_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("expectedTail"); // columns 25 to the end after the rewrite
    QTest::newRow("24 characters stay unchanged") << 24 << QByteArray();
    QTest::newRow("25 characters: one column replaced") << 25 << QByteArray(" ");
    QTest::newRow("30 characters: six blanks") << 30 << QByteArray("      ");
    // The ten-column rewrite is cut at the end of the line: 33 columns leave room for only nine of
    // them, "      017".
    QTest::newRow("33 characters: number cut short") << 33 << QByteArray("      017");
    QTest::newRow("40 characters: whole rewrite, rest kept") << 40 << QByteArray("      017 123456");
}

void TestRecordParse::normalisationKeepsTheLineLength()
{
    QFETCH(int, length);
    QFETCH(QByteArray, expectedTail);
    // Here "017" stands at columns 25 to 27, "ABCDEFG" at 28 to 34 and the digits from 35, so a
    // 40-column cut keeps "123456" behind the rewritten part.
    const QByteArray full = QByteArray("01.12.10*01 IVOT  10:30 017ABCDEFG12345678");
    const QByteArray line = full.left(length);
    const QByteArray out = NormaliseLineLayout(line);
    QCOMPARE(out.size(), line.size());
    // Columns 1 to 24 are never touched by the rewrite.
    QCOMPARE(out.left(24), line.left(24));
    QCOMPARE(out.mid(24), expectedTail);
}

QTEST_GUILESS_MAIN(TestRecordParse)
#include "tst_recordparse.moc"
