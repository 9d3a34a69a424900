#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

namespace rufwerk::test {

ProgramFolder::ProgramFolder() = default;

bool ProgramFolder::write(const QString& name, const QByteArray& bytes) const
{
    QFile f(file(name));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ProgramFolder::read(const QString& name) const
{
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool ProgramFolder::copyInstalled(const QString& name) const
{
    QFile::remove(file(name));
    return QFile::copy(binDir() + '/' + name, file(name));
}

QString binDir()
{
    const QByteArray dir = qgetenv("RUFWERK_BIN_DIR");
    return dir.isEmpty() ? QStringLiteral(".") : QString::fromLocal8Bit(dir);
}

QDateTime at(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

bool processHoldsConnection(qint64 pid, quint16 servicePort, quint16 clientPort)
{
    // The service listens on every interface, so its connections may sit in the IPv6 table with
    // the address 127.0.0.1 mapped into it.
    const QByteArray local =
        "0100007F:" + QByteArray::number(servicePort, 16).toUpper().rightJustified(4, '0');
    const QByteArray remote =
        "0100007F:" + QByteArray::number(clientPort, 16).toUpper().rightJustified(4, '0');
    QByteArray inode;
    for (const QString& name : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile table(name);
        if (!table.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields[1].endsWith(local) && fields[2].endsWith(remote))
                inode = fields[9];
        }
    }
    if (inode.isEmpty() || inode == "0")
        return false;
    const QString fdFolder = QStringLiteral("/proc/%1/fd").arg(pid);
    const QString wanted = QStringLiteral("socket:[%1]").arg(QString::fromLatin1(inode));
    for (const QString& fd : QDir(fdFolder).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const ssize_t n = ::readlink(QFile::encodeName(fdFolder + QLatin1Char('/') + fd).constData(), target,
                                     sizeof target - 1);
        if (n > 0 && QString::fromLatin1(target, n) == wanted)
            return true;
    }
    return false;
}

} // namespace rufwerk::test
