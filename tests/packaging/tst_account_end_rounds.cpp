// The decisions of the helper that ends the old service account's processes, over a process table
// and a clock of the test's own: which processes are ended, what each is sent and when, when it
// gives up, and what it reads of /proc and of its command line.
#include "AccountEnd.h"

#include <QTest>
#include <csignal>
#include <functional>
#include <map>

using namespace rufwerk::endaccount;
using namespace std::chrono_literals;

namespace {

// The account whose processes are ended, and another.
constexpr uid_t kAccount = 998;
constexpr uid_t kOther = 1000;

// What a process does with the signals it is sent.
enum class Reaction {
    EndsOnTerm,
    EndsOnKill, // ignores TERM
    NeverEnds,  // a KILL does not end it either (stuck in the kernel)
};

// A process of the fake table. Signals are recorded with the clock's time; one that ends becomes a
// zombie, still listed (nobody reaps it here).
struct FakeProcess {
    Status status;
    Reaction reaction = Reaction::EndsOnTerm;
    std::function<void()> onTerm; // e.g. forks a child before it ends
    bool ended = false;
    QList<int> sent;
    QList<std::chrono::milliseconds> times;
};

class FakeClock final : public Clock {
public:
    std::chrono::steady_clock::time_point now() override
    {
        return std::chrono::steady_clock::time_point(m_elapsed);
    }
    void pause(std::chrono::milliseconds time) override { m_elapsed += time; }
    [[nodiscard]] std::chrono::milliseconds elapsed() const { return m_elapsed; }

private:
    std::chrono::milliseconds m_elapsed{0};
};

class FakeHandle final : public Process {
public:
    FakeHandle(FakeProcess* process, const FakeClock* clock) : m_process(process), m_clock(clock) {}
    std::optional<Status> status() override
    {
        Status status = m_process->status;
        status.zombie = m_process->ended;
        return status;
    }
    void signal(int sig) override
    {
        m_process->sent << sig;
        m_process->times << m_clock->elapsed();
        if (m_process->ended)
            return;
        if (sig == SIGTERM && m_process->onTerm)
            m_process->onTerm();
        m_process->ended = (sig == SIGTERM && m_process->reaction == Reaction::EndsOnTerm) ||
                           (sig == SIGKILL && m_process->reaction != Reaction::NeverEnds);
    }
    bool ended() override { return m_process->ended; }

private:
    FakeProcess* m_process;
    const FakeClock* m_clock;
};

class FakeTable final : public ProcessTable {
public:
    // A process with the given ids at the next free pid (from 100 on).
    pid_t add(std::array<uid_t, 4> uids, Reaction reaction = Reaction::EndsOnTerm)
    {
        const pid_t pid = m_next++;
        m_processes[pid].status.uids = uids;
        m_processes[pid].reaction = reaction;
        return pid;
    }
    FakeProcess& operator[](pid_t pid) { return m_processes.at(pid); }
    std::vector<pid_t> pids(std::string* error) override
    {
        if (!m_listError.empty())
            *error = m_listError;
        std::vector<pid_t> pids;
        for (const auto& [pid, process] : m_processes)
            pids.push_back(pid);
        return pids;
    }
    Opened open(pid_t pid) override
    {
        if (pid == m_noHandle)
            return {nullptr, "cannot take a handle on it: Too many open files"};
        return {std::make_unique<FakeHandle>(&m_processes.at(pid), &m_clock), {}};
    }
    pid_t self() const override { return m_self; }

    FakeClock m_clock;
    pid_t m_self = 0;
    pid_t m_noHandle = 0;
    std::string m_listError;

private:
    pid_t m_next = 100;
    std::map<pid_t, FakeProcess> m_processes;
};

const Limits kLimits; // 3 s for TERM, 3 s for KILL, 8 rounds

Outcome endIn(FakeTable& table)
{
    return endAccount(kAccount, table, table.m_clock, kLimits);
}

} // namespace

class TestAccountEndRounds final : public QObject {
    Q_OBJECT
private slots:
    void whoIsEndedAndHow_data();
    void whoIsEndedAndHow();
    void childForkedWhileEndingIsEnded();
    void forkingFasterThanEndedGivesUpAfterTheRounds();
    void processesThatCannotBeLookedAtFail();
    void statusRead_data();
    void statusRead();
    void uidArgument_data();
    void uidArgument();
};

