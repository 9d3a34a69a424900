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
    }
    return out;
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

    // A peer that never sends a line feed cannot grow the kept text past the bound; the overlong
    // line is dropped up to its line feed and the reader goes on with the next one.
    void overlongLineIsDroppedAndMemoryBounded()
    {
        FeedReader reader;
        const QByteArray mib(1024 * 1024, 'x');
        QVERIFY(reader.read(mib).empty());
        QVERIFY(reader.pendingBytes() <= FeedReader::kMaxPendingBytes);
        for (int i = 0; i < 4; ++i) {
            QVERIFY(reader.read(QByteArray(40 * 1024, 'y')).empty());
            QVERIFY(reader.pendingBytes() <= FeedReader::kMaxPendingBytes);
        }
        QCOMPARE(readAll(reader, {"SMDR_116.12.26 end of the long line\r\n" + kStatus}),
                 QStringList{QStringLiteral("status 10100000000 42")});

        FeedReader growing; // kept across arrivals until it passes the bound
        QVERIFY(growing.read("SMDR_1" + QByteArray(60 * 1024, 'z')).empty());
        QVERIFY(growing.read(QByteArray(8 * 1024, 'z')).empty());
        QCOMPARE(growing.pendingBytes(), 0);
        QCOMPARE(readAll(growing, {"tail\r\n" + kStatus}),
                 QStringList{QStringLiteral("status 10100000000 42")});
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
