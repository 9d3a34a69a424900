#include "HiddenValues.h"
#include "TestSupport.h"
#include "core/Clock.h"
#include "core/EventLog.h"
#include "host/frmTerminal.h"

#include <QMap>
#include <QSignalSpy>
#include <QTest>

using namespace rufwerk;

namespace {

class RecordingLog final : public EventLog {
public:
    void write(EventType type, int id, const QByteArray& text) override
    {
        entries.append(QString::number(int(type)) + ' ' + QString::number(id) + ' ' +
                       QString::fromLatin1(text));
    }
    QStringList entries;
};

// A host on a manual clock that notes when each timer fires.
struct Fixture {
    test::ProgramFolder folder;
    ManualClock clock{test::at(2010, 12, 10, 12, 0, 0)};
    RecordingLog log;
    std::unique_ptr<frmTerminal> host;
    QMap<QString, QList<qint64>> fired;

    Fixture()
    {
        folder.write(QStringLiteral("rufwerk.ini"), "[Einstellungen]\r\ncom=0\r\nbuffer=1\r\n");
        folder.copyInstalled(QStringLiteral("stadat.mdb"));
        host = std::make_unique<frmTerminal>(clock, folder.path(), HiddenValues::build(), log,
                                             ListenerPorts{0, 0, 0, 0}, QHostAddress::LocalHost);
        host->onTimerFired = [this](const QString& name) { fired[name].append(clock.steadyMs()); };
    }
    void advance(qint64 ms) { host->timers().advance(clock, ms); }
};

} // namespace

class TestTimeline final : public QObject {
    Q_OBJECT
private slots:
    void firstTicks_data();
    void firstTicks();
    void startUpStepLoadsSettingsAndQueue();
    void startRequestOpensListenersAtOnceAndAgain();
    void pauseAndContinue();
    void controlRequestDoesNothing();
    void stopUnloadsAndSilencesTimers();
};

void TestTimeline::firstTicks_data()
{
    QTest::addColumn<QString>("timer");
    QTest::addColumn<QList<qint64>>("ticks");
    QTest::newRow("buffer load once at 2 s") << QStringLiteral("bufferbackup") << QList<qint64>{2000};
    QTest::newRow("start-up step once at 3 s") << QStringLiteral("Starttimer") << QList<qint64>{3000};
    QTest::newRow("link status every 5 s")
        << QStringLiteral("Lanueberwachung") << QList<qint64>{5000, 10000, 15000, 20000};
    QTest::newRow("reconnect from 8 s every 5 s")
        << QStringLiteral("Timer1") << QList<qint64>{8000, 13000, 18000};
    QTest::newRow("listeners once at 10 s") << QStringLiteral("Timer3") << QList<qint64>{10000};
    QTest::newRow("deletion job switched on at 25 s") << QStringLiteral("Timer4") << QList<qint64>{25000};
    QTest::newRow("buffer save every 60 s")
        << QStringLiteral("bufferbackup_speichern") << QList<qint64>{60000};
    QTest::newRow("idle counters every 60 s") << QStringLiteral("Timoutzaehler") << QList<qint64>{60000};
    QTest::newRow("deletion job from 85 s") << QStringLiteral("DBbereinigungtimer") << QList<qint64>{85000};
}

void TestTimeline::firstTicks()
{
    QFETCH(QString, timer);
    QFETCH(QList<qint64>, ticks);
    Fixture f;
    f.advance(ticks.back());
    QCOMPARE(f.fired.value(timer), ticks);
    // The pump and the drain tick from the start.
    QCOMPARE(f.fired.value(QStringLiteral("stack_timer")).first(), qint64(500));
    QCOMPARE(f.fired.value(QStringLiteral("KvrBuffer")).first(), qint64(333));
}

void TestTimeline::startUpStepLoadsSettingsAndQueue()
{
    Fixture f;
    f.advance(2999);
    QVERIFY(!f.host->recordQueue().exists());
    QCOMPARE(f.host->settings().BufferMode, QByteArray());
    f.advance(1);
    QVERIFY(f.host->recordQueue().exists());
    QCOMPARE(f.host->settings().BufferMode, QByteArray("1"));
    QVERIFY(f.host->timers().find(QStringLiteral("Timer1"))->isEnabled());
    QVERIFY(!f.host->timers().find(QStringLiteral("Starttimer"))->isEnabled());
}

void TestTimeline::startRequestOpensListenersAtOnceAndAgain()
{
    Fixture f;
    f.advance(1000);
    f.host->NTService1_Start();
    f.advance(20000);
    QCOMPARE(f.fired.value(QStringLiteral("Timer3")), QList<qint64>{11000});
}

void TestTimeline::pauseAndContinue()
{
    Fixture f;
    f.advance(1000);
    f.host->NTService1_Pause();
    f.advance(30000);
    QVERIFY(f.fired.value(QStringLiteral("Timer3")).isEmpty());
    QCOMPARE(f.log.entries, QStringList{QStringLiteral("1 109 Service paused")});
    f.host->NTService1_Continue();
    f.advance(10000);
    QCOMPARE(f.fired.value(QStringLiteral("Timer3")), QList<qint64>{41000});
    QCOMPARE(f.log.entries.last(), QStringLiteral("4 110 Service continued"));
    // The pump kept ticking during the pause.
    QVERIFY(f.fired.value(QStringLiteral("stack_timer")).size() >= 80);
}

void TestTimeline::controlRequestDoesNothing()
{
    Fixture f;
    f.host->NTService1_Control(128);
    f.advance(1000);
    QVERIFY(f.log.entries.isEmpty());
}

void TestTimeline::stopUnloadsAndSilencesTimers()
{
    Fixture f;
    QSignalSpy unloaded(f.host.get(), &frmTerminal::unloaded);
    f.advance(4000);
    f.host->NTService1_Stop();
    QCOMPARE(unloaded.size(), 1);
    f.fired.clear();
    f.advance(120000);
    QVERIFY(f.fired.isEmpty());
}

QTEST_GUILESS_MAIN(TestTimeline)
#include "tst_timeline.moc"
