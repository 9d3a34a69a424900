#pragma once

#include "AccountEnd.h"

// The machine's processes for endAccount: /proc and pidfds (a pidfd stays with its process, so a
// pid used again is never signalled), and the steady clock.
namespace rufwerk::endaccount {

class LiveProcesses final : public ProcessTable {
public:
    // Lists /proc; an error when that /proc is not of this process's pid namespace, whose pids
    // would name other processes.
    [[nodiscard]] std::vector<pid_t> pids(std::string* error) override;
    [[nodiscard]] Opened open(pid_t pid) override;
    [[nodiscard]] pid_t self() const override;
};

class SteadyClock final : public Clock {
public:
    [[nodiscard]] std::chrono::steady_clock::time_point now() override;
    void pause(std::chrono::milliseconds time) override;
};

} // namespace rufwerk::endaccount
