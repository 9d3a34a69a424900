/*
 * Forks a child that confines itself before running the caller's read function, and collects what
 * that function writes through a pipe. In the child, confine() sets resource limits, puts
 * /dev/null on the standard descriptors, makes the process undumpable, empties the capability sets
 * and drops groups and root for the overflow account. It also sets no-new-privileges, then reads
 * each change back from the kernel; any failure exits with kNotConfined. The parent polls the pipe
 * and a pidfd against the wall-clock deadline and the byte bound, kills the child on any stop,
 * always reaps it, and maps the outcome to a ReaderRun.
 */
#include "ConfinedReader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rufwerk::carry {
namespace {

// The exit status of a child that could not be confined; read never returns it.
constexpr int kNotConfined = 125;
// Capabilities are numbered below 64; the kernel refuses numbers above its last one.
constexpr int kCapabilityNumbers = 64;

// A positive number from the environment below ceiling, else ceiling.
qint64 loweredBy(const char* name, qint64 ceiling)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
    // Example: with a ceiling of 20, "8" gives 8, while "30", "0" or non-numeric text give 20.
    return ok && value > 0 && value < ceiling ? value : ceiling;
}

bool limit(int resource, rlim_t soft, rlim_t hard)
{
    const rlimit value{soft, hard};
    return ::setrlimit(resource, &value) == 0;
}

bool onDevNull(int fd)
{
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const bool ok = null >= 0 && ::dup2(null, fd) == fd;
    // If fd was closed, open may already return fd; dup2 then changes nothing, and the descriptor
    // must stay open.
    if (null >= 0 && null != fd)
        ::close(null);
    return ok;
}

bool noCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
    if (::syscall(SYS_capget, &header, data.data()) != 0)
        return false;
    for (const __user_cap_data_struct& set : data) {
        if (set.effective != 0 || set.permitted != 0 || set.inheritable != 0)
            return false;
    }
    // Every number below 64 is probed; EINVAL means the kernel has no such capability. Any other
    // error, or a held bit, fails the check.
    for (int cap = 0; cap < kCapabilityNumbers; ++cap) {
        const int held = ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0);
        if (held > 0 || (held < 0 && errno != EINVAL))
            return false;
        if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, cap, 0, 0) > 0)
            return false;
    }
    return true;
}

// Everything the reading process gives up before it reads. Each step is checked: a process that is
// not confined as set out here reads nothing.
bool confine(const ReaderLimits& limits, bool showReader)
{
    // Limits are only lowered here, while still root. FSIZE 0 stops file writes but not writes to
    // the pipe, which is not a file.
    const auto cpu = rlim_t(limits.cpuSeconds);
    const auto memory = rlim_t(limits.memoryBytes);
    // At the CPU limit SIGXCPU ends the process; one second later the kernel's SIGKILL does.
    if (!limit(RLIMIT_CPU, cpu, cpu + 1) || !limit(RLIMIT_AS, memory, memory) || !limit(RLIMIT_FSIZE, 0, 0) ||
        !limit(RLIMIT_CORE, 0, 0) || !limit(RLIMIT_NPROC, 0, 0))
        return false;
    if (!onDevNull(STDIN_FILENO) || !onDevNull(STDOUT_FILENO) || (!showReader && !onDevNull(STDERR_FILENO)))
        return false;
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return false;
    // Empties the whole bounding set; EINVAL marks numbers beyond the kernel's last capability and
    // is passed over.
    for (int cap = 0; cap < kCapabilityNumbers; ++cap) {
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL)
            return false;
    }
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0)
        return false;
    // Groups and gid go first, because once the uid is no longer 0 the process lacks the privilege
    // to change them.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kReaderGid, kReaderGid, kReaderGid) != 0 ||
        ::setresuid(kReaderUid, kReaderUid, kReaderUid) != 0)
        return false;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    uid_t r = 0, e = 0, s = 0;
    gid_t rg = 0, eg = 0, sg = 0;
    // Each change is read back from the kernel: all three uids and gids must be the reader's, and
    // no supplementary group may remain.
    if (::getresuid(&r, &e, &s) != 0 || r != kReaderUid || e != kReaderUid || s != kReaderUid ||
        ::getresgid(&rg, &eg, &sg) != 0 || rg != kReaderGid || eg != kReaderGid || sg != kReaderGid ||
        ::getgroups(0, nullptr) != 0)
        return false;
    // Root cannot be taken back, and nothing of it is left.
    return ::setuid(0) != 0 && noCapabilities() && ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
}

