#include "feed/FeedReader.h"

#include <QTest>

using namespace rufwerk;

namespace {

// What the window would be told, one text per action, to compare arrivals by.
QStringList described(const std::vector<FeedAction>& actions)
{
    QStringList out;
    for (const FeedAction& action : actions) {
        if (const auto* record = std::get_if<FeedRecord>(&action))
            out << QStringLiteral("record %1 [%2]")
                       .arg(QString::fromLatin1(record->prefix), QString::fromLatin1(record->payload));
        else if (const auto* status = std::get_if<FeedLinkStatus>(&action))
            out << QStringLiteral("status %1 %2")
                       .arg(QString::fromLatin1(status->flags))
                       .arg(status->queueCount);
        else
            out << QStringLiteral("refused %1").arg(int(std::get<FeedRefusal>(action).kind));
    }
    return out;
}

QString refused(FeedLineKind kind)
{
    return QStringLiteral("refused %1").arg(int(kind));
}

QStringList readAll(FeedReader& reader, const QList<QByteArray>& arrivals)
{
    QStringList out;
    for (const QByteArray& arrival : arrivals)
        out << described(reader.read(arrival));
    return out;
}

const QByteArray kLine1 = "16.12.26* 10:30 017  IVOT 00:03:00 0815 0301234567  12.50";
const QByteArray kRecord1 = "SMDR_1" + kLine1 + "\r\n";
const QByteArray kStatus = "LAN_S 10100000000"
                           "0000000000/"
                           "00042\r\n";
const QString kStatusShown = QStringLiteral("status 10100000000 42");

// A line of exactly `length` bytes, CR LF included: the head, then digits up to the line end.
QByteArray lineOf(const QByteArray& head, qsizetype length)
{
    QByteArray line = head;
    while (line.size() < length - 2)
        line += char('0' + line.size() % 10);
    return line + "\r\n";
}

// What a record line of that length shows in Grid1.
QString recordShown(const QByteArray& line)
{
    return QStringLiteral("record SMDR_1 [%1]").arg(QString::fromLatin1(line.sliced(6).chopped(2)));
}

// The bound the README promises administrators, written out rather than taken from the reader: a
// larger bound lets a program on the feed port grow Grid1 far past its 12 MiB.
constexpr qsizetype kBound = 1024;

} // namespace

class TestFeedReader final : public QObject {
    Q_OBJECT

private slots:
    void arrivals_data()
    {
        QTest::addColumn<QList<QByteArray>>("arrivals");
        QTest::addColumn<QStringList>("expected");

        const QString record1 = QStringLiteral("record SMDR_1 [%1]").arg(QString::fromLatin1(kLine1));
        const QString status = QStringLiteral("status 10100000000 42");

        QTest::newRow("record and link status in one arrival, in order")
            << QList<QByteArray>{kRecord1 + kStatus} << QStringList{record1, status};
        QTest::newRow("link 10 shows SMDR_10 and the record line alone")
            << QList<QByteArray>{"SMDR_1015.12.26* 10:30 017 JIVOT\r\n"}
            << QStringList{QStringLiteral("record SMDR_10 [15.12.26* 10:30 017 JIVOT]")};
        QTest::newRow("link 1 on the 1st to 9th of a month shows SMDR_1")
            << QList<QByteArray>{"SMDR_105.12.26* 10:30 017  IVOT\r\n"}
            << QStringList{QStringLiteral("record SMDR_1 [05.12.26* 10:30 017  IVOT]")};
        QTest::newRow("ACD data with line ends of its own is ignored")
            << QList<QByteArray>{"ACD _1queue 3 agents 2\r\nACD line two\r\n" + kStatus}
            << QStringList{status};
        QTest::newRow("message cut at the end of an arrival is shown when its end arrives")
            << QList<QByteArray>{kRecord1.left(20), kRecord1.mid(20) + kStatus.left(9), kStatus.mid(9)}
            << QStringList{record1, status};
        QTest::newRow("a line followed by fewer than ten characters is still shown")
            << QList<QByteArray>{kStatus + "SMDR"} << QStringList{status};
        QTest::newRow("arrival with no line feed shows nothing")
            << QList<QByteArray>{kRecord1.chopped(1)} << QStringList{};
        QTest::newRow("bare line ends and a line feed every byte are skipped")
            << QList<QByteArray>{"\r\n\n\n", "\n", QByteArray(500, '\n')} << QStringList{};
        QTest::newRow("record without a dot is a fragment")
            << QList<QByteArray>{"SMDR_1 no date at all\r\n"} << QStringList{};
        QTest::newRow("record with the dot in its first characters is a fragment")
            << QList<QByteArray>{"SM.DR_1\r\n", "SMDR.12.26\r\n", "SMDR_.2.26\r\n"} << QStringList{};
        QTest::newRow("short link status: missing flags count as not connected, count 0")
            << QList<QByteArray>{"LAN_S 11\r\n"} << QStringList{QStringLiteral("status 11\r\n 0")};
        QTest::newRow("letters in the count: the number before them")
            << QList<QByteArray>{"LAN_S 00000000000"
                                 "0000000000/"
                                 "12a45\r\n",
                                 "LAN_S 00000000000"
                                 "0000000000/"
                                 "abcde\r\n"}
            << QStringList{QStringLiteral("status 00000000000 12"), QStringLiteral("status 00000000000 0")};
        QTest::newRow("count above the bar's range kept as sent")
            << QList<QByteArray>{"LAN_S 00000000000"
                                 "0000000000/"
                                 "10999\r\n"}
            << QStringList{QStringLiteral("status 00000000000 10999")};
        QTest::newRow("junk and NUL bytes give nothing, the next message still counts")
            << QList<QByteArray>{QByteArray("\0\x01\xff\r\nSMDR\0\0\n", 13), "xx\n" + kStatus}
            << QStringList{status};
    }
    void arrivals()
    {
        QFETCH(QList<QByteArray>, arrivals);
        QFETCH(QStringList, expected);
        FeedReader reader;
        QCOMPARE(readAll(reader, arrivals), expected);
    }

