#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace rufwerk::test {

// A pseudo-terminal pair standing in for the telephone system's serial line: the test writes on
// the master side, the service opens the slave side as its port.
class Pty final {
public:
    Pty()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        char name[128];
        if (::ptsname_r(m_master, name, sizeof name) == 0)
            m_slavePath = QString::fromLocal8Bit(name);
    }
    ~Pty() { closeMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    [[nodiscard]] bool isValid() const { return m_master >= 0 && !m_slavePath.isEmpty(); }
    [[nodiscard]] const QString& slavePath() const { return m_slavePath; }
    [[nodiscard]] int master() const { return m_master; }

    // Links the slave as "comN" in folder.
    bool linkAs(const QString& folder, int number) const
    {
        return QFile::link(m_slavePath, folder + QStringLiteral("/com") + QString::number(number));
    }

    // Writes every byte, letting the event loop run while the line is full so the reader can drain it.
    bool send(const QByteArray& bytes) const
    {
        qsizetype done = 0;
        for (int idle = 0; done < bytes.size() && idle < 2000;) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, bytes.size() - done);
            if (n > 0) {
                done += n;
                idle = 0;
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else {
                ++idle;
                QTest::qWait(1);
            }
        }
        return done == bytes.size();
    }

    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    QString m_slavePath;
};

} // namespace rufwerk::test
