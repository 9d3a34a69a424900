#include "host/ServiceSignals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rufwerk {
namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int number)
{
    const int saved = errno;
    const unsigned char code = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &code, 1);
    errno = saved;
}

} // namespace

ServiceSignals::ServiceSignals(QObject* parent) : QObject(parent) {}

ServiceSignals::~ServiceSignals() = default;

bool ServiceSignals::install(QString* error)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &ServiceSignals::drain);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGTSTP, SIGCONT, SIGHUP}) {
        if (::sigaction(number, &action, nullptr) != 0) {
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    return true;
}

void ServiceSignals::drain()
{
    QByteArray codes;
    unsigned char code = 0;
    while (::read(g_pipe[1], &code, 1) == 1)
        codes.append(static_cast<char>(code));
    // The service manager follows every SIGTERM with a SIGCONT (so that a stopped process can act on
    // it), and when both wait at once the SIGCONT handler runs first. Requests that arrive together
    // with a stop are the stop's company, not requests of their own: the stop is handled alone.
    if (codes.contains(static_cast<char>(SIGTERM)) || codes.contains(static_cast<char>(SIGINT))) {
        emit stopRequested();
        return;
    }
    for (const char c : std::as_const(codes)) {
        switch (static_cast<unsigned char>(c)) {
        case SIGTSTP:
            emit pauseRequested();
            break;
        case SIGCONT:
            emit continueRequested();
            break;
        default:
            emit controlRequested(static_cast<unsigned char>(c));
            break;
        }
    }
}

} // namespace rufwerk
