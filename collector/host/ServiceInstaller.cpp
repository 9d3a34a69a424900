#include "host/ServiceInstaller.h"

#include "AtomicFile.h"
#include "host/ServiceAccount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <optional>

namespace rufwerk {
namespace {

// A path as one word of a unit file's command line: quoted, with the characters that the unit
// syntax gives a meaning ("%", "\", '"') escaped.
QString quotedForUnit(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    path.replace(QLatin1Char('"'), QLatin1String("\\\""));
    path.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// Bounds of the service's memory and tasks, far above the measured peaks: about 50 MiB resident
// (100,000 forward-buffer chunks and a full record queue) and one task (the one thread).
constexpr char kMemoryMax[] = "512M";
constexpr char kTasksMax[] = "64";

// Home folders are hidden from the service unless its programs lie in one; then they are only
// read-only (a hidden home would hide the program as well).
QString homeProtectionFor(const QString& folder)
{
    for (const char* home : {"/home", "/root", "/run/user"}) {
        const QString prefix = QLatin1String(home);
        if (folder == prefix || folder.startsWith(prefix + QLatin1Char('/')))
            return QStringLiteral("read-only");
    }
    return QStringLiteral("yes");
}

// The program for one of systemd's set-up tools, or nothing when that step is left out. An
// environment variable names the program; without it the tool runs only when the unit goes to the
// system's own unit folder: a unit written elsewhere (RUFWERK_UNIT_DIR) is staged, not installed,
// and whoever installs it makes the account.
std::optional<QString> systemTool(const char* variable, const char* program)
{
    const QByteArray chosen = qgetenv(variable);
    if (!chosen.isEmpty())
        return QString::fromLocal8Bit(chosen);
    if (!qgetenv("RUFWERK_UNIT_DIR").isEmpty())
        return std::nullopt;
    return QString::fromLatin1(program);
}

// Runs a tool with input on its standard input, bounded in time. False, with the tool's own
// complaint, when it cannot be started or does not succeed.
bool runTool(const QString& program, const QStringList& arguments, const QByteArray& input, QString* error)
{
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice()); // only a failure is reported, from stderr
    tool.start(program, arguments);
    if (!tool.waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("%1 cannot be started: %2").arg(program, tool.errorString());
        return false;
    }
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        tool.waitForFinished();
        if (error)
            *error = QStringLiteral("%1 did not finish").arg(program);
        return false;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("%1 failed: %2")
                         .arg(program, QString::fromLocal8Bit(tool.readAllStandardError().trimmed()));
        return false;
    }
    return true;
}

QString unitNameFor(const QString& serviceName)
{
    QString name = serviceName.toLower();
    name.replace(QLatin1Char(' '), QLatin1Char('-'));
    return name + QLatin1String(".service");
}

} // namespace

ServiceInstaller::ServiceInstaller(QString serviceName, QString programPath)
    : m_serviceName(std::move(serviceName)), m_programPath(std::move(programPath))
{
}

QString ServiceInstaller::unitFolder()
{
    const QByteArray dir = qgetenv("RUFWERK_UNIT_DIR");
    return dir.isEmpty() ? QStringLiteral("/etc/systemd/system") : QString::fromLocal8Bit(dir);
}

QString ServiceInstaller::unitPath() const
{
    return unitFolder() + QLatin1Char('/') + unitNameFor(m_serviceName);
}

