#include "net/PipeFanOut.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <fcntl.h>
#include <unistd.h>

namespace rufwerk {
namespace {

// Opens a pipe; returns how many bytes it holds, 0 when it could not be opened.
qint64 openPipe(int& readEnd, int& writeEnd)
{
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
        return 0;
    readEnd = ends[0];
    writeEnd = ends[1];
    // A smaller pipe (the system's per-user pipe limit reached) still works for smaller texts.
    (void)fcntl(writeEnd, F_SETPIPE_SZ, static_cast<int>(PipeFanOut::kCapacity));
    const int size = fcntl(writeEnd, F_GETPIPE_SZ);
    return size > 0 ? size : 0;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

PipeFanOut::PipeFanOut()
{
    m_discard = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const qint64 source = m_discard >= 0 ? openPipe(m_sourceRead, m_sourceWrite) : 0;
    const qint64 scratch = source > 0 ? openPipe(m_scratchRead, m_scratchWrite) : 0;
    // Both pipes must hold the whole text, or a socket could be given only its start by tee.
    m_capacity = std::min(source, scratch);
    if (m_capacity == 0)
        closeAll();
}

PipeFanOut::~PipeFanOut()
{
    closeAll();
}

void PipeFanOut::closeAll()
{
    closeFd(m_sourceRead);
    closeFd(m_sourceWrite);
    closeFd(m_scratchRead);
    closeFd(m_scratchWrite);
    closeFd(m_discard);
    m_loaded = 0;
    m_capacity = 0;
}

bool PipeFanOut::load(const QByteArray& text)
{
    if (!isOpen() || m_loaded > 0 || text.isEmpty() || text.size() > m_capacity)
        return false;
    qint64 written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(m_sourceWrite, text.constData() + written, static_cast<size_t>(text.size() - written));
        if (n > 0)
            written += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    if (written == text.size()) {
        m_loaded = written;
        holdBrokenPipeSignal();
        return true;
    }
    if (written > 0)
        drain(m_sourceRead, written);
    return false;
}

qint64 PipeFanOut::handTo(int fd)
{
    if (m_loaded == 0 || !isOpen() || fd < 0)
        return 0;
    // tee gives the scratch pipe references to the source pipe's pages and leaves the source as it is.
    ssize_t copied;
    do
        copied = tee(m_sourceRead, m_scratchWrite, static_cast<size_t>(m_loaded), SPLICE_F_NONBLOCK);
    while (copied < 0 && errno == EINTR);
    if (copied <= 0)
        return 0;
    qint64 taken = 0;
    while (taken < copied) {
        const ssize_t n = splice(m_scratchRead, nullptr, fd, nullptr, static_cast<size_t>(copied - taken),
                                 SPLICE_F_NONBLOCK | SPLICE_F_MOVE);
        if (n > 0)
            taken += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // the socket is full, or failed: the caller's own write meets the failure
    }
    if (taken < copied)
        drain(m_scratchRead, copied - taken);
    return taken;
}

void PipeFanOut::unload()
{
    if (m_loaded > 0 && isOpen())
        drain(m_sourceRead, m_loaded);
    m_loaded = 0;
    releaseBrokenPipeSignal();
}

// splice into a socket whose peer has gone raises SIGPIPE (it cannot be asked not to, as a send
// can with MSG_NOSIGNAL), and by default that signal ends the process. The failed splice says all
// there is to say, so while a text is handed out the signal is held back for this thread and the
// ones our splices raised are taken away afterwards; the process's own handling stays as it is.
void PipeFanOut::holdBrokenPipeSignal()
{
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    if (pthread_sigmask(SIG_BLOCK, &brokenPipe, &m_savedMask) != 0)
        return;
    m_signalHeld = true;
    // One that was already waiting is not ours to take.
    sigset_t pending;
    m_brokenPipeWaited = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

void PipeFanOut::releaseBrokenPipeSignal()
{
    if (!m_signalHeld)
        return;
    m_signalHeld = false;
    if (!m_brokenPipeWaited) {
        sigset_t brokenPipe;
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        const timespec noWait{};
        while (sigtimedwait(&brokenPipe, nullptr, &noWait) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &m_savedMask, nullptr);
}

bool PipeFanOut::drain(int readEnd, qint64 bytes)
{
    while (bytes > 0) {
        const ssize_t n = splice(readEnd, nullptr, m_discard, nullptr, static_cast<size_t>(bytes), SPLICE_F_NONBLOCK);
        if (n > 0)
            bytes -= n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    if (bytes == 0)
        return true;
    // Left-over bytes would reach the next socket in front of its text: never use the pipes again.
    closeAll();
    return false;
}

} // namespace rufwerk
