// The helper that ends every process of the old service account, run as a program on real
// processes of test accounts (setpriv). Every run of it is inside a pid namespace of its own with
// its own /proc: it sees and can signal nothing of the machine, whatever it does wrong.
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

// The account whose processes are ended, and another; numbers no account of a machine is likely
// to have.
constexpr uint kAccount = 61871;
constexpr uint kOther = 61872;

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// script run by sh as the first process of a new pid namespace, with the helper as $1 and args
// after it. A run that outlasts a minute is killed and fails.
Run inPidNamespace(const QByteArray& script, const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("unshare"),
                  QStringList{QStringLiteral("--pid"), QStringLiteral("--fork"),
                              QStringLiteral("--mount-proc"), QStringLiteral("sh"), QStringLiteral("-c"),
                              QString::fromUtf8(script), QStringLiteral("sh"),
                              QStringLiteral(RUFWERK_END_ACCOUNT)} +
                      args);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {-1, {}, "did not finish within a minute"};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// "name value" lines as a map.
QMap<QByteArray, QByteArray> report(const QByteArray& out)
{
    QMap<QByteArray, QByteArray> values;
    for (const QByteArray& line : out.split('\n'))
        if (const qsizetype blank = line.indexOf(' '); blank > 0)
            values[line.left(blank)] = line.mid(blank + 1);
    return values;
}

// Starts, as the account and as the other, processes that tell on the FIFO $4 when they run with
// their ids and signal dispositions, then become sleep. Once all have told, runs the helper on the
// account and reports its exit status and what it printed, and for each process its wait status
// (143 ended by TERM, 137 by KILL) or that it is still running.
const QByteArray kAccountScript = R"sh(
helper=$1 account=$2 other=$3 ready=$4
mkfifo "$ready" && exec 3<>"$ready" || exit 90
# bash -p keeps a real and an effective id that differ, as the sleep it becomes does.
start() { ids=$1; shift; setpriv $ids --clear-groups bash -p -c "$1"' echo >&3; exec sleep infinity' & }
start "--reuid=$account --regid=$account" ''; term=$!
start "--reuid=$account --regid=$account" 'trap "" TERM;'; deaf=$!
start "--ruid=$account --euid=$other" ''; real=$!
start "--ruid=$other --euid=$account" ''; effective=$!
start "--reuid=$other --regid=$other" ''; bystander=$!
for process in 1 2 3 4 5; do read -r _ <&3; done
printed=$("$helper" "$account")
echo "exit $?"
echo "printed $printed"
# A child that has ended is a zombie or already reaped by this shell, which keeps its status for
# wait; one still running is not waited for.
for process in term deaf real effective bystander; do
    eval "pid=\$$process"
    state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$pid/status" 2>/dev/null)
    case $state in
    Z | '') wait "$pid"; echo "$process $?" ;;
    *) echo "$process running" ;;
    esac
done
)sh";

} // namespace

class TestEndAccount final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void endsEveryProcessOfTheAccount();
    void wrongCallIsRefused_data();
    void wrongCallIsRefused();
};

void TestEndAccount::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("starting processes as other accounts and a pid namespace need root");
    if (inPidNamespace("exit 0", {}).exitCode != 0)
        QSKIP("no pid namespace with its own /proc here (unshare --pid --fork --mount-proc)");
}

// Processes of the account, one of which ignores TERM, and ones that run as it with only their real
// or only their effective id: all ended, TERM first, KILL for the one that ignores it, and counted.
// The other account's process is left running.
void TestEndAccount::endsEveryProcessOfTheAccount()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Run run = inPidNamespace(kAccountScript, {QString::number(kAccount), QString::number(kOther),
                                                    dir.filePath(QStringLiteral("ready"))});
    QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), run.out + run.err);
    const QMap<QByteArray, QByteArray> got = report(run.out);
    QCOMPARE(got.value("exit"), QByteArray("0"));
    QCOMPARE(got.value("printed"), QByteArray("4"));
    QCOMPARE(got.value("term"), QByteArray("143"));
    QCOMPARE(got.value("deaf"), QByteArray("137"));
    QCOMPARE(got.value("real"), QByteArray("143"));
    QCOMPARE(got.value("effective"), QByteArray("143"));
    QCOMPARE(got.value("bystander"), QByteArray("running"));
}

void TestEndAccount::wrongCallIsRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no user number") << QStringList();
    QTest::newRow("root's") << QStringList{QStringLiteral("0")};
    QTest::newRow("a name") << QStringList{QStringLiteral("rufwerk")};
    QTest::newRow("two user numbers") << QStringList{QString::number(kAccount), QString::number(kOther)};
}

// A wrong call ends nothing: exit status 64, a line on stderr, nothing on stdout, and a process of
// root beside it is still there.
void TestEndAccount::wrongCallIsRefused()
{
    QFETCH(QStringList, args);
    const Run run = inPidNamespace(R"sh(
helper=$1; shift
sleep infinity & beside=$!
printed=$("$helper" "$@")
echo "exit $?"
echo "printed $printed"
echo "beside $(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$beside/status")"
)sh",
                                   args);
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    const QMap<QByteArray, QByteArray> got = report(run.out);
    QCOMPARE(got.value("exit"), QByteArray("64"));
    QCOMPARE(got.value("printed"), QByteArray());
    QCOMPARE(run.err.count('\n'), 1);
    QCOMPARE(got.value("beside"), QByteArray("S"));
}

QTEST_GUILESS_MAIN(TestEndAccount)
#include "tst_end_account.moc"
