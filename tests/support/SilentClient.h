#pragma once

#include <QtGlobal>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rufwerk::test {

// A loopback client that never reads: a plain socket with a small receive buffer, so that what is
// sent to it piles up on the sender's side after a few KiB.
class SilentClient final {
public:
    explicit SilentClient(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~SilentClient() { ::close(m_fd); }
    SilentClient(const SilentClient&) = delete;
    SilentClient& operator=(const SilentClient&) = delete;

    [[nodiscard]] bool connected() const { return m_connected; }
    [[nodiscard]] quint16 localPort() const
    {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return 0;
        return ntohs(address.sin_port);
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

} // namespace rufwerk::test