void TestAccountEndRounds::whoIsEndedAndHow_data()
{
    QTest::addColumn<uint>("real");
    QTest::addColumn<uint>("effective");
    QTest::addColumn<uint>("saved");
    QTest::addColumn<uint>("fileSystem");
    QTest::addColumn<int>("reaction");
    QTest::addColumn<bool>("zombie");
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<bool>("ends");
    const QList<int> term{SIGTERM, SIGCONT};
    const QList<int> termThenKill{SIGTERM, SIGCONT, SIGKILL};
    const int onTerm = int(Reaction::EndsOnTerm);
    QTest::newRow("real uid the account's")
        << uint(kAccount) << 0u << 0u << 0u << onTerm << false << term << true;
    QTest::newRow("effective uid the account's")
        << uint(kOther) << uint(kAccount) << 0u << 0u << onTerm << false << term << true;
    QTest::newRow("saved uid the account's: it could become it again")
        << uint(kOther) << uint(kOther) << uint(kAccount) << uint(kOther) << onTerm << false << term << true;
    QTest::newRow("file system uid the account's: it writes as it")
        << uint(kOther) << uint(kOther) << uint(kOther) << uint(kAccount) << onTerm << false << term << true;
    QTest::newRow("another account's: left") << uint(kOther) << uint(kOther) << uint(kOther) << uint(kOther)
                                             << onTerm << false << QList<int>() << false;
    QTest::newRow("the account's zombie: ended already, nothing sent")
        << uint(kAccount) << uint(kAccount) << uint(kAccount) << uint(kAccount) << onTerm << true
        << QList<int>() << false;
    QTest::newRow("ignores TERM: KILLed once the wait is over")
        << uint(kAccount) << uint(kAccount) << uint(kAccount) << uint(kAccount) << int(Reaction::EndsOnKill)
        << false << termThenKill << true;
    QTest::newRow("outlives KILL: given up once, named")
        << uint(kAccount) << uint(kAccount) << uint(kAccount) << uint(kAccount) << int(Reaction::NeverEnds)
        << false << termThenKill << false;
}

// One process of each kind among the account's own helper (the ender itself, run as the account)
// and a process of another account: the process gets what the row says, the others nothing. It
// is counted when it ended and named when it did not; a KILL comes only after TERM's wait.
void TestAccountEndRounds::whoIsEndedAndHow()
{
    QFETCH(uint, real);
    QFETCH(uint, effective);
    QFETCH(uint, saved);
    QFETCH(uint, fileSystem);
    QFETCH(int, reaction);
    QFETCH(bool, zombie);
    QFETCH(QList<int>, sent);
    QFETCH(bool, ends);
    FakeTable table;
    table.m_self = table.add({kAccount, kAccount, kAccount, kAccount});
    const pid_t bystander = table.add({kOther, kOther, kOther, kOther});
    const pid_t process = table.add({real, effective, saved, fileSystem}, Reaction(reaction));
    table[process].ended = zombie;

    const Outcome outcome = endIn(table);
    QCOMPARE(table[process].sent, sent);
    QCOMPARE(table[table.m_self].sent, QList<int>());
    QCOMPARE(table[bystander].sent, QList<int>());
    QCOMPARE(outcome.ended, std::size_t(ends ? 1 : 0));
    const bool given = sent.contains(SIGKILL) && !ends;
    QCOMPARE(outcome.notEnded, given ? std::vector<pid_t>{process} : std::vector<pid_t>{});
    QCOMPARE(outcome.allEnded(), !given);
    if (const qsizetype kill = sent.indexOf(SIGKILL); kill >= 0)
        QVERIFY(table[process].times[kill] >= kLimits.termWait);
    // A process that does not end costs each wait once, not once a round.
    QVERIFY(table.m_clock.elapsed() <= kLimits.termWait + kLimits.killWait);
}

// A process forks as it is sent TERM: the child, of the account too, is found on the next look
// and ended as well; both are counted.
void TestAccountEndRounds::childForkedWhileEndingIsEnded()
{
    FakeTable table;
    const pid_t parent = table.add({kAccount, kAccount, kAccount, kAccount});
    pid_t child = 0;
    table[parent].onTerm = [&] {
        child = table.add({kAccount, kAccount, kAccount, kAccount}, Reaction::EndsOnKill);
    };

    const Outcome outcome = endIn(table);
    QVERIFY(child != 0);
    QCOMPARE(table[child].sent, (QList<int>{SIGTERM, SIGCONT, SIGKILL}));
    QCOMPARE(outcome.ended, std::size_t(2));
    QVERIFY(outcome.allEnded());
}

// Each process forks a new one as it is ended: after the rounds it gives up and names the one
// still there, having ended one a round.
void TestAccountEndRounds::forkingFasterThanEndedGivesUpAfterTheRounds()
{
    FakeTable table;
    std::function<void()> fork;
    pid_t newest = 0;
    fork = [&] {
        newest = table.add({kAccount, kAccount, kAccount, kAccount});
        table[newest].onTerm = fork;
    };
    fork();

    const Outcome outcome = endIn(table);
    QCOMPARE(outcome.ended, std::size_t(kLimits.rounds));
    QCOMPARE(outcome.notEnded, std::vector<pid_t>{newest});
    QVERIFY(table[newest].sent.isEmpty());
    QVERIFY(!outcome.allEnded());
}

