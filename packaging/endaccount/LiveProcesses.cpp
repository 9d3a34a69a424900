#include "LiveProcesses.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

namespace rufwerk::endaccount {

namespace {

std::string because(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

// The whole of a small file; nothing when it cannot be read.
std::optional<std::string> readFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            text.append(buffer, std::size_t(got));
    ::close(fd);
    return got == 0 ? std::optional(text) : std::nullopt;
}

// A process by its pidfd.
class LiveProcess final : public Process {
public:
    LiveProcess(pid_t pid, int pidfd) : m_pid(pid), m_pidfd(pidfd) {}
    LiveProcess(const LiveProcess&) = delete;
    LiveProcess& operator=(const LiveProcess&) = delete;
    ~LiveProcess() override { ::close(m_pidfd); }

    std::optional<Status> status() override
    {
        const auto text = readFile("/proc/" + std::to_string(m_pid) + "/status");
        // The pid was this handle's process's when it was opened; while that process is still
        // there (not reaped), no other can have the pid, so what was read is its own.
        if (!text || ::pidfd_send_signal(m_pidfd, 0, nullptr, 0) != 0)
            return std::nullopt;
        return parseStatus(*text);
    }

    void signal(int sig) override { ::pidfd_send_signal(m_pidfd, sig, nullptr, 0); }

    bool ended() override
    {
        // A pidfd becomes readable when its process has exited.
        pollfd ready{m_pidfd, POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1 && (ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }

private:
    pid_t m_pid;
    int m_pidfd;
};

} // namespace

std::vector<pid_t> LiveProcesses::pids(std::string* error)
{
    char self[32] = {};
    if (::readlink("/proc/self", self, sizeof self - 1) < 0 || std::to_string(::getpid()) != self) {
        *error = "/proc is not of this process's pid namespace: its pids would name other processes";
        return {};
    }
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) {
        *error = because("cannot list /proc", errno);
        return {};
    }
    std::vector<pid_t> pids;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (const auto pid = parsePid(entry->d_name))
            pids.push_back(*pid);
        errno = 0;
    }
    if (errno != 0)
        *error = because("cannot list /proc", errno);
    ::closedir(dir);
    return pids;
}

Opened LiveProcesses::open(pid_t pid)
{
    const int pidfd = ::pidfd_open(pid, 0);
    if (pidfd >= 0)
        return {std::make_unique<LiveProcess>(pid, pidfd), {}};
    if (errno == ESRCH)
        return {};
    return {nullptr, because("cannot take a handle on it", errno)};
}

pid_t LiveProcesses::self() const
{
    return ::getpid();
}

std::chrono::steady_clock::time_point SteadyClock::now()
{
    return std::chrono::steady_clock::now();
}

void SteadyClock::pause(std::chrono::milliseconds time)
{
    std::this_thread::sleep_for(time);
}

} // namespace rufwerk::endaccount
