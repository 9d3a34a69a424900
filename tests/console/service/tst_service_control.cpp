// The console's calls to the service manager, against a systemctl stand-in.
#include "FakeSystemctl.h"
#include "service/ServiceControl.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <optional>

using namespace rufwerk;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(rufwerk::ServiceOutcome)

namespace {

// Runs one call and waits for its answer on the event loop.
std::optional<ServiceOutcome> answer(ServiceControl& control, const QString& call)
{
    std::optional<ServiceOutcome> outcome;
    bool answeredDuringTheCall = false;
    bool returned = false;
    auto reply = [&](ServiceOutcome o) {
        answeredDuringTheCall = !returned;
        outcome = o;
    };
    if (call == "probe")
        control.probe(reply);
    else if (call == "start")
        control.startService(reply);
    else
        control.stopService(reply);
    returned = true;
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 10000))
        return std::nullopt;
    if (answeredDuringTheCall)
        qFatal("the reply came before the call returned");
    return outcome;
}

bool processGone(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0;
}

} // namespace

class TestServiceControl final : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data();
    void outcomes();
    void argumentsOfEachCall();
    void missingSystemctlIsUnreachable();
    void hungCallFailsAtTheBoundAndIsKilled();
    void destroyedControlAbandonsItsCalls();
};

void TestServiceControl::outcomes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("call");
    QTest::addColumn<ServiceOutcome>("expected");

    QTest::newRow("probe: unit known") << "installed"
                                       << "probe" << ServiceOutcome::Done;
    QTest::newRow("probe: unit unknown") << "not-installed"
                                         << "probe" << ServiceOutcome::NotInstalled;
    QTest::newRow("probe: no service manager") << "unreachable"
                                               << "probe" << ServiceOutcome::Unreachable;
    QTest::newRow("probe: garbage is no answer") << "garbage"
                                                 << "probe" << ServiceOutcome::Unreachable;
    QTest::newRow("start taken") << "installed"
                                 << "start" << ServiceOutcome::Done;
    QTest::newRow("start refused is not examined") << "refuses"
                                                   << "start" << ServiceOutcome::Done;
    QTest::newRow("stop refused is not examined") << "refuses"
                                                  << "stop" << ServiceOutcome::Done;
    QTest::newRow("stop failing otherwise is not examined") << "unreachable"
                                                            << "stop" << ServiceOutcome::Done;
}

void TestServiceControl::outcomes()
{
    QFETCH(QString, mode);
    QFETCH(QString, call);
    QFETCH(ServiceOutcome, expected);
    test::FakeSystemctl systemctl(mode);
    ServiceControl control;
    const auto outcome = answer(control, call);
    QVERIFY(outcome);
    QCOMPARE(*outcome, expected);
    QCOMPARE(systemctl.calls().size(), 1);
}

void TestServiceControl::argumentsOfEachCall()
{
    test::FakeSystemctl systemctl;
    ServiceControl control;
    QVERIFY(answer(control, "probe"));
    QVERIFY(answer(control, "stop"));
    QVERIFY(answer(control, "start"));
    QCOMPARE(systemctl.calls(), QStringList({"show --property=LoadState --value rufwerk-tk.service",
                                             "--no-ask-password stop rufwerk-tk.service",
                                             "--no-ask-password start rufwerk-tk.service"}));
}

void TestServiceControl::missingSystemctlIsUnreachable()
{
    test::FakeSystemctl systemctl;
    qputenv("RUFWERK_SYSTEMCTL", "/nonexistent/systemctl");
    ServiceControl control;
    for (const char* call : {"probe", "start", "stop"}) {
        const auto outcome = answer(control, call);
        QVERIFY(outcome);
        QCOMPARE(*outcome, ServiceOutcome::Unreachable);
    }
}

void TestServiceControl::hungCallFailsAtTheBoundAndIsKilled()
{
    test::FakeSystemctl systemctl("hangs");
    ServiceControl control;
    control.setBound(300ms);
    QElapsedTimer clock;
    clock.start();
    const auto outcome = answer(control, "probe");
    QVERIFY(outcome);
    QCOMPARE(*outcome, ServiceOutcome::TimedOut);
    QVERIFY(clock.elapsed() < 5000);
    QTRY_VERIFY(processGone(systemctl.lastPid()));
}

void TestServiceControl::destroyedControlAbandonsItsCalls()
{
    test::FakeSystemctl systemctl("hangs");
    bool answered = false;
    {
        ServiceControl control;
        control.probe([&](ServiceOutcome) { answered = true; });
        QTRY_VERIFY(systemctl.lastPid() > 0);
    }
    QVERIFY(processGone(systemctl.lastPid()));
    QCoreApplication::processEvents();
    QVERIFY(!answered);
}

QTEST_GUILESS_MAIN(TestServiceControl)
#include "tst_service_control.moc"