QString ServiceInstaller::unitText() const
{
    const QString folder = QFileInfo(m_programPath).absolutePath();
    // What the collector needs: its own folder to write in, the serial ports, IPv4/IPv6 and Unix
    // sockets (the journal, PostgreSQL's local socket), ports above 1024. Everything else of the
    // system is read-only, hidden or refused. The administrators' folder is read-only to it by its
    // rights, not only here, so a taken-over service plants nothing that root or an administrator
    // opens later.
    return QStringLiteral(
               "[Unit]\n"
               "Description=%1\n"
               "After=network-online.target postgresql.service\n"
               "Wants=network-online.target\n"
               "\n"
               "[Service]\n"
               "Type=simple\n"
               "ExecStart=%2\n"
               "# The administrators' files (settings, databases), which the service only reads, and\n"
               "# the service's own folder (month files, queue, buffer, journals).\n"
               "Environment=RUFWERK_HOME=%3\n"
               "Environment=RUFWERK_SERVICE_HOME=%5\n"
               "WorkingDirectory=%5\n"
               "# Replacements of the built-in database passwords and cipher key (root-only file,\n"
               "# read by systemd before the service drops its rights).\n"
               "EnvironmentFile=-/etc/rufwerk/secrets.env\n"
               "KillSignal=SIGTERM\n"
               "# Below the console's 20 s bound on a stop, so its restart finds the service stopped.\n"
               "TimeoutStopSec=15\n"
               "LimitNOFILE=65536\n"
               "# No core files (secrets are in memory); memory and tasks bounded well above the\n"
               "# measured peaks (about 50 MiB, one thread).\n"
               "LimitCORE=0\n"
               "MemoryMax=%7\n"
               "TasksMax=%8\n"
               "Restart=on-failure\n"
               "RestartSec=5\n"
               "\n"
               "# Its own system user; dialout for the serial ports.\n"
               "User=%4\n"
               "Group=%4\n"
               "SupplementaryGroups=dialout\n"
               "UMask=0027\n"
               "NoNewPrivileges=yes\n"
               "CapabilityBoundingSet=\n"
               "AmbientCapabilities=\n"
               "\n"
               "# Files: its own folder is the one writable place.\n"
               "ProtectSystem=strict\n"
               "ReadWritePaths=%5\n"
               "ProtectHome=%6\n"
               "PrivateTmp=yes\n"
               "PrivateMounts=yes\n"
               "\n"
               "# Devices: the usual serial ports only.\n"
               "DevicePolicy=closed\n"
               "DeviceAllow=char-ttyS rw\n"
               "DeviceAllow=char-ttyUSB rw\n"
               "DeviceAllow=char-ttyACM rw\n"
               "\n"
               "# Kernel, control groups, processes.\n"
               "ProtectKernelTunables=yes\n"
               "ProtectKernelModules=yes\n"
               "ProtectKernelLogs=yes\n"
               "ProtectControlGroups=yes\n"
               "ProtectClock=yes\n"
               "ProtectHostname=yes\n"
               "ProtectProc=invisible\n"
               "ProcSubset=pid\n"
               "RestrictNamespaces=yes\n"
               "RestrictRealtime=yes\n"
               "RestrictSUIDSGID=yes\n"
               "LockPersonality=yes\n"
               "MemoryDenyWriteExecute=yes\n"
               "RemoveIPC=yes\n"
               "\n"
               "# Network and system calls.\n"
               "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n"
               "SystemCallArchitectures=native\n"
               "SystemCallFilter=@system-service\n"
               "SystemCallFilter=~@privileged @resources\n"
               "SystemCallErrorNumber=EPERM\n"
               "\n"
               "[Install]\n"
               "WantedBy=multi-user.target\n")
        .arg(m_serviceName, quotedForUnit(m_programPath), QLatin1String(kAdminFolder),
             QLatin1String(kServiceUser), QLatin1String(kServiceFolder), homeProtectionFor(folder),
             QLatin1String(kMemoryMax), QLatin1String(kTasksMax));
}

QString ServiceInstaller::parameterText(const QString& section, const QString& key, const QString& value)
{
    return QStringLiteral("\n[X-%1]\n%2=%3\n").arg(section, key, value);
}

bool ServiceInstaller::install(QString* error) const
{
    const QString folder = QFileInfo(m_programPath).absolutePath();
    if (!isUnitSafePath(m_programPath) || m_serviceName.contains(QLatin1Char('\n'))) {
        if (error)
            *error = QStringLiteral("the program path cannot stand in a unit file: it holds a control, "
                                    "quote, backslash or wildcard character");
        return false;
    }
    // The account and the folder come first: a unit whose user does not exist fails at its start.
    if (const std::optional<QString> sysusers = systemTool("RUFWERK_SYSUSERS", "systemd-sysusers")) {
        if (!runTool(*sysusers, {QStringLiteral("-")}, serviceAccountRules(), error))
            return false;
    }
    if (const std::optional<QString> tmpfiles = systemTool("RUFWERK_TMPFILES", "systemd-tmpfiles")) {
        if (!runTool(*tmpfiles, {QStringLiteral("--create"), QStringLiteral("-")},
                     stateFolderRules(folder, shareFolderFor(folder)), error))
            return false;
    }
    if (!writeFileAtomically(unitPath(), unitText().toUtf8(), error))
        return false;
    QFile::setPermissions(unitPath(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    reloadManager();
    return true;
}

bool ServiceInstaller::storeParameter(const QString& section, const QString& key, const QString& value) const
{
    QFile unit(unitPath());
    if (!unit.open(QIODevice::Append))
        return false;
    const bool written = unit.write(parameterText(section, key, value).toUtf8()) >= 0 && unit.flush();
    unit.close();
    // The file changed after install's reload: load it again, or systemd holds an older text.
    reloadManager();
    return written;
}

bool ServiceInstaller::uninstall(QString* error) const
{
    QFile unit(unitPath());
    if (!unit.exists()) {
        if (error)
            *error = QStringLiteral("the service is not installed");
        return false;
    }
    if (!unit.remove()) {
        if (error)
            *error = unit.errorString();
        return false;
    }
    reloadManager();
    return true;
}

void ServiceInstaller::reloadManager() const
{
    QByteArray systemctl = qgetenv("RUFWERK_SYSTEMCTL");
    if (systemctl.isEmpty()) {
        if (!QFileInfo::exists(QStringLiteral("/run/systemd/system")))
            return; // systemd does not run here: nothing to reload
        systemctl = "systemctl";
    }
    QProcess::execute(QString::fromLocal8Bit(systemctl), {QStringLiteral("daemon-reload")});
}

} // namespace rufwerk