// A process it can take no handle on, or a table it cannot list, leaves it unsure: the run fails
// with the reason, once; the processes it could look at are still ended.
void TestAccountEndRounds::processesThatCannotBeLookedAtFail()
{
    FakeTable table;
    // It forks as it is ended, so there is a second look.
    const pid_t forks = table.add({kAccount, kAccount, kAccount, kAccount}, Reaction::EndsOnKill);
    table.m_noHandle = table.add({kAccount, kAccount, kAccount, kAccount});
    table[forks].onTerm = [&] { table.add({kAccount, kAccount, kAccount, kAccount}); };
    Outcome outcome = endIn(table);
    QCOMPARE(outcome.ended, std::size_t(2));
    QCOMPARE(outcome.errors, std::vector<std::string>{"process " + std::to_string(table.m_noHandle) +
                                                      ": cannot take a handle on it: Too many open files"});
    QVERIFY(!outcome.allEnded());

    FakeTable unlisted;
    const pid_t process = unlisted.add({kAccount, kAccount, kAccount, kAccount});
    unlisted.m_listError = "cannot list /proc: Permission denied";
    outcome = endIn(unlisted);
    QCOMPARE(outcome.errors, std::vector<std::string>{unlisted.m_listError});
    QVERIFY(unlisted[process].sent.isEmpty());
    QVERIFY(!outcome.allEnded());
}

void TestAccountEndRounds::statusRead_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QList<uint>>("uids");
    QTest::addColumn<bool>("zombie");
    const QByteArray head = "Name:\tsleep\nUmask:\t0022\n";
    const QByteArray tail = "Gid:\t998\t998\t998\t998\nFDSize:\t64\nGroups:\t\nNgid:\t0\n";
    QTest::newRow("running, each id another") << head +
                                                     "State:\tS (sleeping)\nTgid:\t41\nPid:\t41\nPPid:\t1\n"
                                                     "TracerPid:\t0\nUid:\t1\t22\t333\t4444\n" +
                                                     tail
                                              << true << QList<uint>{1, 22, 333, 4444} << false;
    QTest::newRow("zombie") << head + "State:\tZ (zombie)\nUid:\t998\t998\t998\t998\n" + tail << true
                            << QList<uint>{998, 998, 998, 998} << true;
    QTest::newRow("dead") << head + "State:\tX (dead)\nUid:\t998\t998\t998\t998\n"
                          << true << QList<uint>{998, 998, 998, 998} << true;
    QTest::newRow("no Uid line") << head + "State:\tS (sleeping)\n" + tail << false << QList<uint>() << false;
    QTest::newRow("three ids") << QByteArray("Uid:\t998\t998\t998\n") << false << QList<uint>() << false;
    QTest::newRow("an id not a number")
        << QByteArray("Uid:\t998\t998\t-1\t998\n") << false << QList<uint>() << false;
}

// What is read of a process's status file: its four user ids, and whether it has ended.
void TestAccountEndRounds::statusRead()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, read);
    QFETCH(QList<uint>, uids);
    QFETCH(bool, zombie);
    const auto status = parseStatus(text.toStdString());
    QCOMPARE(status.has_value(), read);
    if (!status)
        return;
    QCOMPARE((QList<uint>{status->uids[0], status->uids[1], status->uids[2], status->uids[3]}), uids);
    QCOMPARE(status->zombie, zombie);
}

void TestAccountEndRounds::uidArgument_data()
{
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<uint>("uid");
    QTest::newRow("a user number") << QByteArray("998") << true << 998u;
    QTest::newRow("root: read, the program refuses it") << QByteArray("0") << true << 0u;
    QTest::newRow("the largest user number") << QByteArray("4294967294") << true << 4294967294u;
    QTest::newRow("-1, no user") << QByteArray("-1") << false << 0u;
    QTest::newRow("(uid_t)-1, no user") << QByteArray("4294967295") << false << 0u;
    QTest::newRow("past uid_t") << QByteArray("4294967296") << false << 0u;
    QTest::newRow("a name") << QByteArray("rufwerk") << false << 0u;
    QTest::newRow("a sign") << QByteArray("+998") << false << 0u;
    QTest::newRow("a blank") << QByteArray(" 998") << false << 0u;
    QTest::newRow("empty") << QByteArray() << false << 0u;
}

// The command line's user number: digits only, a real user's.
void TestAccountEndRounds::uidArgument()
{
    QFETCH(QByteArray, argument);
    QFETCH(bool, taken);
    QFETCH(uint, uid);
    const auto parsed = parseUid(argument.toStdString());
    QCOMPARE(parsed.has_value(), taken);
    if (parsed)
        QCOMPARE(uint(*parsed), uid);
}

QTEST_GUILESS_MAIN(TestAccountEndRounds)
#include "tst_account_end_rounds.moc"
