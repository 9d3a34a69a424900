#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Ends every process of one account on this machine (the upgrade ends the old service account's,
// wherever they were started, before it copies the files they could write). The decisions are
// plain functions over a process table, a clock and handles on processes that the caller gives, so
// a test drives them with fakes; LiveProcesses.h has the machine's.
namespace rufwerk::endaccount {

// What /proc/<pid>/status tells about a process.
struct Status {
    std::array<uid_t, 4> uids{}; // real, effective, saved, file system
    bool zombie = false;
};

// The status file's text read; nothing when it has no "Uid:" line of four numbers.
[[nodiscard]] std::optional<Status> parseStatus(std::string_view text);

// Whether the process runs as uid in any of its four ids and has not ended (a zombie has).
[[nodiscard]] bool runsAs(const Status& status, uid_t uid);

// A process id as /proc names its folder: decimal digits only, above 0, within pid_t.
[[nodiscard]] std::optional<pid_t> parsePid(std::string_view text);

// A user number as given on a command line: decimal digits only, within uid_t, not the "no user"
// value (uid_t)-1.
[[nodiscard]] std::optional<uid_t> parseUid(std::string_view text);

// A handle on one process that stays with it: a pid used again by another process later is never
// reached through it.
class Process {
public:
    virtual ~Process() = default;
    // Its status, read after the handle was taken and only while it is still this process's;
    // nothing when it has gone.
    [[nodiscard]] virtual std::optional<Status> status() = 0;
    // Sends it sig; a process that has gone takes none.
    virtual void signal(int sig) = 0;
    // Whether it has ended (exited or killed, a zombie or gone).
    [[nodiscard]] virtual bool ended() = 0;
};

// A handle on a process, or why none could be had; neither when the process has gone.
struct Opened {
    std::unique_ptr<Process> process;
    std::string error;
};

// The processes on the machine.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // The pid of every process now; an error text in place of them when they cannot be listed.
    [[nodiscard]] virtual std::vector<pid_t> pids(std::string* error) = 0;
    [[nodiscard]] virtual Opened open(pid_t pid) = 0;
    // The pid of the process that does the ending: never ended.
    [[nodiscard]] virtual pid_t self() const = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void pause(std::chrono::milliseconds time) = 0;
};

// How long it waits and how often it looks again.
struct Limits {
    std::chrono::milliseconds termWait{3000}; // after SIGTERM, before SIGKILL
    std::chrono::milliseconds killWait{3000}; // after SIGKILL, before giving a process up
    std::chrono::milliseconds poll{50};       // between two looks at whether they have ended
    int rounds = 8; // looks at the table for processes started while it works, before giving up
};

struct Outcome {
    std::size_t ended = 0;           // processes of the account that ended while it worked
    std::vector<pid_t> notEnded;     // still there when it gave up
    std::vector<std::string> errors; // what stopped it from looking at every process

    [[nodiscard]] bool allEnded() const { return notEnded.empty() && errors.empty(); }
};

// Ends every process that runs as uid (see runsAs), never itself. In each round it looks at the
// whole table, sends each process found SIGTERM (and SIGCONT, so a stopped one gets to act on it),
// waits up to termWait for them to end, sends SIGKILL to those left and waits up to killWait. A
// process still there then is given up on; it is named in notEnded unless it has ended by the
// end. Rounds go on while a look finds processes (children forked meanwhile), at most rounds of
// them: processes still found after the last are named in notEnded too. Each process is signalled
// only through its handle, after its status was read through that handle.
[[nodiscard]] Outcome endAccount(uid_t uid, ProcessTable& table, Clock& clock, const Limits& limits = {});

} // namespace rufwerk::endaccount
