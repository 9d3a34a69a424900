// rufwerk-end-account UID: run by the package's upgrade to end every process of the old service
// account, wherever it was started, before the files it could write are copied. Ends each process
// whose real, effective, saved or file system user id is UID (SIGTERM, then SIGKILL for those
// left), also those started while it works. Prints on stdout the number of processes that ended;
// names on stderr each process that did not end and whatever kept it from looking at all of them.
// Exit status 0 when none is left, 1 when one may be, 64 on a wrong call (UID 0 among them).
#include "AccountEnd.h"
#include "LiveProcesses.h"

#include <cstdio>

namespace {

constexpr int kUsage = 64;

} // namespace

int main(int argc, char** argv)
{
    using namespace rufwerk::endaccount;
    const auto uid = argc == 2 ? parseUid(argv[1]) : std::nullopt;
    if (!uid) {
        std::fprintf(stderr, "usage: rufwerk-end-account UID (a user number)\n");
        return kUsage;
    }
    if (*uid == 0) {
        std::fprintf(stderr, "rufwerk: rufwerk-end-account never ends root's processes\n");
        return kUsage;
    }
    LiveProcesses table;
    SteadyClock clock;
    const Outcome outcome = endAccount(*uid, table, clock);
    std::printf("%zu\n", outcome.ended);
    for (const pid_t pid : outcome.notEnded)
        std::fprintf(stderr, "rufwerk: process %d of uid %u did not end\n", int(pid), unsigned(*uid));
    for (const std::string& error : outcome.errors)
        std::fprintf(stderr, "rufwerk: %s\n", error.c_str());
    return std::fflush(stdout) == 0 && outcome.allEnded() ? 0 : 1;
}