// One line on standard error: what the kernel says of this process, read after confine().
void showCredentials()
{
    std::string line = "reader:";
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    std::string status;
    std::array<char, 4096> chunk{};
    // Reads the status file in 4 KiB pieces; if it cannot be opened, the line simply lacks these
    // fields.
    for (ssize_t n = 0; fd >= 0 && (n = ::read(fd, chunk.data(), chunk.size())) > 0;)
        status.append(chunk.data(), size_t(n));
    if (fd >= 0)
        ::close(fd);
    static const char* const fields[] = {
        "Uid:", "Gid:", "Groups:", "CapInh:", "CapPrm:", "CapEff:", "CapBnd:", "CapAmb:", "NoNewPrivs:"};
    for (size_t at = 0; at < status.size();) {
        size_t eol = status.find('\n', at);
        if (eol == std::string::npos)
            eol = status.size();
        const std::string entry = status.substr(at, eol - at);
        for (const char* field : fields) {
            // rfind at position 0 is a prefix test, so only entries beginning with a listed field
            // are kept, with tabs turned to spaces so the output stays on one line.
            if (entry.rfind(field, 0) == 0) {
                line += ' ';
                for (const char c : entry)
                    line += c == '\t' ? ' ' : c;
            }
        }
        at = eol + 1;
    }
    line += " Dumpable: " + std::to_string(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
    for (const auto& [name, resource] :
         {std::pair{"CPU", RLIMIT_CPU}, std::pair{"AS", RLIMIT_AS}, std::pair{"FSIZE", RLIMIT_FSIZE},
          std::pair{"CORE", RLIMIT_CORE}, std::pair{"NPROC", RLIMIT_NPROC}}) {
        rlimit value{};
        ::getrlimit(resource, &value);
        line += std::string(" ") + name + ": " + std::to_string(value.rlim_cur);
    }
    line += '\n';
    static_cast<void>(writeAll(STDERR_FILENO, QByteArrayView(line.data(), qsizetype(line.size()))));
}

[[noreturn]] void runChild(int out, const ReaderLimits& limits, bool showReader,
                           const std::function<int(int)>& read)
{
    // A child that is not fully confined never calls read; the status kNotConfined tells the
    // parent why it stopped.
    if (!confine(limits, showReader))
        ::_exit(kNotConfined);
    if (showReader)
        showCredentials();
    // _exit: nothing of the parent's (buffers, handlers at exit) runs twice.
    ::_exit(read(out));
}

int pidfdOpen(pid_t pid)
{
    // The pidfd becomes readable when the child exits, so poll can wait on the pipe and on the
    // exit together.
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

} // namespace

bool writeAll(int fd, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    // Loops over partial writes and retries after a signal interrupts; it gives up on an error or
    // on a write of zero bytes.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

ReaderLimits ReaderLimits::fromEnvironment()
{
    ReaderLimits limits;
    limits.cpuSeconds = int(loweredBy("RUFWERK_CARRY_DB_CPU_SECONDS", limits.cpuSeconds));
    // Memory is handled in MiB: the 256 MiB ceiling is passed as 256, so
    // RUFWERK_CARRY_DB_MEMORY_MIB=64 gives 64 << 20 bytes.
    limits.memoryBytes = loweredBy("RUFWERK_CARRY_DB_MEMORY_MIB", limits.memoryBytes >> 20) << 20;
    return limits;
}

ReaderRun runConfined(const ReaderLimits& limits, qint64 maxBytes, bool showReader,
                      const std::function<int(int)>& read)
{
    ReaderRun run;
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        run.error = QStringLiteral("no pipe (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return run;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        run.error = QStringLiteral("no process (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fds[0]);
        ::close(fds[1]);
        return run;
    }
    // runChild never returns, so all the code below runs only in the parent.
    if (pid == 0) {
        ::close(fds[0]);
        runChild(fds[1], limits, showReader, read);
    }
    ::close(fds[1]);
    // With the parent's write end closed just above, the pipe ends only when the child's end
    // closes. A pidfd that cannot be opened makes the run Broken, and the child is killed.
    const int pidfd = pidfdOpen(pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.wallSeconds);
    bool piped = true;
    bool exited = false;
    enum class Stop { No, Time, Bytes, Broken } stop = pidfd < 0 ? Stop::Broken : Stop::No;
    while (stop == Stop::No && (piped || !exited)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            stop = Stop::Time;
            break;
        }
        // poll ignores a negative fd, so a source that has finished drops out of the wait.
        pollfd waits[2] = {{piped ? fds[0] : -1, POLLIN, 0}, {exited ? -1 : pidfd, POLLIN, 0}};
        // Waits at most one second at a time, so the deadline is checked again even when nothing
        // arrives.
        const int ready = ::poll(waits, 2, int(std::min<qint64>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) {
            stop = Stop::Broken;
            break;
        }
        if (ready <= 0)
            continue;
        if (waits[1].revents != 0)
            exited = true;
        if (waits[0].revents != 0) {
            char chunk[65536];
            const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                piped = false;
                continue;
            }
            // Checked before appending, so output never exceeds maxBytes. Example: with 90 bytes
            // held, a bound of 100 and 20 more arriving, the run stops.
            if (run.output.size() + n > maxBytes) {
                stop = Stop::Bytes;
                break;
            }
            run.output.append(chunk, n);
        }
    }
    ::close(fds[0]);
    // Every stop kills the child, and the waitpid below reaps it in every case.
    if (stop != Stop::No)
        ::kill(pid, SIGKILL);
    if (pidfd >= 0)
        ::close(pidfd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    switch (stop) {
    case Stop::Time:
        run.kind = ReaderRun::Kind::OverLimits;
        return run;
    case Stop::Bytes:
        run.kind = ReaderRun::Kind::OverBytes;
        return run;
    case Stop::Broken:
        run.error = QStringLiteral("the reading process could not be watched");
        return run;
    case Stop::No:
        break;
    }
    // Any signal counts as over the limits, including the SIGXCPU and SIGKILL that the CPU limit
    // sends.
    if (WIFSIGNALED(status)) {
        run.kind = ReaderRun::Kind::OverLimits;
        return run;
    }
    // Only 125 means confinement failed; every other status from read passes through as Exited.
    if (WEXITSTATUS(status) == kNotConfined) {
        run.error = QStringLiteral("the reading process could not give up root");
        return run;
    }
    run.kind = ReaderRun::Kind::Exited;
    run.exitStatus = WEXITSTATUS(status);
    return run;
}

} // namespace rufwerk::carry
