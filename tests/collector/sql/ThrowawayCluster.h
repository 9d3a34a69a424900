#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace rufwerk::test {

// A PostgreSQL server of the test's own, in a temporary folder, on a loopback address and port that
// stay its own while it is stopped, so a test may stop and start it again (the shared test cluster
// must stay up for the other tests).
// Run as root, the server runs as the postgres user. Logins are trusted; the superuser is
// "postgres".
class ThrowawayCluster final {
public:
    ThrowawayCluster() = default;
    ~ThrowawayCluster();
    ThrowawayCluster(const ThrowawayCluster&) = delete;
    ThrowawayCluster& operator=(const ThrowawayCluster&) = delete;

    // initdb; false and the tool's output in *error when that fails.
    [[nodiscard]] bool create(QString* error);
    [[nodiscard]] bool start(QString* error);
    [[nodiscard]] bool stop(QString* error);

    // The address it listens on (dotted, in 127.0.0.0/8) and its port.
    [[nodiscard]] const QByteArray& host() const { return m_host; }
    [[nodiscard]] quint16 port() const { return m_port; }
    // "host:port", as a server setting names it.
    [[nodiscard]] QByteArray server() const { return m_host + ':' + QByteArray::number(m_port); }

private:
    [[nodiscard]] bool run(const QString& tool, const QStringList& args, QString* error) const;

    QTemporaryDir m_dir;
    QByteArray m_host;
    quint16 m_port = 0;
    bool m_running = false;
};

} // namespace rufwerk::test
