#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace rufwerk::test {

// A systemctl stand-in: a shell script in a temporary folder that RUFWERK_SYSTEMCTL points at for
// the life of the object. It records every call's arguments and answers by its mode:
//   installed      show: "loaded"; start and stop succeed
//   not-installed  show: "not-found" (what systemctl says of an unknown unit)
//   refuses        show: "loaded"; start and stop are refused as for a user without the right
//                  ("Failed to start ...: Interactive authentication required.", exit 1)
//   refuses-start  as installed, but the start fails (the unit's process exits with an error)
//   silent-failure as installed, but start and stop fail with exit 5 and say nothing
//   unreachable    every call fails as without a running systemd, exit 1
//   garbage        show prints garbage, exit 0
//   hangs          every call hangs
//   hangs-on-stop  as installed, but stop hangs
//   hangs-after-show  show: "loaded"; start and stop hang
//   missing        RUFWERK_SYSTEMCTL names a program that does not exist
class FakeSystemctl final {
public:
    explicit FakeSystemctl(const QString& mode = QStringLiteral("installed"));
    ~FakeSystemctl();
    FakeSystemctl(const FakeSystemctl&) = delete;
    FakeSystemctl& operator=(const FakeSystemctl&) = delete;

    void setMode(const QString& mode);
    void clearCalls();
    // The calls so far, one line of arguments each ("show --property=LoadState ...").
    [[nodiscard]] QStringList calls() const;
    // The calls as verbs: "show", "start", "stop".
    [[nodiscard]] QStringList verbs() const;
    // Process id of the last call (a hanging call sleeps under that id).
    [[nodiscard]] qint64 lastPid() const;
    [[nodiscard]] QString path() const { return m_dir.filePath(QStringLiteral("systemctl")); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_hadOld;
};

} // namespace rufwerk::test
