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

// Registers ServiceOutcome with the meta-type system so that outcomes_data can use it as a QTest
// column type and outcomes can read it back with QFETCH.
Q_DECLARE_METATYPE(rufwerk::ServiceOutcome)

namespace {

// Runs one call and waits for its answer on the event loop.
std::optional<ServiceAnswer> answer(ServiceControl& control, const QString& call)
{
    std::optional<ServiceAnswer> outcome;
    bool answeredDuringTheCall = false;
    bool returned = false;
    // The reply records whether it ran before the call returned. `returned` is still false during
    // the call, so a reply given at once sets answeredDuringTheCall. After the wait, that flag
    // becomes a fatal failure, which holds every call to answering later from the event loop.
    auto reply = [&](const ServiceAnswer& o) {
        answeredDuringTheCall = !returned;
        outcome = o;
    };
    // Any text other than "probe" or "start" is sent as a stop call.
    if (call == "probe")
        control.probe(reply);
    else if (call == "start")
        control.startService(reply);
    else
        control.stopService(reply);
    returned = true;
    // Waits at most ten seconds for the reply. Without one it gives nullopt, which each caller
    // turns into a failed QVERIFY.
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 10000))
        return std::nullopt;
    if (answeredDuringTheCall)
        qFatal("the reply came before the call returned");
    return outcome;
}

bool processGone(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists, so a nonzero result
    // means it is gone. A pid of 0 or less is never counted as gone, because kill would then
    // address a process group rather than one process.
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
    QTest::addColumn<QString>("reason");

    const QString noSystemd =
        "System has not been booted with systemd as init system (PID 1). Can't operate.";
    QTest::newRow("probe: unit known") << "installed"
                                       << "probe" << ServiceOutcome::Done << "";
    QTest::newRow("probe: unit unknown") << "not-installed"
                                         << "probe" << ServiceOutcome::NotInstalled << "";
    QTest::newRow("probe: no service manager") << "unreachable"
                                               << "probe" << ServiceOutcome::Unreachable << noSystemd;
    QTest::newRow("probe: garbage is no answer") << "garbage"
                                                 << "probe" << ServiceOutcome::Unreachable << "";
    QTest::newRow("start carried out") << "installed"
                                       << "start" << ServiceOutcome::Done << "";
    QTest::newRow("start refused: the first line of the reason")
        << "refuses"
        << "start" << ServiceOutcome::Refused
        << "Failed to start rufwerk-tk.service: Interactive authentication required.";
    QTest::newRow("stop refused")
        << "refuses"
        << "stop" << ServiceOutcome::Refused
        << "Failed to stop rufwerk-tk.service: Interactive authentication required.";
    QTest::newRow("start failing in the unit") << "refuses-start"
                                               << "start" << ServiceOutcome::Refused
                                               << "Job for rufwerk-tk.service failed because the control "
                                                  "process exited with error code.";
    QTest::newRow("stop without service manager") << "unreachable"
                                                  << "stop" << ServiceOutcome::Refused << noSystemd;
    QTest::newRow("refusal without a word: the exit code")
        << "silent-failure"
        << "stop" << ServiceOutcome::Refused << "systemctl: 5";
}

void TestServiceControl::outcomes()
{
    QFETCH(QString, mode);
    QFETCH(QString, call);
    QFETCH(ServiceOutcome, expected);
    QFETCH(QString, reason);
    test::FakeSystemctl systemctl(mode);
    ServiceControl control;
    const auto outcome = answer(control, call);
    QVERIFY(outcome);
    QCOMPARE(outcome->outcome, expected);
    QCOMPARE(outcome->reason, reason);
    // Exactly one systemctl run per call, with no retry and no extra probe before a start or stop.
    QCOMPARE(systemctl.calls().size(), 1);
}

void TestServiceControl::argumentsOfEachCall()
{
    test::FakeSystemctl systemctl;
    ServiceControl control;
    QVERIFY(answer(control, "probe"));
    QVERIFY(answer(control, "stop"));
    QVERIFY(answer(control, "start"));
    // Calls are logged in the order they were made. The probe asks only for the LoadState value.
    // Stop and start carry --no-ask-password, so systemctl answers a refusal instead of prompting
    // for a password.
    QCOMPARE(systemctl.calls(), QStringList({"show --property=LoadState --value rufwerk-tk.service",
                                             "--no-ask-password stop rufwerk-tk.service",
                                             "--no-ask-password start rufwerk-tk.service"}));
}

void TestServiceControl::missingSystemctlIsUnreachable()
{
    test::FakeSystemctl systemctl;
    // Set before the control is built. Each of the three calls must then answer Unreachable with
    // some reason, not Refused.
    qputenv("RUFWERK_SYSTEMCTL", "/nonexistent/systemctl");
    ServiceControl control;
    for (const char* call : {"probe", "start", "stop"}) {
        const auto outcome = answer(control, call);
        QVERIFY(outcome);
        QCOMPARE(outcome->outcome, ServiceOutcome::Unreachable);
        QVERIFY(!outcome->reason.isEmpty());
    }
}

void TestServiceControl::hungCallFailsAtTheBoundAndIsKilled()
{
    test::FakeSystemctl systemctl("hangs");
    ServiceControl control;
    // With a 300 ms bound, an answer within five seconds can only come from the bound, not from
    // the ten-second wait in answer().
    control.setBound(300ms);
    QElapsedTimer clock;
    clock.start();
    const auto outcome = answer(control, "probe");
    QVERIFY(outcome);
    QCOMPARE(outcome->outcome, ServiceOutcome::TimedOut);
    QVERIFY(clock.elapsed() < 5000);
    QTRY_VERIFY(processGone(systemctl.lastPid()));
}

void TestServiceControl::destroyedControlAbandonsItsCalls()
{
    test::FakeSystemctl systemctl("hangs");
    bool answered = false;
    {
        ServiceControl control;
        control.probe([&](const ServiceAnswer&) { answered = true; });
        QTRY_VERIFY(systemctl.lastPid() > 0);
    }
    // Checked without polling: the process is already gone once the destructor has finished.
    QVERIFY(processGone(systemctl.lastPid()));
    // Runs pending events, where a queued reply would be delivered. `answered` staying false shows
    // none was.
    QCoreApplication::processEvents();
    QVERIFY(!answered);
}

QTEST_GUILESS_MAIN(TestServiceControl)
#include "tst_service_control.moc"
