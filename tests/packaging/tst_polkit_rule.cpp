// The polkit rule that lets group rufwerk-admin start, stop and restart the service, run by a JavaScript
// engine (node) inside a stand-in of polkit's objects: the rule file as installed, each request as
// systemd asks it (action org.freedesktop.systemd1.manage-units with details "unit" and "verb").
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

// Loads the rule into a polkit stand-in and answers one request per argument triple
// (action id, unit, verb, user, the user's groups separated by commas): "yes" or "not handled".
constexpr char kHarness[] = R"JS(
const fs = require('fs');
const vm = require('vm');
const rules = [];
const polkit = {
    Result: {NO: 'no', YES: 'yes', AUTH_SELF: 'auth_self', AUTH_SELF_KEEP: 'auth_self_keep',
             AUTH_ADMIN: 'auth_admin', AUTH_ADMIN_KEEP: 'auth_admin_keep'},
    addRule(rule) { rules.push(rule); },
    addAdminRule() {},
    log() {},
    spawn() { throw new Error('the rule runs no program'); },
};
vm.runInNewContext(fs.readFileSync(process.argv[1], 'utf8'), {polkit}, {filename: process.argv[1]});
if (rules.length !== 1) throw new Error('expected one rule, found ' + rules.length);
for (const request of process.argv.slice(2)) {
    const [id, unit, verb, user, groups] = request.split('|');
    const details = {unit, verb};
    const action = {id, lookup: (key) => details[key]};
    const subject = {user, local: true, active: true,
                     isInGroup: (g) => groups.split(',').includes(g), isInNetGroup: () => false};
    const result = rules[0](action, subject);
    console.log(result === undefined || result === null ? 'not handled' : result);
}
)JS";

} // namespace

class TestPolkitRule final : public QObject {
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
};

void TestPolkitRule::requests_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("groups");
    QTest::addColumn<QString>("answer");
    const QString manage = QStringLiteral("org.freedesktop.systemd1.manage-units");
    const QString unit = QStringLiteral("rufwerk-tk.service");
    const QString anna = QStringLiteral("anna");
    QTest::newRow("member starts") << manage << unit << "start" << anna << "users,rufwerk-admin"
                                   << "yes";
    QTest::newRow("member stops") << manage << unit << "stop" << anna << "rufwerk-admin"
                                  << "yes";
    QTest::newRow("member restarts") << manage << unit << "restart" << anna << "rufwerk-admin"
                                     << "yes";
    QTest::newRow("not a member") << manage << unit << "start" << anna << "users,dialout"
                                  << "not handled";
    // The service's account is in its own group and dialout, never among the administrators.
    QTest::newRow("the service's own account") << manage << unit << "restart"
                                               << "rufwerk"
                                               << "rufwerk,dialout"
                                               << "not handled";
    // The group that used to be granted is the service's: its members must join rufwerk-admin.
    QTest::newRow("a member of the service's group only") << manage << unit << "start" << anna << "rufwerk"
                                                          << "not handled";
    QTest::newRow("another unit") << manage << "ssh.service"
                                  << "stop" << anna << "rufwerk-admin"
                                  << "not handled";
    QTest::newRow("a unit whose name begins alike") << manage << "rufwerk-tk.service.d"
                                                    << "start" << anna << "rufwerk-admin"
                                                    << "not handled";
    QTest::newRow("reload is not among the verbs") << manage << unit << "reload" << anna << "rufwerk-admin"
                                                   << "not handled";
    QTest::newRow("kill is not among the verbs") << manage << unit << "kill" << anna << "rufwerk-admin"
                                                 << "not handled";
    QTest::newRow("enabling is another action")
        << "org.freedesktop.systemd1.manage-unit-files" << unit << "start" << anna << "rufwerk-admin"
        << "not handled";
    QTest::newRow("reloading the manager is another action") << "org.freedesktop.systemd1.reload-daemon"
                                                             << ""
                                                             << "" << anna << "rufwerk-admin"
                                                             << "not handled";
}

void TestPolkitRule::requests()
{
    QFETCH(QString, action);
    QFETCH(QString, unit);
    QFETCH(QString, verb);
    QFETCH(QString, user);
    QFETCH(QString, groups);
    QFETCH(QString, answer);
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        QSKIP("no JavaScript engine (node) here; scripts/setup installs it");
    QProcess js;
    js.start(node, {QStringLiteral("-e"), QString::fromUtf8(kHarness), QStringLiteral(RUFWERK_POLKIT_RULE),
                    action + '|' + unit + '|' + verb + '|' + user + '|' + groups});
    QVERIFY(js.waitForFinished(30000));
    const QByteArray err = js.readAllStandardError();
    QVERIFY2(js.exitStatus() == QProcess::NormalExit && js.exitCode() == 0, err.constData());
    QCOMPARE(QString::fromUtf8(js.readAllStandardOutput()).trimmed(), answer);
}

QTEST_GUILESS_MAIN(TestPolkitRule)
#include "tst_polkit_rule.moc"