    // TCP may cut the stream at any byte: every cut of one record and one status message gives the
    // same two lines, each once.
    void splitAtEveryByte()
    {
        const QByteArray stream = kRecord1 + kStatus;
        FeedReader whole;
        const QStringList expected = described(whole.read(stream));
        QCOMPARE(expected.size(), 2);
        for (qsizetype cut = 1; cut < stream.size(); ++cut) {
            FeedReader reader;
            QCOMPARE(readAll(reader, {stream.left(cut), stream.mid(cut)}), expected);
        }
    }

    // A line is handled up to the bound, its line end included, and refused whole beyond it: the
    // same whether it comes in one arrival, cut anywhere in two, or one byte at a time, and the kept
    // tail stays under the bound meanwhile. The message after a refused line still counts.
    void lineBound_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("expected");

        const QByteArray under = lineOf("SMDR_1" + kLine1, kBound - 1);
        const QByteArray at = lineOf("SMDR_1" + kLine1, kBound);
        QTest::newRow("record line of 1,023 bytes with its CR LF is shown")
            << under + kStatus << QStringList{recordShown(under), kStatusShown};
        QTest::newRow("record line of 1,024 bytes with its CR LF is shown")
            << at + kStatus << QStringList{recordShown(at), kStatusShown};
        QTest::newRow("record line of 1,025 bytes with its CR LF is refused")
            << lineOf("SMDR_1" + kLine1, kBound + 1) + kStatus
            << QStringList{refused(FeedLineKind::Record), kStatusShown};
        QTest::newRow("record line over the bound by its CR alone is refused")
            << at.chopped(1) + "\r\n" + kStatus << QStringList{refused(FeedLineKind::Record), kStatusShown};
        QTest::newRow("link status over the bound is refused, the next one shown")
            << lineOf("LAN_S 11111111111", kBound + 1) + kStatus
            << QStringList{refused(FeedLineKind::LinkStatus), kStatusShown};
        // ACD data comes without a line end: the next message's line end ends its line.
        QTest::newRow("ACD data without a line end past the bound is dropped with the record after it")
            << "ACD _1" + QByteArray(kBound, 'a') + kRecord1 + kStatus
            << QStringList{refused(FeedLineKind::AcdData), kStatusShown};
        QTest::newRow("text at the bound without a line feed is refused before its end comes")
            << QByteArray(kBound, 'x') << QStringList{refused(FeedLineKind::Other)};
        QTest::newRow("text one byte under the bound without a line feed waits for its end")
            << QByteArray(kBound - 1, 'x') << QStringList{};
    }
    void lineBound()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, expected);
        FeedReader whole;
        QCOMPARE(described(whole.read(stream)), expected);
        for (qsizetype cut = 1; cut < stream.size(); ++cut) {
            FeedReader reader;
            QStringList got = described(reader.read(stream.first(cut)));
            QVERIFY(reader.pendingBytes() < kBound);
            got << described(reader.read(stream.sliced(cut)));
            QVERIFY2(got == expected, qPrintable(QStringLiteral("cut at %1").arg(cut)));
            QCOMPARE(reader.pendingBytes(), whole.pendingBytes());
        }
        FeedReader trickle;
        QStringList got;
        for (const char byte : stream) {
            got << described(trickle.read(QByteArray(1, byte)));
            QVERIFY(trickle.pendingBytes() < kBound);
        }
        QCOMPARE(got, expected);
    }

    // The flood a program other than the collector may send: 64 KiB lines in the console's 256 KiB
    // reads, then ACD data that never ends a line. Nothing of it is kept past the bound, each kind
    // of line is reported once however many come (also over a new connection), and the records
    // that follow are shown.
    void floodOfOverlongLinesGivesOneReportPerKind()
    {
        QByteArray flood;
        for (int i = 0; i < 40; ++i)
            flood += lineOf("SMDR_1" + kLine1, 64 * 1024);
        FeedReader reader;
        QStringList got;
        const auto feed = [&](const QByteArray& stream) {
            for (qsizetype at = 0; at < stream.size(); at += 256 * 1024) {
                got << described(reader.read(stream.mid(at, 256 * 1024)));
                QVERIFY(reader.pendingBytes() < kBound);
            }
        };
        feed(flood);
        QByteArray acd;
        for (int i = 0; i < 40; ++i)
            acd += "ACD _1" + QByteArray(64 * 1024, 'a');
        feed(acd + "\r\n" + kRecord1);
        reader.reset(); // the peer connects again and goes on
        feed(flood + kRecord1);
        QCOMPARE(got, (QStringList{refused(FeedLineKind::Record), refused(FeedLineKind::AcdData),
                                   QStringLiteral("record SMDR_1 [%1]").arg(QString::fromLatin1(kLine1)),
                                   QStringLiteral("record SMDR_1 [%1]").arg(QString::fromLatin1(kLine1))}));
    }

    // The console connects again (reset) wherever the old connection stopped, in the middle of an
    // over-long line included: nothing of the old connection reaches into the new one, and its
    // first complete line is read, not taken for the rest of the line being dropped.
    void resetStartsTheNewConnectionClean_data()
    {
        QTest::addColumn<QList<QByteArray>>("before"); // what the old connection sent
        QTest::newRow("in over-long text without a line feed")
            << QList<QByteArray>{QByteArray(kBound + 10, 'x')};
        QTest::newRow("in an over-long record message, cut over two arrivals")
            << QList<QByteArray>{"SMDR_1" + kLine1, QByteArray(kBound, '0')};
        QTest::newRow("in ACD data that never ends its line")
            << QList<QByteArray>{"ACD _1" + QByteArray(3 * kBound, 'a')};
        QTest::newRow("in an unfinished line under the bound: nothing of it is joined")
            << QList<QByteArray>{kRecord1.left(20)};
    }
    void resetStartsTheNewConnectionClean()
    {
        QFETCH(QList<QByteArray>, before);
        FeedReader reader;
        (void)readAll(reader, before);
        reader.reset();
        QCOMPARE(reader.pendingBytes(), 0);
        QCOMPARE(readAll(reader, {kRecord1 + kStatus}),
                 (QStringList{QStringLiteral("record SMDR_1 [%1]").arg(QString::fromLatin1(kLine1)),
                              kStatusShown}));
    }

    void manyMessagesInOneArrival()
    {
        QByteArray arrival;
        for (int i = 0; i < 100000; ++i)
            arrival += i % 10 == 9 ? kStatus : kRecord1;
        FeedReader reader;
        const std::vector<FeedAction> actions = reader.read(arrival);
        QCOMPARE(actions.size(), size_t(100000));
        QVERIFY(std::holds_alternative<FeedLinkStatus>(actions.back()));
        QCOMPARE(reader.pendingBytes(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFeedReader)
#include "tst_feedreader.moc"
