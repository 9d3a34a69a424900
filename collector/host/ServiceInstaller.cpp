#include "host/ServiceInstaller.h"

#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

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
    return QStringLiteral(
               "[Unit]\n"
               "Description=%1\n"
               "After=network-online.target postgresql.service\n"
               "Wants=network-online.target\n"
               "\n"
               "[Service]\n"
               "Type=simple\n"
               "ExecStart=%2\n"
               "WorkingDirectory=%3\n"
               "# Replacements of the built-in database passwords and cipher key (root-only file).\n"
               "EnvironmentFile=-/etc/rufwerk/secrets.env\n"
               "KillSignal=SIGTERM\n"
               "LimitNOFILE=65536\n"
               "Restart=on-failure\n"
               "RestartSec=5\n"
               "\n"
               "[Install]\n"
               "WantedBy=multi-user.target\n")
        .arg(m_serviceName, quotedForUnit(m_programPath),
             QString(folder).replace(QLatin1Char('%'), QLatin1String("%%")));
}

bool ServiceInstaller::install(QString* error) const
{
    if (m_programPath.contains(QLatin1Char('\n')) || m_serviceName.contains(QLatin1Char('\n'))) {
        if (error)
            *error = QStringLiteral("a line break cannot stand in a unit file");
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
    const QString text = QStringLiteral("\n[X-%1]\n%2=%3\n").arg(section, key, value);
    return unit.write(text.toUtf8()) >= 0;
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
